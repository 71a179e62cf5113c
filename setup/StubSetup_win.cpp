// The setup launch driver: extraction into a temporary folder, the setup
// engine's start, the waits for it and its dialogs, the clean-up.
#include "setup/StubSetup.h"

#include "package/ProcessContext.h"
#include "package/PackageInfo.h"
#include "package/UnPack.h"
#include "setup/UnPackHost.h"
#include "support/AnsiPath.h"
#include "support/Files.h"
#include "support/Ini.h"
#include "support/Sha256.h"
#include "support/Process.h"
#include "support/Registry.h"
#include "support/ScopedHandle.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "ui/LangStrings.h"
#include "ui/StubWin.h"
#include "ui/VMsgBox.h"

#include <windows.h>

namespace {

TEngineHooks g_hooks;

constexpr const char* kSpanDiskKey = "HKEY_CURRENT_USER\\Software\\Orlintec\\Velkor\\SpanDisk";

LangTextFn LangOf(const TPackageInfo& package) {
  return [&package](const std::string& key, const std::string& def) {
    return GetLangText(package, key, def);
  };
}

bool ForcePromptSet() {
  return RegReadString(kSpanDiskKey, "ForcePrompt", "0", Use64BitRegistryView) == "1";
}

struct EngineRun {
  bool started = false;
  bool declined = false; // the user said no to the elevation prompt
  DWORD exitCode = 0;
};

// Starts the engine and waits for it and for every window of its dialog
// class. The program to run is given apart from the command line: an
// unquoted path with blanks must not start "C:\Documents.exe" instead.
EngineRun StartAndWaitForEngine(const std::string& program, const std::string& cmdline,
                                bool foreground, const std::string& tag) {
  EngineRun run;
  ScopedHandle process;
  // Shown the way the engine would be from a shortcut: SW_SHOW (5).
  run.started = StartProgram(program, cmdline, foreground ? SW_SHOW : SW_HIDE, &process);
  if (!run.started) {
    const DWORD error = GetLastError();
    run.declined = error == ERROR_CANCELLED;
    DebugWriteln({DebugPid(), " ==== engine did not start: ", std::to_string(error),
                  run.declined ? " (elevation declined)" : ""});
  }

  ShowMainWindow(false);
  if (!run.started) return run;
  WaitPumping(0, 1000);
  run.exitCode = WaitForExitPumping(process.Get());
  DebugWriteln({DebugPid(), " ==== engine ended with exit code ", std::to_string(run.exitCode)});
  // Dialogs of the engine may outlive it.
  WaitWhileWindowExists(SetupDialogClass(tag), "");
  WaitPumping(0, 1000);
  return run;
}

} // namespace

bool TempFolderFits(const std::string& folder, const TPackageInfo& package) {
  return package.RequiredSpace(folder) < DiskFreeBytes(folder) && DirectoryExistsA(folder);
}

bool TempDriveQuestion(const std::string& folder, const TPackageInfo& package) {
  const std::string text =
      TempDriveQuestionText(folder, package.AlwaysShowTempDrive(), package.RequiredSpace(folder),
                            DiskFreeBytes(folder), LangOf(package));
  if (text.empty()) return true;
  DebugWriteln({DebugPid(), " ==== TempDriveQuestion: ", text});
  return MsgBoxConfirm(TBoxOwner::Heading, text, GetLangText(package, "Confirm", "Confirm"),
                       GetLangText(package, "BtnText", kMsgBoxButtons), GetLangCharset(package));
}

void SetEngineHooks(const TEngineHooks& hooks) {
  g_hooks = hooks;
}

namespace {

// The package extracted into folder, with the prompts of a spanned package
// in the package's language.
UnPackResult ExtractPackage(const TPackageInfo& package, const std::string& packagePath,
                            const std::string& folder, const std::string& agentCopyName,
                            bool foreground) {
  UnPackInput in;
  in.diskPrompt =
      GetLangText(package, "s8", "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue");
  in.promptCaption = GetLangText(package, "Attention", "Attention");
  in.buttons = GetLangText(package, "BtnText", kMsgBoxButtons);
  in.charset = GetLangCharset(package);
  if (foreground) ShowMainWindow(true);
  WaitPumping(1, 1000);
  in.forcePrompt = ForcePromptSet();
  in.disk1Path = packagePath;
  in.targetFolder = folder;
  in.agentCopyName = agentCopyName;
  const UnPackResult res = Extract(in);
  WaitPumping(0, 1000);
  return res;
}

// The extracted engine started and waited for; its atom tells whether it
// reported success.
void RunEngine(const std::string& folder, const std::string& launchTarget, bool foreground,
               const std::string& argText, SetupOutcome& out) {
  const std::string pid = DebugPid();
  const std::string tag = ThreadTag(GetCurrentThreadId());
  EngineCommandInput ec;
  ec.targetFolder = folder;
  ec.launchTarget = launchTarget;
  ec.argText = argText;
  ec.threadTag = tag;
  ec.stubPath = ProgramPath();
  ec.autoUpdateProg = RunningFile().AutoUpdateProg();
  const std::string cmd = EngineCommandLine(ec);
  const std::string program =
      SetTrailingBackslash(folder, true) + launchTarget.substr(0, launchTarget.find('*'));
  DebugWriteln({pid, " ==== WinExec(Engine.exe) >>", cmd, "<<"});

  if (g_hooks.beforeStart) g_hooks.beforeStart();
  const std::string atomName = SetupAtomName(tag);
  GlobalAddAtomA(atomName.c_str());
  const EngineRun run = StartAndWaitForEngine(program, cmd, foreground, tag);
  out.result = run.started    ? SetupResult::EngineRan
               : run.declined ? SetupResult::Declined
                              : SetupResult::EngineNotStarted;
  out.engineExitCode = run.exitCode;

  const ATOM atom = GlobalFindAtomA(atomName.c_str());
  out.atomRemoved = run.started && atom == 0;
  if (atom) GlobalDeleteAtom(atom);
  DebugWriteln({pid, " ==== AtomRemoved=", BoolToText(out.atomRemoved)});
  if (out.atomRemoved && g_hooks.afterSuccess) g_hooks.afterSuccess();
}

// The setup of the version it installs, left beside the extracted files
// (and the agent's copy) for the engine to install, and named in the
// agent's settings file there with that version and its digest: the agent
// can then go back to this version after a bad first update.
void LeaveSetupForAgent(const std::string& folder, const std::string& packagePath,
                        const TPackageInfo& package) {
  const std::string name = "I_" + ExtractFileName(packagePath);
  const std::string dir = SetTrailingBackslash(folder, true);
  const std::string settings = dir + package.OriginalFileName();
  const bool left =
      FileExistsA(settings) && CopyFileA(packagePath.c_str(), (dir + name).c_str(), FALSE);
  DebugWriteln({DebugPid(), " ==== Setup left for the agent: ", BoolToText(left)});
  if (!left) return;
  WriteIniString(settings, "OriginalSetup", "KeptSetup", name);
  WriteIniString(settings, "OriginalSetup", "KeptSetupVersion",
                 ReadIniString(settings, "OriginalSetup", "VersionOriginal", ""));
  WriteIniString(settings, "OriginalSetup", "KeptSetupSignature",
                 kSha256Prefix + Sha256OfFile(packagePath));
}

} // namespace

SetupOutcome RunSetupDriver(const std::string& targetFolder, const std::string& packagePath,
                            const std::string& agentCopyName, bool foreground,
                            const std::string& argText, bool leaveSetup) {
  SetupOutcome out;
  out.result = SetupResult::Failed;
  const TPackageInfo package(packagePath);
  const std::string pid = DebugPid();
  if (package.ShowActivityBar()) ShowActivityBar(true);
  SetStatusLabel(GetLangText(package, "s1", "Extracting Files..."), GetLangFontName(package),
                 GetLangCharset(package), GetLangFontSize(package));

  std::string folder = targetFolder;
  bool alternative = false;
  if (!TempFolderFits(folder, package) && FindAlternativeDrive()) {
    folder = AlternativeTempFolder();
    alternative = true;
  }
  DebugWriteln({"========= ForegroundOp=", BoolToText(foreground), " =========="});

  if (foreground && !TempDriveQuestion(folder, package)) {
    DebugWriteln({pid, " ==== temp-drive question declined"});
    out.result = SetupResult::Declined;
  } else {
    const UnPackResult res =
        ExtractPackage(package, packagePath, folder, agentCopyName, foreground);
    if (!res.checksumPassed) {
      out.result = SetupResult::Damaged;
      const std::string text = GetLangText(
          package, "s7", "Bad CRC!<P>This indicates that your setup file might be corrupted...");
      DebugWriteln({pid, " ==== ", text});
      MsgBoxError(TBoxOwner::Heading, text, GetLangText(package, "Error", "Error"),
                  GetLangText(package, "BtnText", kMsgBoxButtons), GetLangCharset(package));
    } else if (res.cancelled) {
      out.result = SetupResult::Cancelled;
    } else if (res.launchTarget.empty()) {
      DebugWriteln({pid, " ==== nothing to launch"});
      out.result = SetupResult::NothingToLaunch;
    } else {
      if (leaveSetup) LeaveSetupForAgent(folder, packagePath, package);
      RunEngine(folder, res.launchTarget, foreground, argText, out);
    }
  }

  if (alternative) DeleteAlternativeTempFolder();
  return out;
}

SetupOutcome RunSetupJob() {
  const TPackageInfo& running = RunningFile();
  std::string agentCopy;
  if (running.MakeAgentCopy()) agentCopy = running.AgentProgramName();

  SetupOutcome out;
  if (TempDir(false).empty()) {
    DebugWriteln({DebugPid(), " ==== Temporary folder unreachable"});
    if (!ParamFlag("/hide")) ShowUnreachableFolder(TempPathUnits(), TUnreachable::TempFolder);
    return out; // Failed
  }
  if (running.DownloadMode()) {
    out = RunDownloadBranch(agentCopy);
  } else {
    std::string packagePath = TrimQuotes(ParamStr("/SpanDiskFName1=", ""));
    if (packagePath.empty()) packagePath = ProgramPath();
    const bool background = ParamFlag("/hide") || running.Hide();
    // A setup the agent runs is kept by the agent.
    const bool leave = running.LeavesSetup() && !ParamFlag("/AutoUpdateProg");
    out =
        RunSetupDriver(PrimaryTempFolder(), packagePath, agentCopy, !background, ArgText(), leave);
  }
  DeletePrimaryTempFolder();
  return out;
}
