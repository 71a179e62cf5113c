// The setup launch driver: extraction into a temporary folder, the setup
// engine's start, the waits for it and its dialogs, the clean-up.
#include "package/StubSetup.h"

#include "package/TGFileInfo.h"
#include "package/UnPack.h"
#include "stub/Stub.h"
#include "stub/StubWin.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Registry.h"
#include "support/Switches.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "ui/VMsgBox.h"

#include <windows.h>

namespace {

// Registry key whose ForcePrompt value is read through the 64-bit view.
constexpr const char* kSpanDiskKey = "HKEY_CURRENT_USER\\Software\\Orlintec\\Velkor\\SpanDisk";

// The returned function holds a reference to package, so it must not outlive it.
LangTextFn LangOf(const TGFileInfo& package) {
  return [&package](const std::string& key, const std::string& def) {
    return package.GetLangText(key, def);
  };
}

bool ForcePromptSet() {
  // Any value other than the exact text "1" means off.
  return RegReadString(kSpanDiskKey, "ForcePrompt", "0", Use64BitRegistryView) == "1";
}

struct EngineRun {
  bool started = false;
  DWORD exitCode = 0;
};

// Starts the engine and waits for it and for every window of its dialog
// class. The program to run is given apart from the command line: an
// unquoted path with blanks must not start "C:\Documents.exe" instead.
EngineRun StartAndWaitForEngine(const std::string& program, const std::string& cmdline,
                                bool foreground, const std::string& tag) {
  EngineRun run;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  // A background run starts the engine hidden.
  si.wShowWindow = foreground ? SW_SHOWNORMAL : SW_HIDE;
  PROCESS_INFORMATION pi{};
  // CreateProcessA takes a writable command-line buffer, so a copy is passed.
  std::string cl = cmdline;
  run.started = CreateProcessA(program.c_str(), cl.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi) != 0;
  if (!run.started)
    DebugWriteln(DebugPid() + " ==== engine did not start: " + std::to_string(GetLastError()));

  // The main window is hidden whether or not the engine started.
  ShowMainWindow(false);
  if (!run.started) return run;
  // Only the process handle is needed for the wait.
  CloseHandle(pi.hThread);
  WaitPumping(0, 1000);
  DWORD code = STILL_ACTIVE;
  for (;;) {
    WaitPumping(0, 500);
    // Polls every 500 ms while pumping messages; a failing GetExitCodeProcess also ends the wait.
    if (!GetExitCodeProcess(pi.hProcess, &code) || code != STILL_ACTIVE) break;
  }
  CloseHandle(pi.hProcess);
  run.exitCode = code;
  DebugWriteln(DebugPid() + " ==== engine ended with exit code " + std::to_string(code));
  // Dialogs of the engine may outlive it.
  WaitWhileWindowExists(SetupDialogClass(tag), "");
  WaitPumping(0, 1000);
  return run;
}

} // namespace

bool TempFolderFits(const std::string& folder, const TGFileInfo& package) {
  // Needs free space strictly greater than the required space, and the folder must exist.
  return package.RequiredSpace(folder) < DiskFreeBytes(folder) && DirectoryExistsA(folder);
}

bool TempDriveQuestion(const std::string& folder, const TGFileInfo& package) {
  const std::string text =
      TempDriveQuestionText(folder, package.AlwaysShowTempDrive(), package.RequiredSpace(folder),
                            DiskFreeBytes(folder), LangOf(package));
  // An empty question text means nothing needs asking, which counts as yes.
  if (text.empty()) return true;
  DebugWriteln(DebugPid() + " ==== TempDriveQuestion: " + text);
  return MsgBoxConfirm(0, text, package.GetLangText("Confirm", "Confirm"),
                       package.GetLangText("BtnText", kMsgBoxButtons), package.GetLangCharset());
}

void RemoveSetupShortcuts() {
  // The start-up and update-check shortcuts are named by the agent
  // settings ("UnInstall" StartUpLink / CheckforNewUpdateLink, removed when
  // "NewSetup" asks for it); until those are read there is nothing to remove.
  DebugWriteln(DebugPid() + " ==== RemoveSetupShortcuts: no shortcut settings");
}

SetupOutcome RunSetupDriver(const std::string& targetFolder, const std::string& packagePath,
                            const std::string& agentCopyName, bool foreground,
                            const std::string& argText) {
  SetupOutcome out;
  const TGFileInfo package(packagePath);
  const std::string pid = DebugPid();
  if (package.ShowActivityBar()) ShowActivityBar(true);
  SetStatusLabel(package.GetLangText("s1", "Extracting Files..."), package.GetLangFontName(),
                 package.GetLangCharset(), package.GetLangFontSize());

  std::string folder = targetFolder;
  bool alternative = false;
  // Switches only when the target lacks room and another drive is found; otherwise the first
  // folder is kept even when it does not fit.
  if (!TempFolderFits(folder, package) && FindAlternativeDrive()) {
    folder = AlternativeTempFolder();
    alternative = true;
  }
  DebugWriteln("========= ForegroundOp=" + BoolToText(foreground) + " ==========");

  // The question is asked only in the foreground; declining it skips extraction entirely.
  if (foreground && !TempDriveQuestion(folder, package)) {
    DebugWriteln(pid + " ==== temp-drive question declined");
    out.exitCode = kExitUserCancelled;
  } else {
    UnPackInput in;
    in.diskPrompt =
        package.GetLangText("s8", "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue");
    in.promptCaption = package.GetLangText("Attention", "Attention");
    in.buttons = package.GetLangText("BtnText", kMsgBoxButtons);
    in.charset = package.GetLangCharset();
    if (foreground) ShowMainWindow(true);
    WaitPumping(1, 1000);
    in.forcePrompt = ForcePromptSet();
    in.disk1Path = packagePath;
    in.targetFolder = folder;
    in.agentCopyName = agentCopyName;
    const UnPackResult res = Extract(in);
    WaitPumping(0, 1000);

    // Checked in this order: a failed checksum wins over cancellation, and a cancelled run never
    // launches.
    if (!res.checksumPassed) {
      out.exitCode = kExitFatal;
      const std::string text = package.GetLangText(
          "s7", "Bad CRC!<P>This indicates that your setup file might be corrupted...");
      DebugWriteln(pid + " ==== " + text);
      MsgBoxError(0, text, package.GetLangText("Error", "Error"), in.buttons, in.charset);
    } else if (res.cancelled) {
      out.exitCode = kExitUserCancelled;
    } else if (res.launchTarget.empty()) {
      DebugWriteln(pid + " ==== nothing to launch");
      out.exitCode = kExitFatal;
    } else {
      const std::string tag = ThreadTag(GetCurrentThreadId());
      EngineCommandInput ec;
      ec.targetFolder = folder;
      ec.launchTarget = res.launchTarget;
      ec.argText = argText;
      ec.threadTag = tag;
      ec.stubPath = ProgramPath();
      ec.autoUpdateProg = RunningFile().AutoUpdateProg();
      const std::string cmd = EngineCommandLine(ec);
      const std::string program = SetTrailingBackslash(folder, true) +
                                  res.launchTarget.substr(0, res.launchTarget.find('*'));
      DebugWriteln(pid + " ==== WinExec(Engine.exe) >>" + cmd + "<<");

      const std::string atomName = SetupAtomName(tag);
      // The atom is added before the engine starts; atomRemoved below is true only when the engine
      // started and the atom is gone afterwards.
      GlobalAddAtomA(atomName.c_str());
      const EngineRun run = StartAndWaitForEngine(program, cmd, foreground, tag);
      out.engineRan = run.started;
      out.exitCode = run.started ? run.exitCode : kExitFatal;

      const ATOM atom = GlobalFindAtomA(atomName.c_str());
      out.atomRemoved = run.started && atom == 0;
      // An atom that is still there is deleted here so it does not stay in the global table.
      if (atom) GlobalDeleteAtom(atom);
      DebugWriteln(pid + " ==== AtomRemoved=" + BoolToText(out.atomRemoved));
      if (out.atomRemoved) RemoveSetupShortcuts();
    }
  }

  // The alternative folder is removed whatever the outcome; the primary one is removed by
  // RunSetupTimer.
  if (alternative) DeleteAlternativeTempFolder();
  return out;
}

void RunSetupTimer(void* mainWindow) {
  // Killed before any work, so that no second tick re-enters the setup.
  if (mainWindow) KillTimer(static_cast<HWND>(mainWindow), kMainTimerId);
  const TGFileInfo& running = RunningFile();
  std::string agentCopy;
  // An empty agentCopy means no agent copy is made.
  if (running.MakeAgentCopy()) agentCopy = running.AgentProgramName();

  if (running.DownloadMode()) {
    SetStubExitCode(RunDownloadBranch(agentCopy));
  } else {
    // A /SpanDiskFName1= switch names disk 1; without it the running program is the package.
    std::string packagePath = TrimQuotes(ParamStr("/SpanDiskFName1=", ""));
    if (packagePath.empty()) packagePath = ProgramPath();
    // Hidden by either the /hide switch or the package's own setting.
    const bool background = ParamFlag("/hide") || running.Hide();
    const SetupOutcome out =
        RunSetupDriver(PrimaryTempFolder(), packagePath, agentCopy, !background, ArgText());
    SetStubExitCode(out.exitCode);
  }
  // Runs after both branches, then ends the message loop.
  DeletePrimaryTempFolder();
  PostQuitMessage(0);
}
