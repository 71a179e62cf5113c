// The choice of the role a process plays, made once at start from the
// trailer, the program's file name and the command line.
#include "package/TGFileInfo.h"
#include "stub/Stub.h"
#include "stub/StubWin.h"
#include "support/AgentLog.h"
#include "support/Files.h"
#include "support/Utils.h"
#include "support/VDebug.h"

namespace {

std::string g_windowClass;

std::string AgentProgramName() {
  return RunningFile().AgentProgramName();
}

void TraceRole(const char* role) {
  DebugWriteln(DebugPid() + " ==== Role=" + role);
}

} // namespace

bool AutoUpdateProg() {
  return RunningFile().AutoUpdateProg();
}

const std::string& StubWindowClass() {
  return g_windowClass;
}

bool X_ExeIsRunning() {
  std::string cls = ".AutoUpdate.X_" + FileNameWithoutExt(AgentProgramName(), false);
  return FindWindowA(cls.c_str(), nullptr) != nullptr;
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
  WriteAgentLog("DoRunStubWin() --- Start");
  g_windowClass = AutoUpdateProg() ? ".AutoUpdate." + ProgramPath(true) : ProgramPath();
  const bool xRunning = X_ExeIsRunning();
  WriteAgentLog("X_ExeIsRunning=" + BoolToText(X_ExeIsRunning()));
  WriteAgentLog("ThisIs_Plain_AutoUpdate_Exe=" + BoolToText(ThisIs_Plain_AutoUpdate_Exe()));
  WriteAgentLog("ThisIs_X_AutoUpdate_Exe=" + BoolToText(ThisIs_X_AutoUpdate_Exe()));

  if (FindWindowA(g_windowClass.c_str(), nullptr)) {
    TraceRole("AlreadyRunning");
  } else if (ThisIs_Plain_AutoUpdate_Exe()) {
    TraceRole("PlainAutoUpdateExe");
    CreateAndRun_X_Exe(xRunning);
  } else if (ThisIs_X_AutoUpdate_Exe()) {
    TraceRole("X_AutoUpdateExe");
    WriteAgentLog("CheckTestMode");
    WriteAgentLog("WinMain");
    RunStubMainWindow();
    WriteAgentLog("DeleteMySelf");
  } else if (ThisIs_SpanCdFirstStage()) {
    TraceRole("SpanCdFirstStage");
    RunSpanCdFirstStage();
  } else {
    TraceRole(ThisIs_SpanCdSecondStage() ? "SpanCdSecondStage" : "SetupStub");
    RunStubMainWindow();
  }

  if (ThisIs_Plain_AutoUpdate_Exe()) HandleParamOK(xRunning);
  WriteAgentLog("DoRunStubWin() --- End");
}

bool CreateAndRun_X_Exe(bool xRunning) {
  WriteAgentLog("CreateAndRun_X_Exe() --- Start");
  const std::string zz = ParamStr("/_ZZ=", "");
  DebugWriteln(DebugPid() + " CreateAndRun_X_Exe-1 " + zz);
  // Creating and starting the X_ copy arrives with the process support.
  WriteAgentLog("CreateAndRun_X_Exe() --- End");
  return xRunning;
}

bool HandleParamOK(bool xRunning) {
  WriteAgentLog("HandleParamOK() --- Start");
  (void)xRunning;
  WriteAgentLog("HandleParamOK() --- End");
  return false;
}

void RunSpanCdFirstStage() {
  // Copying to "Y_" and starting the second stage arrives with the process
  // support; until then the first stage ends at once.
}
