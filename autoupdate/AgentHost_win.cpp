#include "autoupdate/AgentHost_win.h"

#include "autoupdate/InformFile.h"
#include "autoupdate/ProbeSchedule.h"
#include "autoupdate/AgentSettings.h"
#include "autoupdate/InformDialog.h"
#include "folders/PathMacros.h"
#include "support/DownloadAbort.h"
#include "package/ProcessContext.h"
#include "package/PackageInfo.h"
#include "package/TokenFilter.h"
#include "setup/StubSetup.h"
#include "support/AgentLog.h"
#include "support/Dates.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Registry.h"
#include "support/ScopedHandle.h"
#include "support/Signature.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "ui/Progress.h"
#include "ui/StubWin.h"
#include "ui/VMsgBox.h"

#include <windows.h>

namespace {

constexpr const char* kTestModeKey = "HKEY_CURRENT_USER\\Software\\Orlintec\\Velkor\\AutoUpdate";

// A per-machine install: the setup runs as a program of its own, started
// from the file held since its checks. Started with administrator rights it
// extracts into a folder of its own that the user cannot change, so nothing
// a program of the user's could write runs elevated (extracted here, in the
// user's temporary folder, the engine could be swapped before the shell
// starts it). Success is its exit code 0: the engine's, passed on.
bool RunSetupProgram(const std::string& setup, bool foreground, const std::string& argText) {
  const std::string line = Cat({"\"", setup, "\" ", argText, " /OriginExe=\"", ProgramPath(),
                                "\" /AutoUpdateProg", foreground ? "" : " /hide"});
  ScopedHandle process;
  if (!StartProgram(setup, line, SW_SHOWNORMAL, &process)) {
    WriteAgentLog({"The setup did not start: ", GetLastError() == ERROR_CANCELLED
                                                    ? "administrator rights were declined"
                                                    : LastErrorText()});
    return false;
  }
  const uint32_t code = WaitForExitPumping(process.Get());
  WriteAgentLog({"The setup ended with exit code ", std::to_string(code)});
  return code == 0;
}

std::string TestModeValue(const char* name, const char* def) {
  return RegReadString(kTestModeKey, name, def, Use64BitRegistryView);
}

} // namespace

int64_t TWinAgentHost::Now() {
  return StampOfDateTime(::Now());
}
uint32_t TWinAgentHost::TickMs() {
  return GetTickCount();
}
int64_t TWinAgentHost::UtcNow() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll;
}
uint64_t TWinAgentHost::Random() {
  // The clock's finest ticks, and the process: agents started by one
  // log-on script in the same tick still differ.
  return MixBits(ClockTicks()) ^ MixBits(GetCurrentProcessId() + 0x100000000ull);
}
TTestModeKeys TWinAgentHost::ReadTestModeKeys() {
  return {TestModeValue("TestMode", "0"), TestModeValue("TestModeDate", ""),
          TestModeValue("TestModeURL", ""), DateToMonText(::Now())};
}
TAgentPackage TWinAgentHost::Package() {
  const TPackageInfo& f = RunningFile();
  return {f.UpdateLocation(), f.AgentProgramName(), {f.PublicKey(), f.NextPublicKey()}};
}

TOriginalSettings TWinAgentHost::LoadOriginal() {
  return LoadOriginalSettings();
}
bool TWinAgentHost::OriginalMayHaveChanged() {
  return OriginalSettingsMayHaveChanged();
}
void TWinAgentHost::WriteOriginal(const char* key, const std::string& value) {
  WriteOriginalValue(key, value);
}
std::string TWinAgentHost::AgentFolder() {
  return ::AgentFolder();
}
std::string TWinAgentHost::InstallFolder() {
  return ::InstallFolder();
}
std::string TWinAgentHost::InfoFilePath() {
  return ::InfoFilePath();
}
void TWinAgentHost::SaveInfo(const std::string& bytes) {
  WriteStringToFile(::InfoFilePath(), bytes, 0, false);
}

bool TWinAgentHost::FileExists(const std::string& path) {
  return FileExistsA(path);
}
int64_t TWinAgentHost::FileSize(const std::string& path) {
  return FileSizeByName(path);
}
std::string TWinAgentHost::ReadFile(const std::string& path) {
  return ReadFileToString(path);
}
bool TWinAgentHost::CopyLocal(const std::string& from, const std::string& to, std::string& why) {
  SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (CopyFileA(from.c_str(), to.c_str(), FALSE)) return true;
  why = LastErrorText();
  return false;
}
// The only file removed while the UPDATE file is held is that file.
void TWinAgentHost::RemoveFile(const std::string& path) {
  ReleaseUpdate();
  DeleteFileForced(path);
}
bool TWinAgentHost::RenameFile(const std::string& from, const std::string& to, std::string& why) {
  ReleaseUpdate();
  SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  why = LastErrorText();
  return false;
}
void TWinAgentHost::ReleaseUpdate() {
  const ScopedHandle hold(updateHold_);
  updateHold_ = nullptr;
}
bool TWinAgentHost::Connected(std::string& why) {
  return IsInternetConnected(why);
}
TNetResult TWinAgentHost::Download(const std::string& url, const std::string& target,
                                   std::string* data, bool showWindow,
                                   const TTransferLimits& limits, const TValidators& ifChanged) {
  SetDownloadAbort(false);
  void* window = showWindow ? StubMainWindow() : nullptr;
  // Only a user's check asks for a proxy's sign-in: an automatic probe
  // fails, says why in the log and tries again at the next probe.
  SetProxySignIn(showWindow ? ProxySignInBox({box_.proxySignIn, box_.userLabel, box_.passwordLabel,
                                              box_.proxyCaption, box_.buttons, box_.charSet,
                                              box_.proxyRefused})
                            : TAskSignIn());
  TNetResult got;
  if (!target.empty()) {
    // The size check has asked the server with a HEAD already: no
    // priming request.
    got = HTTP_DownloadFile_Incremental(window, url, target, &ProgressReporter(), limits, false);
  } else {
    // A probe asks for the small INFO file only: no priming request.
    std::string ignored;
    TMemorySink memory(data ? *data : ignored);
    got = HTTP_Download(window, url, memory, &ProgressReporter(), limits, false, ifChanged);
  }
  SetProxySignIn(nullptr);
  return got;
}
int64_t TWinAgentHost::RemoteSize(const std::string& url) {
  return HTTP_GetFileSize(url);
}

// An UPDATE file is a package with the agent's package token; an INFORM
// file carries it in its token field.
//
// The UPDATE file is held open from here until its setup ran, sharing
// only reading: no process can write, replace, rename or delete it, so the
// checks (which open it by its path) and the setup that runs, elevated
// perhaps, read the same bytes. A file that cannot be held is not taken.
bool TWinAgentHost::TokenMatches(TAgentFile kind, const std::string& path) {
  const std::string own = RunningFile().PackageToken(false);
  if (kind == TAgentFile::Update) {
    ReleaseUpdate();
    updateHold_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (updateHold_ == INVALID_HANDLE_VALUE) updateHold_ = nullptr;
    return updateHold_ && SameToken(own, TPackageInfo(path).PackageToken(false));
  }
  return SameToken(own, ReadInformText(ReadFileToString(path)).token);
}
// An agent whose package carries the publisher's public keys takes only
// files signed with one of them for the version offered.
bool TWinAgentHost::SignatureValid(const std::string& path, int32_t version,
                                   const std::string& signature, std::string& why) {
  const TPublicKeys keys = Package().keys;
  if (keys.Empty()) return true;
  std::string tryKeys[2], bare;
  if (!KeysForSignature(signature, keys, tryKeys, bare, why)) return false;
  for (const std::string& key : tryKeys)
    if (!key.empty() && VerifyFileSignature(path, version, key, bare, why)) return true;
  return false;
}
bool TWinAgentHost::DigestSigned(const std::string& publicKeyHex,
                                 const std::array<uint8_t, 32>& digest,
                                 const std::string& signatureHex, std::string& why) {
  uint8_t d[32];
  std::copy(digest.begin(), digest.end(), d);
  return VerifyDigestSignature(publicKeyHex, d, signatureHex, why);
}
bool TWinAgentHost::IsHtmlPage(const std::string& path) {
  return ::IsHtmlPage(path, "");
}
std::string TWinAgentHost::FileSha256(const std::string& path) {
  return Sha256OfFile(path);
}

void TWinAgentHost::SetBoxStyle(const TBoxStyle& style) {
  box_ = style;
  SetMsgBoxFont(style.fontName, style.fontSize, style.charSet);
}
bool TWinAgentHost::Confirm(TBoxOwner owner, const std::string& text) {
  return MsgBoxConfirm(owner, text, box_.confirmCaption, box_.buttons, box_.charSet);
}
void TWinAgentHost::Attention(TBoxOwner owner, const std::string& text) {
  MsgBoxAttention(owner, text, box_.attentionCaption, box_.buttons, box_.charSet);
}
void TWinAgentHost::Error(TBoxOwner owner, const std::string& text) {
  MsgBoxError(owner, text, box_.errorCaption, box_.buttons, box_.charSet);
}
void TWinAgentHost::ShowWindow(bool show) {
  ShowMainWindow(show);
}
void TWinAgentHost::SetStatus(const std::string& text) {
  SetStatusLabel(text, box_.fontName, box_.charSet, box_.fontSize);
}
void TWinAgentHost::ShowCopyProgress() {
  for (int i = 0; i < 10; ++i) {
    MainWinProgress(kProgStep, 0, 0, 0, "");
    WaitPumping(0, 300);
  }
  MainWinProgress(kProgStart, 10, 0, 1, "");
}
bool TWinAgentHost::ShowInform(const TInformArgs& in) {
  TInformDlgArgs a;
  static_cast<TInformArgs&>(a) = in;
  a.owner = StubMainWindow();
  return InformDialog(a);
}
// Nothing while no client window or no message number is set.
void TWinAgentHost::Notify(TAgentNotice code, intptr_t value) {
  if (state_.ClientWindow == 0 || state_.ClientMessage == 0) return;
  PostMessageA(reinterpret_cast<HWND>(state_.ClientWindow), state_.ClientMessage,
               static_cast<WPARAM>(code), static_cast<LPARAM>(value));
}
void TWinAgentHost::Pause(int ms) {
  WaitPumping(0, ms);
}

// The product's program, its macros expanded with the installed folders.
std::string TWinAgentHost::ProductPath(const TOriginalSettings& o,
                                       const std::string& runningProcess) {
  SetInstallDirs(o.targetDir, o.sharedDir, o.auxiliaryDir);
  return ExpandMacros(runningProcess, "\\", true, true);
}
bool TWinAgentHost::IsRunning(const std::string& program) {
  return IsProgramRunning(program);
}
void TWinAgentHost::StopProduct(TShutDown how, const std::string& program) {
  if (how == TShutDown::Close) CloseProgramWindow(program, true);
  if (how == TShutDown::Quit) QuitProgramWindow(program, true);
  if (how == TShutDown::Terminate) KillProgram(program, true);
}
void TWinAgentHost::WaitWhileRunning(const std::string& program, uint32_t ms) {
  ::WaitWhileRunning(program, ms);
}
bool TWinAgentHost::StartProduct(const std::string& program) {
  return !program.empty() && StartProgram("", "\"" + program + "\"", SW_SHOWNORMAL);
}
bool TWinAgentHost::RunSetup(const std::string& setup, const std::string& agentProgram,
                             bool foreground, const std::string& argText) {
  if (AgentFolderIsOwn()) {
    const bool ok = RunSetupProgram(setup, foreground, argText);
    ReleaseUpdate();
    return ok;
  }
  const SetupOutcome out =
      RunSetupDriver(PrimaryTempFolder(), setup, agentProgram, foreground, argText);
  ReleaseUpdate();
  DeletePrimaryTempFolder();
  return out.atomRemoved;
}

void TWinAgentHost::StartHidden(const std::string& commandLine) {
  StartProgram("", commandLine, SW_HIDE);
}
void TWinAgentHost::CloseAgentWindow() {
  if (HWND wnd = StubMainWindow()) PostMessageA(wnd, WM_DESTROY, 0, 0);
}
void TWinAgentHost::PostQuit() {
  PostQuitMessage(0);
}

void TWinAgentHost::Log(const std::string& line) {
  WriteAgentLog(line);
}
void TWinAgentHost::Trace(const std::string& line) {
  DebugWriteln(line);
}
