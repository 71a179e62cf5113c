// The choice of the role a process plays, made once at start from the
// trailer, the program's file name and the command line.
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

std::string AgentProgramName() {
  return RunningFile().AgentProgramName();
}

void TraceRole(const char* role) {
  DebugWriteln({DebugPid(), " ==== Role=", role});
}

} // namespace

const std::string& StubWindowClass() {
  return g_windowClass;
}

namespace {
std::string XWindowClass() {
  return ".AutoUpdate.X_" + FileNameWithoutExt(AgentProgramName(), false);
}

// This install's X_ path: the copy's own path, else the copy in the agent's
// folder (ours, or the user's own for an install we cannot write).
std::string XExePath() {
  return ThisIs_X_AutoUpdate_Exe() ? ProgramPath()
                                   : Cat({AgentFolder(), "X_", ExtractFileName(ProgramPath())});
}

// The folders the agent works with: the plain agent tries its own; the X_
// copy in a user's folder is told its install folder.
void ChooseAgentFolders() {
  const std::string own = ProgramDir(true);
  if (ThisIs_X_AutoUpdate_Exe())
    UseAgentFolders(ParamStr("/InstallFolder=", own), own);
  else
    UseAgentFolders(own, FolderForAgent(own));
  SetAgentLogFolder(AgentFolder());
}

// Every install of an agent with the same name has a window of the same
// class: ours is the one whose process runs our X_ path.
HWND XCopyWindow() {
  return FindWindowOfProgram(XWindowClass(), XExePath());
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
} // namespace

bool X_ExeIsRunning() {
  return XCopyWindow() != nullptr;
}

bool ThisIs_Plain_AutoUpdate_Exe() {
  return AutoUpdateProg() && SameTextTrimmed(ExtractFileName(ProgramPath()), AgentProgramName());
}

bool ThisIs_X_AutoUpdate_Exe() {
  return AutoUpdateProg() &&
         SameTextTrimmed(ExtractFileName(ProgramPath()), "X_" + Trim(AgentProgramName()));
}

bool ThisIs_SpanCdFirstStage() {
  return RunningFile().SpannedCdRelaunch() && ParamInt("/SpanCdLvl=", 1) == 1;
}

bool ThisIs_SpanCdSecondStage() {
  return ParamInt("/SpanCdLvl=", 1) == 2;
}

void DoRunStubWin() {
  if (AutoUpdateProg()) ChooseAgentFolders();
  WriteAgentLog("DoRunStubWin() --- Start");
  g_windowClass = AutoUpdateProg() ? ".AutoUpdate." + ProgramPath(true) : ProgramPath();
  const bool xRunning = X_ExeIsRunning();
  WriteAgentLog({"X_ExeIsRunning=", BoolToText(X_ExeIsRunning())});
  WriteAgentLog({"ThisIs_Plain_AutoUpdate_Exe=", BoolToText(ThisIs_Plain_AutoUpdate_Exe())});
  WriteAgentLog({"ThisIs_X_AutoUpdate_Exe=", BoolToText(ThisIs_X_AutoUpdate_Exe())});

  // An agent's class is shared by its installs; a setup's class is its path.
  const bool alreadyRunning = AutoUpdateProg()
                                  ? FindWindowOfProgram(g_windowClass, ProgramPath()) != nullptr ||
                                        (ThisIs_X_AutoUpdate_Exe() && !TakeXCopyLock())
                                  : FindWindowA(g_windowClass.c_str(), nullptr) != nullptr;
  if (alreadyRunning) {
    TraceRole("AlreadyRunning");
  } else if (ThisIs_Plain_AutoUpdate_Exe()) {
    TraceRole("PlainAutoUpdateExe");
    CreateAndRun_X_Exe(xRunning);
  } else if (ThisIs_X_AutoUpdate_Exe()) {
    TraceRole("X_AutoUpdateExe");
    StartAgentRole();
    WriteAgentLog("WinMain");
    RunStubMainWindow();
    WriteAgentLog("DeleteMySelf");
    SelfDelete(false);
  } else if (ThisIs_SpanCdFirstStage()) {
    TraceRole("SpanCdFirstStage");
    RunSpanCdFirstStage();
  } else {
    TraceRole(ThisIs_SpanCdSecondStage() ? "SpanCdSecondStage" : "SetupStub");
    RunStubMainWindow();
    // The copy in the temporary folder goes, and its folder with it.
    if (ThisIs_SpanCdSecondStage()) SelfDelete(true);
  }

  if (ThisIs_Plain_AutoUpdate_Exe()) HandleParamOK(xRunning);
  WriteAgentLog("DoRunStubWin() --- End");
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
  const std::string xPath = XExePath();
  const int64_t start = MillisecondCounter();
  while ((X_ExeIsRunning() || FileExistsA(xPath)) && MillisecondCounter() - start < ms)
    WaitPumping(0, 200);
}

} // namespace

bool CreateAndRun_X_Exe(bool xRunning) {
  WriteAgentLog("CreateAndRun_X_Exe() --- Start");
  const std::string zz = ParamStr("/_ZZ=", "");
  DebugWriteln({DebugPid(), " CreateAndRun_X_Exe-1 ", zz});
  const std::string exeName = ExtractFileName(ProgramPath());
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
  if (AutoUpdateProg() && !(X_ExeIsRunning() && restart) &&
      SameTextTrimmed(exeName, RunningFile().AgentProgramName())) {
    DebugWriteln({DebugPid(), " CreateAndRun_X_Exe-2"});
    if (!restart) {
      WriteAgentLog({"Wait ", std::to_string(static_cast<int>(wait)), " SEC"});
      if (wait > 0) WaitPumping(0, wait * 1000);
    }

    const std::string xPath = XExePath();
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
  const std::string xPath = XExePath();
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
    PostToXCopy(wm_AgentMsg, 31, static_cast<intptr_t>(test));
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
