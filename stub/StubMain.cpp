// The stub main: trace the start, read our own package, choose the role.
#include "stub/Stub.h"

#include "package/ProcessContext.h"
#include "package/PackageInfo.h"
#include "support/AgentLog.h"
#include "support/AnsiPath.h"
#include "support/OsInfo.h"
#include "support/Files.h"
#include "support/Utils.h"
#include "support/VDebug.h"

#include <memory>
#include <optional>
#include <utility>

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
  TRoleFacts facts = OwnRoleFacts();
  SetAgentLogEnabled(AutoUpdateProg() && RunningFile().AgentLogOn());
  if (AgentNameOf(facts) == TAgentName::XCopy) SetAgentLogPrefix(" X ");

  WriteAgentLog("");
  WriteAgentLog("");
  WriteAgentLog({"=== START === ", exe});
  WriteAgentLog({"CommandLine=", cmdline});
  WriteAgentLog({"Agent Version=", GetExeVersion("")});

  DebugWriteln({pid, " ==== ThisIs_AutoUpdateProg=", BoolToText(AutoUpdateProg())});

  const std::optional<SetupOutcome> setup = DoRunStubWin(std::move(facts));

  ReleaseRunningFile();
  DebugWriteln({pid, " ==== STUB END ====> ", cmdline, "<"});
  DebugWriteln();
  WriteAgentLog({"=== EXIT === ", exe});
  WriteAgentLog("");
  // A process that ran no setup job (an agent, a first stage) ends with 0.
  return setup ? static_cast<int>(ExitCodeOf(*setup)) : 0;
}
