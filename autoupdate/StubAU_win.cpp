// The agent at work, on its window's thread: ticks, probes, downloads, the
// update of the product and the agent's own restart.
#include "autoupdate/StubAU.h"

#include "autoupdate/AgentState.h"
#include "autoupdate/InformFile.h"
#include "autoupdate/StubInformDlg.h"
#include "autoupdate/StubGlob.h"
#include "autoupdate/UpdateDecision.h"
#include "folders/VelkorBridge.h"
#include "net/DownloadAbort.h"
#include "net/InetHTTP.h"
#include "package/ProcessContext.h"
#include "package/TGFileInfo.h"
#include "package/TokenFilter.h"
#include "setup/StubSetup.h"
#include "support/AgentLog.h"
#include "support/Dates.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Registry.h"
#include "support/Signature.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "ui/Progress.h"
#include "ui/StubWin.h"
#include "ui/VMsgBox.h"

#include <windows.h>

namespace {

// The registry key under the current user that holds TestMode, TestModeDate and TestModeURL;
// CheckTestMode reads it through the 64-bit view.
constexpr const char* kTestModeKey = "HKEY_CURRENT_USER\\Software\\Orlintec\\Velkor\\AutoUpdate";

// Set while a tick runs, so a timer message that arrives while a message box or a download pumps
// messages returns at once instead of starting a second probe.
bool g_tickRunning = false;
// Tick count of the last CheckTestMode call, whether or not that call read the registry; unforced
// calls reread only after 30000 ms without any call.
DWORD g_lastTestModeCall = 0;

std::string Pid() {
  return DebugPid();
}

// Writes a numbered checkpoint to the debug trace, e.g. Mark("PerformAutoUpdate", 7) writes " ====
// PerformAutoUpdate-7 ====".
void Mark(const char* where, int n) {
  DebugWriteln({" ==== ", where, "-", std::to_string(n), " ===="});
}

int64_t NowStamp() {
  return StampOfDateTime(Now());
}

// The message boxes use the captions, button texts and character set read from the `.original`
// file.
void Attention(intptr_t owner, const std::string& text) {
  MsgBoxAttention(owner, text, AgentAttentionCaption(), AgentBtnText(), AgentCharSet());
}
void Error(intptr_t owner, const std::string& text) {
  MsgBoxError(owner, text, AgentErrorCaption(), AgentBtnText(), AgentCharSet());
}
bool Confirm(intptr_t owner, const std::string& text) {
  return MsgBoxConfirm(owner, text, AgentConfirmCaption(), AgentBtnText(), AgentCharSet());
}

bool UserCheckRunning() {
  // Only an InteractiveCheck of exactly 1 counts; AutoUpdateTimerTick sets it back to 0 after one
  // round of probing.
  return AgentState().InteractiveCheck == 1;
}

void CheckNotice(int& status) {
  const bool test = CheckTestMode(true);
  // In test mode the notice names the test folder instead of the package's update location.
  const std::string base = test ? AgentState().TestFolder : RunningFile().UpdateLocation();
  const std::string text = CheckNoticeText(AgentText("s22"), AgentText("s23"), AgentText("s24"),
                                           base, CheckTestMode(true), OriginalProgramName());
  // Declining sets status to 0, so the caller skips PerformShot for this tick.
  if (!Confirm(1, text)) status = 0;
}

const char* KindName(int kind) {
  // Every kind other than INFO and UPDATE is logged as INFORM.
  return kind == kInfoFile ? "INFO" : kind == kUpdateFile ? "UPDATE" : "INFORM";
}

std::string StatusText(int kind) {
  // Texts s31 to s33 have built-in defaults, so the status label is never empty.
  return AgentText(kind == kInfoFile ? "s31" : kind == kUpdateFile ? "s32" : "s33");
}

// The token of a downloaded file, as the agent's own must be: an UPDATE
// file is a package with the agent's package token, an INFORM file carries
// it in its token field.
bool TokenMatches(int kind, const std::string& path) {
  const std::string own = RunningFile().PackageToken(false);
  if (kind == kUpdateFile) return SameToken(own, TGFileInfo(path).PackageToken(false));
  // Any kind other than UPDATE is parsed as an inform file, and the token field of that file is
  // compared.
  return SameToken(own, ReadInformText(ReadFileToString(path)).token);
}

// An agent whose package carries the publisher's public key takes only
// files signed with its private key for the version offered; "" when the
// file passes or there is no key.
std::string SignatureProblem(int kind, const std::string& path, const std::string& address) {
  const std::string key = RunningFile().PublicKey();
  if (key.empty()) return "";
  const std::string signature =
      kind == kUpdateFile ? SignatureOfUpdateFile() : SignatureOfInformFile();
  std::string why;
  // The version passed is the one in the INFO file, so a file signed for another version fails the
  // check.
  if (VerifyFileSignature(path, VersionNew(), key, signature, why)) return "";
  return "Bad Signature! " + address + ": " + why;
}

// The product's program, its macros expanded with the installed folders.
std::string ProductPath() {
  // The folders are set before expansion so that the macros in RunningProcess resolve to the
  // folders recorded in `.original`.
  SetInstallDirs(TargetDir(), SharedDir(), AuxiliaryDir());
  return ExpandMacros(RunningProcess(), "\\", true, true);
}

bool StartProduct(const std::string& path) {
  // An empty path starts nothing and returns false; quotes keep a path with spaces in one
  // argument.
  return !path.empty() && StartProgram("", "\"" + path + "\"", SW_SHOWNORMAL);
}

} // namespace

bool CheckTestMode(bool force) {
  const DWORD now = GetTickCount();
  TAgentState& s = AgentState();
  // Example: last call at 100000 ms, unforced call at 120000: 130000 is not below 120000, so the
  // cached mode is returned and the time moves on to 120000.
  if (force || g_lastTestModeCall + 30000 < now) {
    const std::string mode = RegReadString(kTestModeKey, "TestMode", "0", Use64BitRegistryView);
    const std::string date = RegReadString(kTestModeKey, "TestModeDate", "", Use64BitRegistryView);
    // The test folder is refreshed on every read, even when test mode turns out to be off.
    s.TestFolder = RegReadString(kTestModeKey, "TestModeURL", "", Use64BitRegistryView);
    // Written for today only, in the form the agent writes dates.
    s.TestMode = mode == "1" && date == DateToMonText(Now());
  }
  g_lastTestModeCall = now;
  return s.TestMode;
}

int ShotTimeStatus() {
  TAgentState& s = AgentState();
  TShotInput in;
  in.automaticProbing = AutomaticProbing();
  in.checkNow = s.CheckNowRequest;
  in.probeInterval = ProbeSecondsInterval();
  in.probeLast = ProbeSecondsLast();
  in.now = NowStamp();
  in.testMode = s.TestMode;
  // A check-now request is consumed here, so it causes at most one probe; the callers treat 0 as
  // no probe, any positive status as a probe, and 2 as a probe that also ends automatic probing.
  s.CheckNowRequest = false;
  return ShotTimeStatusOf(in);
}

void AutoUpdateTimerTick() {
  if (g_tickRunning) return;
  g_tickRunning = true;
  TAgentState& s = AgentState();
  // A pending INFO-only download replaces the whole probe logic for this tick.
  if (s.JustDownloadInfoFileRequest) {
    DebugWriteln("-------------- JustDownloadInfoFile ---------------");
    s.JustDownloadInfoFileRequest = false;
    JustDownloadInfoFile();
  } else {
    SetMsgBoxFont(AgentFontName(), AgentFontSize(), AgentCharSet());
    AgentActivity() = 0;
    // The counters decide whether the agent quits and whether this tick may probe.
    const TTickStep step = AdvanceTickCounters(s);
    // PostQuitMessage only queues the exit, so the rest of this tick still runs.
    if (step.quit) PostQuitMessage(0);
    DebugWriteln({Pid(), " AutoUpdateTimerCount=", std::to_string(s.AutoUpdateTimerCount)});
    if (step.mayProbe) {
      CheckTestMode(false);
      int status = ShotTimeStatus();
      DebugWriteln({Pid(), " ShotTimeStatus=", std::to_string(status)});
      // Status 2 turns automatic probing off for later ticks but still probes this once.
      if (status == 2) AutomaticProbing() = false;
      if (status > 0 && (UserCheckRunning() || AnnounceProbe())) CheckNotice(status);
      if (status > 0) PerformShot();
      // The interactive check ends after one round, even when the user declined the notice.
      if (UserCheckRunning()) s.InteractiveCheck = 0;
    }
  }
  // The activity goes back to idle because PerformShot and its callees raise it to 1, 2 or 3.
  AgentActivity() = 0;
  g_tickRunning = false;
}

void PerformShot() {
  DebugWriteln({Pid(), " Fire  ", ReadableStamp(NowStamp())});
  // Forced so that DownloadFileAU, which reads the cached TestMode, sees the registry's current
  // value.
  CheckTestMode(true);
  AgentActivity() = 1;
  NotifyAgentClient(40, 1);
  std::string error;
  const bool ok = DownloadFileAU(RunningFile().UpdateLocation(), InfoFilePath(), kInfoFile, error);
  NotifyAgentClient(40, 2);
  // The probe time is stored even when the download failed.
  SetProbeSecondsLast(NowStamp());
  int code = 0;
  std::string reason;
  // GetOkToPerformAU decides from the download result and fills code and reason, which only the
  // no-update report below uses.
  const bool yes = GetOkToPerformAU(ok, code, reason);
  if (yes) {
    DebugWriteln(" ==== PerformShot-1 ====");
    SetReAskSecondsLast(NowStamp());
    // The offered stamp is copied into `.original` before the inform or update runs, whatever
    // their outcome.
    SetOriginalStamp(NewStamp());
    if (InformMode()) {
      PerformAutoInform(); // the agent stays as it is
    } else if (PerformAutoUpdate()) {
      ReStartAutoUpdateExe();
    }
    DebugWriteln(" ==== PerformShot-2 ====");
  }
  // An automatic probe stays silent from here on; only a check the user started gets a report.
  if (!UserCheckRunning()) return;
  WaitPumping(0, 1000);
  ShowMainWindow(false);
  // After an inform or update was attempted there is nothing more to report.
  if (yes) return;
  const bool test = AgentState().TestMode;
  std::string connection;
  const bool connected = IsInternetConnected(connection);
  DebugWriteln(
      {Pid(), " TestMode=", BoolToText(test), " InternetConnected=", BoolToText(connected)});
  // The order matters: a missing connection is reported before a download error, and in test mode
  // both give way to the no-update report.
  if (!test && !connected) {
    std::string text = AgentText("s2");
    if (!connection.empty()) text += "<P><P>" + connection;
    Error(0, text);
  } else if (!test && !error.empty()) {
    Error(0, error);
  } else {
    Attention(1, NoUpdateReport(AgentText("s21"), IsDeveloperMode(), code, reason));
  }
}

// The same INFO download as a probe, but it stores no probe time and makes no decision or report.
bool JustDownloadInfoFile() {
  NotifyAgentClient(40, 1);
  std::string error;
  const bool ok = DownloadFileAU(RunningFile().UpdateLocation(), InfoFilePath(), kInfoFile, error);
  NotifyAgentClient(40, 2);
  return ok;
}

// In test mode the base is the test folder. Base B and name N are first tried as the file path
// B\N; when that file is missing, B/N is fetched over HTTP.
bool DownloadFileAU(const std::string& baseIn, const std::string& fileName, int kind,
                    std::string& error) {
  error.clear();
  bool result = false;
  std::string target;
  // Only the file-name part is used, both for the address and for the local copy.
  const std::string name = ExtractFileName(fileName);
  const TAgentState& state = AgentState();
  const std::string base = state.TestMode ? state.TestFolder : baseIn;
  std::string address = base + "\\" + name;
  DebugWriteln({Pid(), " DownloadFileAU: ", address});
  WriteAgentLog({"TestMode=", BoolToText(state.TestMode)});
  WriteAgentLog({"Download START: ", address});

  // The progress window is shown only for an UPDATE file that needs confirmation before download,
  // outside a user check.
  const bool show =
      kind == kUpdateFile && RequestConfirmationBeforeDownload() && !UserCheckRunning();
  if (show) ShowMainWindow(true);
  SetStatusLabel(StatusText(kind), AgentFontName(), AgentCharSet(), AgentFontSize());

  std::string content;
  bool fetched = false;
  if (FileExistsA(address)) {
    if (kind == kInfoFile) {
      content = ReadFileToString(address);
      fetched = true;
    } else if (FileSizeByName(address) > 0) {
      // Copied, not read whole: a setup file may be larger than memory.
      target = AgentFolder() + name;
      // Plain attributes on an earlier copy keep CopyFileA from failing on a read-only
      // destination.
      SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
      fetched = CopyFileA(address.c_str(), target.c_str(), FALSE) != FALSE;
      if (!fetched) error = "Unable to copy " + address + " to " + target + ": " + LastErrorText();
      if (fetched && show) {
        // Ten steps 300 ms apart give about three seconds of visible progress for a local copy.
        for (int i = 0; i < 10; ++i) {
          MainWinProgress(kProgStep, 0, 0, 0, "");
          WaitPumping(0, 300);
        }
        MainWinProgress(kProgStart, 10, 0, 1, "");
      }
    }
  } else {
    std::string connection;
    // Test mode never falls back to the network: a file missing from the test folder ends as "not
    // found".
    if (!state.TestMode && IsInternetConnected(connection)) {
      WaitPumping(0, 500);
      address = base + "/" + name;
      // Cleared first, so an abort of an earlier download does not cancel this one.
      SetDownloadAbort(false);
      if (kind != kInfoFile) target = AgentFolder() + name;
      // Only a check the user started gets a window as owner for the download.
      void* window = UserCheckRunning() ? StubMainWindow() : nullptr;
      if (kind == kInfoFile) {
        // A probe asks for the small INFO file only: no priming request.
        TMemorySink memory(content);
        fetched = HTTP_Download(window, address, memory, error, &ProgressReporter());
      } else {
        fetched =
            HTTP_DownloadFile_Incremental(window, address, target, error, &ProgressReporter());
      }
      WaitPumping(0, 500);
    }
  }
  if (show) ShowMainWindow(false);
  WriteAgentLog({"Download END:   ", address});

  if (kind == kInfoFile) {
    // Check404Page may refuse content that was fetched; an empty result keeps it.
    if (error.empty() && !content.empty()) error = Check404Page("", content, address, false, "");
    result = error.empty() && !content.empty();
    // The INFO file is overwritten with what was fetched, even when that is empty.
    WriteStringToFile(InfoFilePath(), content, 0, false);
    // No download error text starts with "3" (a 3xx status is followed by
    // the library itself); kept as the one rule for such texts.
    if (!error.empty() && error[0] == '3') error.clear();
    return result;
  }

  if (error.empty() && !fetched)
    error = std::string(KindName(kind)) + " file not found: " + address;
  if (error.empty()) {
    result = true;
    // A file that is not the publisher's goes before anything is stopped,
    // run or shown.
    std::string refusal;
    // For INFORM and UPDATE files the token is checked first; the signature is checked only after
    // the token matches.
    if (!TokenMatches(kind, target))
      refusal = Check404Page(target, "", address, false, "Bad Secret Token!");
    else
      refusal = SignatureProblem(kind, target, address);
    if (!refusal.empty()) {
      error = refusal;
      // A refused file is deleted so that nothing else can run it.
      DeleteFileForced(target);
      WriteAgentLog({"ERROR: ", error});
      Error(0, error);
      return false;
    }
  }
  // The failure box appears only when the INFO file asks for confirmation before download; its
  // texts default to "File Download Aborted!", "File not Found!" and "Unable to Download File!".
  if (!error.empty() && address.size() > 2 && RequestConfirmationBeforeDownload()) {
    const std::string message = DownloadFailureText(DownloadAborted(), address, AgentText("s3"),
                                                    AgentText("s4"), AgentText("s5"));
    WriteAgentLog({"ATTENTION: ", message});
    Attention(0, message);
  }
  return result;
}

// Downloads the inform file from the update URL into the agent folder and shows its content in the
// inform dialog, with the INFORM URL as its address.
bool PerformAutoInform() {
  WriteAgentLog("PerformAutoInform() - START ");
  Mark("PerformAutoInform", 1);
  bool result = false;
  const std::string updateUrl = DownloadURL_UPDATE();
  const std::string informName = NameOfInformFile();
  // Both the URL and the file name must be set; otherwise nothing is downloaded and the result is
  // false.
  if (!updateUrl.empty() && !informName.empty()) {
    Mark("PerformAutoInform", 2);
    AgentActivity() = 2;
    NotifyAgentClient(41, 1);
    std::string error;
    const bool ok = DownloadFileAU(updateUrl, informName, kInformFile, error);
    NotifyAgentClient(41, 2);
    if (ok) {
      Mark("PerformAutoInform", 3);
      const TInformFile inform =
          ReadInformText(ReadFileToString(AgentFolder() + ExtractFileName(informName)));
      TInformDlgArgs a;
      a.owner = StubMainWindow();
      a.title = AgentText("s34");
      a.buttonCaption = AgentText("s35");
      a.charSet = AgentCharSet();
      a.pointSize = AgentFontSize();
      a.faceName = AgentFontName();
      a.height = AutoInformH();
      a.width = AutoInformW();
      a.address = DownloadURL_INFORM();
      a.content = inform.content;
      result = InformDialog(a);
      // Only a true answer from the dialog raises the `.original` version to the offered one.
      if (result) {
        SetVersionOriginal(VersionNew());
        Mark("PerformAutoInform", 4);
      }
    }
  }
  WriteAgentLog({"PerformAutoInform() - END ", result ? "TRUE" : "FALSE"});
  return result;
}

// The do-while(false) lets each refusal break to the shared end log. The steps are: confirm
// download, download, confirm install, stop the product, run the setup, record the version, delete
// the setup, report, and restart the product.
bool PerformAutoUpdate() {
  WriteAgentLog("PerformAutoUpdate() - START");
  Mark("PerformAutoUpdate", 4);
  bool result = false;
  const std::string updateUrl = DownloadURL_UPDATE();
  const std::string updateName = NameOfUpdateFile();
  const std::string programName = NewProgramName();
  TUpdateTexts t;
  for (auto [key, text] : {std::pair{"s11", &t.s11},
                           {"s12", &t.s12},
                           {"s13", &t.s13},
                           {"s14", &t.s14},
                           {"s18", &t.s18},
                           {"s19", &t.s19},
                           {"s20", &t.s20}})
    *text = AgentText(key);

  do {
    if (updateUrl.empty() || updateName.empty()) break;
    Mark("PerformAutoUpdate", 5);
    const bool confirmInstall = RequestConfirmationBeforeInstall();
    const std::string preDownload =
        PreDownloadText(t, confirmInstall, RequestConfirmationBeforeDownloadForce(), programName);
    // A check the user started asks nothing before downloading; the force variant only informs and
    // cannot be declined.
    if (RequestConfirmationBeforeDownload() && !UserCheckRunning()) {
      bool go = true;
      if (RequestConfirmationBeforeDownloadForce())
        Attention(2, preDownload);
      else
        go = Confirm(0, preDownload);
      WaitPumping(0, 500);
      if (!go) break;
    }

    Mark("PerformAutoUpdate", 6);
    AgentActivity() = 2;
    NotifyAgentClient(41, 1);
    std::string error;
    bool ok = DownloadFileAU(updateUrl, updateName, kUpdateFile, error);
    NotifyAgentClient(41, 2);
    const bool installForce = RequestConfirmationBeforeInstallForce();
    const std::string preInstall = PreInstallText(t, installForce, programName);
    // The install question follows the same rules; a declined or failed download skips it.
    if (ok && confirmInstall && !UserCheckRunning()) {
      if (installForce)
        Attention(2, preInstall);
      else
        ok = Confirm(0, preInstall);
      WaitPumping(0, 100);
      // A setup the user did not want is not left in the agent's folder.
      if (!ok) DeleteFileForced(AgentFolder() + updateName);
    }
    if (!ok) break;

    Mark("PerformAutoUpdate", 7);
    const std::string product = ProductPath();
    // Taken before the shutdown; a restart later needs it.
    const bool wasRunning = IsProgramRunning(product);
    const std::string method = ShutDownMethod();
    WriteAgentLog({"Shut Down Process() - START  (", product, ")  Method: ", method});
    const TShutDown how = ShutDownMethodOf(method);
    // An empty path names no process: nothing to stop, nothing to wait for.
    if (!product.empty()) {
      if (how == TShutDown::AskUser) {
        const std::string text = ReplaceProgName(AgentText("s15"), ExtractFileName(product));
        // The user is asked again and again until the product has exited; there is no other way
        // out of this loop.
        while (IsProgramRunning(product))
          Attention(0, text);
      }
      Mark("PerformAutoUpdate", 8);
      if (how == TShutDown::Close) CloseProgramWindow(product, true);
      if (how == TShutDown::Quit) QuitProgramWindow(product, true);
      if (how == TShutDown::Terminate) KillProgram(product, true);
      // With DontShutDown the setup runs while the product may still be running.
      if (how != TShutDown::DontShutDown) WaitWhileRunning(product, 1000);
    }
    Mark("PerformAutoUpdate", 9);
    WriteAgentLog("Shut Down Process() - END");
    // Example: a product that was not running before gets no restart, even with RestartProcess
    // set.
    const bool stopped = wasRunning && !IsProgramRunning(product);
    const bool restart = RestartProcess() && stopped;

    const std::string setup = AgentFolder() + updateName;
    // Hands the setup the path of the INFO file that offered it.
    const std::string extra = "/OriginalInfoFile=\"" + InfoFilePath() + "\"";
    AgentActivity() = 3;
    NotifyAgentClient(42, 1);
    Mark("PerformAutoUpdate", 10);
    const SetupOutcome out = RunSetupDriver(
        PrimaryTempFolder(), setup, RunningFile().AgentProgramName(), !BackgroundUpdate(), extra);
    // The update counts as done only when the driver reports atomRemoved.
    result = out.atomRemoved;
    DeletePrimaryTempFolder();
    Mark("PerformAutoUpdate", 11);
    NotifyAgentClient(42, 2);
    if (result) SetVersionOriginal(VersionNew());
    // The setup file is deleted whether or not the update succeeded.
    DeleteFileForced(setup);

    const std::string finish = ReplaceProgName(AgentText("s16"), programName);
    bool answer = true;
    // With no message shown, answer stays true, so a pending restart happens without asking;
    // declining leaves the product stopped.
    if (result && (InformFinish() || UserCheckRunning())) {
      if (restart)
        answer = Confirm(1, finish + AgentText("s17"));
      else
        Attention(1, finish);
    }
    Mark("PerformAutoUpdate", 12);
    DebugWriteln({BoolToText(restart), " ", BoolToText(answer), " >", product, "<"});
    if (restart && answer) StartProduct(product);
  } while (false);

  Mark("PerformAutoUpdate", 13);
  WriteAgentLog({"PerformAutoUpdate() - END    Result=", BoolToText(result)});
  return result;
}

// Starts a hidden new copy of the agent, then ends this instance by posting WM_DESTROY to its main
// window.
void ReStartAutoUpdateExe() {
  WriteAgentLog(".. ReStartAutoUpdateExe() - Start");
  // Only when the lifetime ticks have run out; otherwise this instance keeps running.
  if (AgentState().LifetimeTicks <= 0) {
    const std::string program = ProgramDir(true) + RunningFile().AgentProgramName();
    const std::string args =
        " /_ZZ=99 /WAIT=10 /TRANSIENT=" + TransientOverrideList(OverrideBytes());
    WriteAgentLog({".. WinExec - ", program, args});
    StartProgram("", "\"" + program + "\"" + args, SW_HIDE);
    // The one-second pause lets the new copy start before this window goes.
    WaitPumping(0, 1000);
    WriteAgentLog(".. PostMessage(WM_DESTROY)");
    if (HWND wnd = StubMainWindow()) PostMessageA(wnd, WM_DESTROY, 0, 0);
  }
  WriteAgentLog(".. ReStartAutoUpdateExe() - End");
}
