// The agent's host on Windows: the real clock, registry, files, internet,
// boxes, processes and setup driver. Windows build only.
#pragma once
#include "autoupdate/AgentHost.h"

// Serves the agent's cycle with Windows calls; Notify reads the client window and message number
// from the state, and every box, the status label and the proxy sign-in box take their captions,
// font and character set from the last SetBoxStyle.
class TWinAgentHost : public IAgentHost {
public:
  // The state names the client that hears the notifications.
  constexpr explicit TWinAgentHost(const TAgentState& state) : state_(state) {}
  int64_t Now() override;
  uint32_t TickMs() override;
  uint64_t Random() override;
  int64_t UtcNow() override;
  TTestModeKeys ReadTestModeKeys() override;
  TAgentPackage Package() override;

  TOriginalSettings LoadOriginal() override;
  bool OriginalMayHaveChanged() override;
  void WriteOriginal(const char* key, const std::string& value) override;
  std::string AgentFolder() override;
  std::string InstallFolder() override;
  std::string InfoFilePath() override;
  void SaveInfo(const std::string& bytes) override;

  bool FileExists(const std::string& path) override;
  int64_t FileSize(const std::string& path) override;
  std::string ReadFile(const std::string& path) override;
  bool CopyLocal(const std::string& from, const std::string& to, std::string& why) override;
  // Both release a held UPDATE file first, so it can be deleted, moved or replaced.
  void RemoveFile(const std::string& path) override;
  bool RenameFile(const std::string& from, const std::string& to, std::string& why) override;
  bool Connected(std::string& why) override;
  // Resets the abort flag before the transfer; only with showWindow set can a proxy ask the user
  // to sign in.
  TNetResult Download(const std::string& url, const std::string& target, std::string* data,
                      bool showWindow, const TTransferLimits& limits,
                      const TValidators& ifChanged) override;
  int64_t RemoteSize(const std::string& url) override;

  // For an UPDATE file, any earlier hold is released and the file is opened with read-only
  // sharing; when it cannot be opened, the check fails.
  bool TokenMatches(TAgentFile kind, const std::string& path) override;
  // True without any check when the package carries no public keys; otherwise each key that fits
  // the signature is tried in turn.
  bool SignatureValid(const std::string& path, int32_t version, const std::string& signature,
                      std::string& why) override;
  bool DigestSigned(const std::string& publicKeyHex, const std::array<uint8_t, 32>& digest,
                    const std::string& signatureHex, std::string& why) override;
  bool IsHtmlPage(const std::string& path) override;
  std::string FileSha256(const std::string& path) override;

  void SetBoxStyle(const TBoxStyle& style) override;
  bool Confirm(TBoxOwner owner, const std::string& text) override;
  void Attention(TBoxOwner owner, const std::string& text) override;
  void Error(TBoxOwner owner, const std::string& text) override;
  void ShowWindow(bool show) override;
  void SetStatus(const std::string& text) override;
  void ShowCopyProgress() override;
  bool ShowInform(const TInformArgs& args) override;
  // Posts nothing while the client window or the message number is zero.
  void Notify(TAgentNotice code, intptr_t value) override;
  void Pause(int ms) override;

  std::string ProductPath(const TOriginalSettings& original,
                          const std::string& runningProcess) override;
  bool IsRunning(const std::string& program) override;
  void StopProduct(TShutDown how, const std::string& program) override;
  void WaitWhileRunning(const std::string& program, uint32_t ms) override;
  bool StartProduct(const std::string& program) override;
  // Releases the UPDATE hold once the setup has returned, on both paths.
  bool RunSetup(const std::string& setup, const std::string& agentProgram, bool foreground,
                const std::string& argText) override;

  void StartHidden(const std::string& commandLine) override;
  void CloseAgentWindow() override;
  void PostQuit() override;

  void Log(const std::string& line) override;
  void Trace(const std::string& line) override;

private:
  // Closes the held handle through ScopedHandle and clears it; calling it with nothing held does
  // nothing.
  void ReleaseUpdate();
  const TAgentState& state_;
  // Set only by SetBoxStyle; until then every box uses default captions and fonts.
  TBoxStyle box_;
  // The UPDATE file, held from its first check until its setup ran.
  void* updateHold_ = nullptr;
};
