// The stub main: trace the start, read our own package, choose the role.
#include "stub/Stub.h"

#include "package/ProcessContext.h"
#include "package/PackageInfo.h"
#include "setup/SetupOutcome.h"
#include "support/AgentLog.h"
#include "support/AnsiPath.h"
#include "support/OsInfo.h"
#include "support/Files.h"
#include "support/Utils.h"
#include "support/VDebug.h"

#include <memory>

int StubMain() {
  const char* cl = GetCommandLineA();
  const std::string cmdline = cl ? cl : "";
  const std::string pid = DebugPid();

  DebugWriteln({pid, " ==== STUB START ====> ", cmdline, "<"});

  const std::string exe = ProgramPath();
  SetProcessContext(std::make_unique<TPackageInfo>(exe), cmdline);
  if (exe.empty()) {
    // No ANSI call can open our own file: say where we are and what helps,
    // rather than blame the download.
    DebugWriteln({pid, " ==== Program folder unreachable"});
    if (!ParamFlag("/hide"))
      ShowUnreachableFolder(FolderOfUnits(ProgramPathUnits()), TUnreachable::ProgramFolder);
    ReleaseRunningFile();
    return static_cast<int>(kExitFatal);
  }
  SetAgentLogEnabled(AutoUpdateProg() && RunningFile().AgentLogOn());
  if (ThisIs_X_AutoUpdate_Exe()) SetAgentLogPrefix(" X ");

  WriteAgentLog("");
  WriteAgentLog("");
  WriteAgentLog({"=== START === ", exe});
  WriteAgentLog({"CommandLine=", cmdline});
  WriteAgentLog({"Agent Version=", GetExeVersion("")});

  DebugWriteln({pid, " ==== ThisIs_AutoUpdateProg=", BoolToText(AutoUpdateProg())});

  DoRunStubWin();

  ReleaseRunningFile();
  DebugWriteln({pid, " ==== STUB END ====> ", cmdline, "<"});
  DebugWriteln();
  WriteAgentLog({"=== EXIT === ", exe});
  WriteAgentLog("");
  return static_cast<int>(StubExitCode());
}
