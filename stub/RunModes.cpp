// The roles a process may play: the facts the choice rests on (its name,
// trailer and switches, and what runs already), and what each role does.
#include "autoupdate/AgentProtocol.h"
#include "autoupdate/AgentWindow.h"
#include "support/ConstInit.h"
#include "autoupdate/AgentSettings.h"
#include "package/ProcessContext.h"
#include "package/PackageInfo.h"
#include "setup/StubSetup.h"
#include "stub/Stub.h"
#include "ui/StubWin.h"
#include "support/AgentLog.h"
#include "support/Dates.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/ProcessViewer.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "support/PipeList.h"

#include <cstdio>

namespace {

VEL_CONSTINIT std::string g_windowClass;
// This install's X_ path: the copy's own path, else the copy in the agent's
// folder (ours, or the user's own for an install we cannot write).
VEL_CONSTINIT std::string g_xPath;

std::string AgentProgramName() {
  return RunningFile().AgentProgramName();
}

} // namespace

const std::string& StubWindowClass() {
  return g_windowClass;
}

TRoleFacts OwnRoleFacts() {
  TRoleFacts f;
  f.programName = ExtractFileName(ProgramPath());
  f.agentName = AgentProgramName();
  f.autoUpdateProg = AutoUpdateProg();
  f.spannedCdRelaunch = RunningFile().SpannedCdRelaunch();
  f.spanCdLevel = ParamInt("/SpanCdLvl=", 1);
  return f;
}

namespace {
std::string XWindowClass() {
  return ".AutoUpdate.X_" + FileNameWithoutExt(AgentProgramName(), false);
}

// The folders the agent works with: the plain agent tries its own; the X_
// copy in a user's folder is told its install folder.
void ChooseAgentFolders(bool xCopy) {
  const std::string own = ProgramDir(true);
  if (xCopy)
    UseAgentFolders(ParamStr("/InstallFolder=", own), own);
  else
    UseAgentFolders(own, FolderForAgent(own));
  SetAgentLogFolder(AgentFolder());
  g_xPath = xCopy ? ProgramPath() : Cat({AgentFolder(), "X_", ExtractFileName(ProgramPath())});
}

// Every install of an agent with the same name has a window of the same
// class: ours is the one whose process runs our X_ path.
HWND XCopyWindow() {
  return FindWindowOfProgram(XWindowClass(), g_xPath);
}
// One X_ copy per install. The window shows a running copy only once it
// exists; the lock is taken first thing, so two copies started at once (a
// /STOP= while the first copy still starts, two log-on starts) never both run.
// Held until the process ends.
bool TakeXCopyLock() {
  HANDLE lock =
      CreateMutexA(nullptr, FALSE, ("VelkorAgentCopy." + PathHashHex(ProgramPath())).c_str());
  return lock != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

// Whether another process plays this role already. An agent's class is
// shared by its installs; a setup's class is its path. An X_ copy that
// finds no window still loses to one that took the lock first.
void LookAtWhatRuns(TRoleFacts& facts) {
  facts.windowRuns = facts.autoUpdateProg
                         ? FindWindowOfProgram(g_windowClass, ProgramPath()) != nullptr
                         : FindWindowA(g_windowClass.c_str(), nullptr) != nullptr;
  facts.copyRuns = !facts.windowRuns && AgentNameOf(facts) == TAgentName::XCopy && !TakeXCopyLock();
}

void RunXCopy() {
  StartAgentRole();
  WriteAgentLog("WinMain");
  RunAgentWindow();
  WriteAgentLog("DeleteMySelf");
  SelfDelete(false);
}
} // namespace

bool X_ExeIsRunning() {
  return XCopyWindow() != nullptr;
}

std::optional<SetupOutcome> DoRunStubWin(TRoleFacts facts) {
  const TAgentName name = AgentNameOf(facts);
  if (facts.autoUpdateProg) ChooseAgentFolders(name == TAgentName::XCopy);
  WriteAgentLog("DoRunStubWin() --- Start");
  g_windowClass = facts.autoUpdateProg ? ".AutoUpdate." + ProgramPath(true) : ProgramPath();
  const bool xRunning = X_ExeIsRunning();
  WriteAgentLog({"X_ExeIsRunning=", BoolToText(X_ExeIsRunning())});
  WriteAgentLog({"ThisIs_Plain_AutoUpdate_Exe=", BoolToText(name == TAgentName::Plain)});
  WriteAgentLog({"ThisIs_X_AutoUpdate_Exe=", BoolToText(name == TAgentName::XCopy)});

  LookAtWhatRuns(facts);
  const TRole role = ChooseRole(facts);
  DebugWriteln({DebugPid(), " ==== Role=", RoleName(role)});
  std::optional<SetupOutcome> setup;
  switch (role) {
  case TRole::AlreadyRunning:
    break;
  case TRole::PlainAutoUpdateExe:
    CreateAndRun_X_Exe(xRunning);
    break;
  case TRole::X_AutoUpdateExe:
    RunXCopy();
    break;
  case TRole::SpanCdFirstStage:
    RunSpanCdFirstStage();
    break;
  case TRole::SpanCdSecondStage:
  case TRole::SetupStub:
    setup = RunSetupWindow();
    // The copy in the temporary folder goes, and its folder with it.
    if (role == TRole::SpanCdSecondStage) SelfDelete(true);
    break;
  }

  // The switches are forwarded also when the plain agent found itself running.
  if (name == TAgentName::Plain) HandleParamOK(xRunning);
  WriteAgentLog("DoRunStubWin() --- End");
  return setup;
}

namespace {

// Starts a program hidden without waiting. The program path is quoted: a
// folder with blanks in its name must not let "C:\Program.exe" run instead.
bool StartHidden(const std::string& path, const std::string& args) {
  return StartProgram("", "\"" + path + "\"" + args, SW_HIDE);
}

// The switches reach this install's X_ window only, never another
// install's copy of the same name, nor a hidden window of the system's that
// every GUI thread has.
void PostToXCopy(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (HWND w = XCopyWindow())
    PostMessageA(w, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

// Until our X_ window and X_ file are gone, or ms passed. The file goes
// only after its process ended (the self-deletion waits for that).
void WaitForOldXCopy(int64_t ms) {
  const int64_t start = MillisecondCounter();
  while ((X_ExeIsRunning() || FileExistsA(g_xPath)) && MillisecondCounter() - start < ms)
    WaitPumping(0, 200);
}

} // namespace

bool CreateAndRun_X_Exe(bool xRunning) {
  WriteAgentLog("CreateAndRun_X_Exe() --- Start");
  const std::string zz = ParamStr("/_ZZ=", "");
  DebugWriteln({DebugPid(), " CreateAndRun_X_Exe-1 ", zz});
  const int64_t wait = ParamInt("/WAIT=", 0);
  const bool restart = zz == "99";
  if (restart) {
    // The agent restarting itself after an update: its old copy ends only
    // after it started us, and its self-deletion then removes the X_ file.
    // Wait for both (at most the given seconds) before looking for a copy,
    // or the old one would be found and no agent would run any more.
    WriteAgentLog({"Wait ", std::to_string(static_cast<int>(wait)), " SEC for the old copy"});
    WaitForOldXCopy(wait * 1000);
  }
  if (!(X_ExeIsRunning() && restart)) {
    DebugWriteln({DebugPid(), " CreateAndRun_X_Exe-2"});
    if (!restart) {
      WriteAgentLog({"Wait ", std::to_string(static_cast<int>(wait)), " SEC"});
      if (wait > 0) WaitPumping(0, wait * 1000);
    }

    const std::string& xPath = g_xPath;
    CopyFileA(ProgramPath().c_str(), xPath.c_str(), FALSE);
    // A read-only agent (as files of an install may be) must not make a
    // copy that cannot delete itself.
    SetFileAttributesA(xPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteAgentLog("Create X_ File ");

    std::string args;
    if (AgentFolderIsOwn())
      args += Cat({" /InstallFolder=\"", SetTrailingBackslash(InstallFolder(), false), "\""});
    const std::string transient = ParamStr("/TRANSIENT=", "");
    if (!transient.empty()) args += " /TRANSIENTx=" + transient;
    const std::string delay = ParamStr("/DELAY=", "");
    if (!delay.empty()) args += " /SleepX=" + delay;
    WriteAgentLog({"WinExec: ", xPath, args});
    StartHidden(xPath, args);

    // Give the copy time to open its window, so the switches forwarded next
    // find it (a loaded machine may take seconds; done once it is there).
    if (!ArgText().empty()) {
      const int64_t start = MillisecondCounter();
      while (!X_ExeIsRunning() && MillisecondCounter() - start < 15000)
        WaitPumping(0, 200);
    }
  }
  WriteAgentLog("CreateAndRun_X_Exe() --- End");
  return xRunning;
}

bool HandleParamOK(bool xRunning) {
  WriteAgentLog("HandleParamOK() --- Start");
  const std::string& xPath = g_xPath;
  bool posted = false;

  const int64_t stop = ParamInt("/STOP=", -1);
  if (stop >= 0 && FileExistsA(xPath)) {
    WriteAgentLog({"PostProcessMessage(wm_ShutDown) to: ", xPath});
    PostToXCopy(wm_ShutDown, static_cast<uintptr_t>(stop), 0);
    posted = true;
  }

  std::string msg = ParamStr("/WM_MSG=", "");
  if (!msg.empty() && FileExistsA(xPath)) {
    msg = Cat({":", msg, ":"});
    const int64_t a = PipeList::ItemInt(msg, 0, 0);
    const int64_t b = PipeList::ItemInt(msg, 1, 0);
    WriteAgentLog({"PostProcessMessage(wm_LocalMsg) to: ", xPath, " - ", msg});
    PostToXCopy(wm_LocalMsg, static_cast<uintptr_t>(a), static_cast<intptr_t>(b));
    posted = true;
  }

  const int64_t test = ParamInt("/TEST=", -1);
  if (test >= 0 && FileExistsA(xPath)) {
    WriteAgentLog({"PostProcessMessage(wm_AgentMsg) to: ", xPath, " - AU_PerformUpdateCycle (",
                   std::to_string(test), ")"});
    PostToXCopy(wm_AgentMsg, arCheckNow, static_cast<intptr_t>(test));
    // A copy started just now must not keep running after the check.
    if (!xRunning && test > 0) PostToXCopy(wm_ShutDown, 2, 0);
    posted = true;
  }

  // The X_ copy applies the list at its own start; here it lives only as
  // long as this process.
  TOverrides overrides = UnsetOverrides();
  ApplyTransientSwitch(overrides);
  WriteAgentLog("HandleParamOK() --- End");
  return posted;
}

void RunSpanCdFirstStage() {
  const std::string copy = Cat({PrimaryTempFolder(), "\\Y_", ExtractFileName(ProgramPath())});
  CreateDirectoryA(PrimaryTempFolder().c_str(), nullptr);
  CopyFileA(ProgramPath().c_str(), copy.c_str(), FALSE);
  const std::string tail = Cat({ArgText(), " /SpanCdLvl=2 /SpanDiskFName1=\"", ProgramPath(),
                                ".001\" /OriginExe=\"", ProgramPath(), "\""});
  StartHidden(copy, " " + Trim(tail));
}
