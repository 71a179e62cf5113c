// What the agent's cycle needs from the world: clock, registry, settings
// files, transfers, checks of a downloaded file, boxes, the product's
// process and the setup run. The Windows build gives the real one
// (AgentHost_win.cpp); tests give one that records and answers from a
// script, so whole probes run natively.
#pragma once
#include "autoupdate/AgentState.h"
#include "autoupdate/InformFile.h"
#include "autoupdate/ProbeRules.h"
#include "autoupdate/AgentSettings.h"
#include "net/Http.h"
#include "support/InfoSignature.h"
#include "ui/BoxOwner.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The three files the agent fetches.
enum class TAgentFile { Info = 1, Update = 2, Inform = 3 };

// The registry values of the test mode, and today's date as they must name it.
struct TTestModeKeys {
  std::string mode;
  std::string date;
  std::string folder;
  std::string today;
};

// The running agent's own package.
struct TAgentPackage {
  std::string updateLocation; // where the INFO file is fetched from
  std::string agentProgram;   // the agent's installed file name
  TPublicKeys keys;           // the publisher's keys (none: unsigned updates)
};

// DigestSigned (IDigestVerifier) checks a signature with the system's
// functions.
class IAgentHost : public IDigestVerifier {
public:
  virtual ~IAgentHost() = default;

  // Agent stamp of the local clock (seconds), and milliseconds since start.
  virtual int64_t Now() = 0;
  virtual uint32_t TickMs() = 0;
  // A random number, different in every process and call.
  virtual uint64_t Random() = 0;
  // The time as Unix seconds (UTC), for dates a server sends.
  virtual int64_t UtcNow() = 0;
  virtual TTestModeKeys ReadTestModeKeys() = 0;
  virtual TAgentPackage Package() = 0;

  // The settings files.
  virtual TOriginalSettings LoadOriginal() = 0;
  // False only when the settings files are surely as LoadOriginal last
  // read them.
  virtual bool OriginalMayHaveChanged() { return true; }
  virtual void WriteOriginal(const char* key, const std::string& value) = 0;
  // Where the agent writes, and where the product and its plain agent are
  // installed (not the same when the agent cannot write there); each with
  // a trailing backslash.
  virtual std::string AgentFolder() = 0;
  virtual std::string InstallFolder() = 0;
  virtual std::string InfoFilePath() = 0;
  virtual void SaveInfo(const std::string& bytes) = 0;

  // Files and transfers. Download resets the abort flag first; an empty
  // target fetches into *data. A failed download keeps nothing (no file,
  // empty *data).
  virtual bool FileExists(const std::string& path) = 0;
  virtual int64_t FileSize(const std::string& path) = 0;
  virtual std::string ReadFile(const std::string& path) = 0;
  virtual bool CopyLocal(const std::string& from, const std::string& to, std::string& why) = 0;
  virtual void RemoveFile(const std::string& path) = 0;
  // Moves a file, replacing one at to; false and why when it did not.
  virtual bool RenameFile(const std::string& from, const std::string& to, std::string& why) = 0;
  virtual bool Connected(std::string& why) = 0;
  // ifChanged: the validators of a kept copy (TNetFail::NotModified when it
  // is still the file).
  virtual TNetResult Download(const std::string& url, const std::string& target, std::string* data,
                              bool showWindow, const TTransferLimits& limits,
                              const TValidators& ifChanged) = 0;
  virtual int64_t RemoteSize(const std::string& url) = 0;

  // Checks of a fetched file: its token is the agent's own; its signature
  // for the version offered (true when the agent has no key; else why not).
  virtual bool TokenMatches(TAgentFile kind, const std::string& path) = 0;
  virtual bool SignatureValid(const std::string& path, int32_t version,
                              const std::string& signature, std::string& why) = 0;
  virtual bool IsHtmlPage(const std::string& path) = 0;
  // 64 hex digits of the file's SHA-256, "" when it cannot be read.
  virtual std::string FileSha256(const std::string& path) = 0;

  // The user: boxes in the style of the `.original` file (owner codes as
  // the message box takes them), the main window, the inform dialog.
  virtual void SetBoxStyle(const TBoxStyle& style) = 0;
  virtual bool Confirm(TBoxOwner owner, const std::string& text) = 0;
  virtual void Attention(TBoxOwner owner, const std::string& text) = 0;
  virtual void Error(TBoxOwner owner, const std::string& text) = 0;
  virtual void ShowWindow(bool show) = 0;
  virtual void SetStatus(const std::string& text) = 0;
  // The bar of a file taken from a folder: a few steps, then reset.
  virtual void ShowCopyProgress() = 0;
  virtual bool ShowInform(const TInformArgs& args) = 0;
  virtual void Notify(TAgentNotice code, intptr_t value) = 0;
  // A wait that keeps the window answering.
  virtual void Pause(int ms) = 0;

  // The product and the setup.
  virtual std::string ProductPath(const TOriginalSettings& original,
                                  const std::string& runningProcess) = 0;
  virtual bool IsRunning(const std::string& program) = 0;
  virtual void StopProduct(TShutDown how, const std::string& program) = 0;
  virtual void WaitWhileRunning(const std::string& program, uint32_t ms) = 0;
  virtual bool StartProduct(const std::string& program) = 0;
  // Extracts and runs the setup in a fresh temporary folder, deletes the
  // folder again; true when the engine reported success. Where the agent
  // cannot write its install folder, the setup runs as a program of its own
  // instead; true when it ended with 0.
  virtual bool RunSetup(const std::string& setup, const std::string& agentProgram, bool foreground,
                        const std::string& argText) = 0;

  // The agent itself: start its successor, end this window, end the loop.
  virtual void StartHidden(const std::string& commandLine) = 0;
  virtual void CloseAgentWindow() = 0;
  virtual void PostQuit() = 0;

  // The agent log and the debug channel; the parts are joined once.
  virtual void Log(const std::string& line) = 0;
  virtual void Trace(const std::string& line) = 0;
  void Log(std::initializer_list<std::string_view> parts);
  void Trace(std::initializer_list<std::string_view> parts);
};

// Points of the update and inform cycles that the trace shows. Watchers
// outside know them by their text, " ==== PerformAutoUpdate-4 ====" and so
// on (AgentHost.cpp), which stays as it is.
enum class TCyclePoint : uint8_t {
  UpdateStart,    // PerformAutoUpdate-4
  UpdateNamed,    // -5: the INFO file names an UPDATE file
  UpdateFetch,    // -6: its download begins
  UpdateAccepted, // -7: it came and the user agreed to install it
  ProductStop,    // -8: the product is told to stop
  ProductStopped, // -9
  SetupStart,     // -10
  SetupEnded,     // -11
  UpdateReported, // -12: the user was told, the product restarts
  UpdateEnd,      // -13
  InformStart,    // PerformAutoInform-1
  InformNamed,    // -2: the INFO file names an INFORM file
  InformFetched,  // -3
  InformShown,    // -4
};

// One tick's view of the agent: state, host, and the settings as read for
// this probe.
struct TAgent {
  IAgentHost& host;
  TAgentState& state;
  TOriginalSettings original;
  TInfoSettings info;
  TSwitches sw;
  // Why the INFO file fetched was refused ("" when it was not).
  std::string infoRefused;

  // The INFO file's bytes taken apart, its switches under the override bytes.
  void TakeInfo(const std::string& bytes);
  // The trace line of a point of a cycle.
  void Trace(TCyclePoint point);
};
