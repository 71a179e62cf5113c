// The stub main: trace the start, read our own package, choose the role.
#include "stub/Stub.h"

#include "package/TGFileInfo.h"
#include "support/AgentLog.h"
#include "support/OsInfo.h"
#include "support/Files.h"
#include "support/Switches.h"
#include "support/Utils.h"
#include "support/VDebug.h"

#include <cstdlib>
#include <memory>
#include <utility>

namespace {
std::unique_ptr<TGFileInfo> g_running;
std::string g_cmdline;
std::string g_args;
DWORD g_exitCode = 0;
} // namespace

TGFileInfo& RunningFile() {
  // Only reached before StubMain created it from a test or a bad call
  // order: an empty descriptor is the safe answer.
  if (!g_running) g_running = std::make_unique<TGFileInfo>();
  return *g_running;
}

void SetRunningFileForTest(std::unique_ptr<TGFileInfo> running, const std::string& argText) {
  g_running = std::move(running);
  g_args = argText;
}

const std::string& RawCommandLine() {
  return g_cmdline;
}
const std::string& ArgText() {
  return g_args;
}

std::string ParamStr(const std::string& name, const std::string& def) {
  return GetSwitch(g_args, name, def);
}
long long ParamInt(const std::string& name, long long def) {
  return GetSwitchInt(g_args, name, def);
}
bool ParamFlag(const std::string& name) {
  return HasSwitch(g_args, name);
}

void SetStubExitCode(DWORD code) {
  g_exitCode = code;
}
DWORD StubExitCode() {
  return g_exitCode;
}

int StubMain() {
  const char* cl = GetCommandLineA();
  g_cmdline = cl ? cl : "";
  g_args = ArgsOfCommandLine(g_cmdline);
  const std::string pid = DebugPid();

  DebugWriteln(pid + " ==== STUB START ====> " + g_cmdline + "<");

  const std::string exe = ProgramPath();
  g_running = std::make_unique<TGFileInfo>(exe);
  SetAgentLogEnabled(AutoUpdateProg() && g_running->AgentLogOn());
  if (ThisIs_X_AutoUpdate_Exe()) SetAgentLogPrefix(" X ");

  WriteAgentLog("");
  WriteAgentLog("");
  WriteAgentLog("=== START === " + exe);
  WriteAgentLog("CommandLine=" + g_cmdline);
  WriteAgentLog("Agent Version=" + GetExeVersion(""));

  DebugWriteln(pid + " ==== ThisIs_AutoUpdateProg=" + BoolToText(AutoUpdateProg()));

  DoRunStubWin();

  g_running.reset();
  DebugWriteln(pid + " ==== STUB END ====> " + g_cmdline + "<");
  DebugWriteln();
  WriteAgentLog("=== EXIT === " + exe);
  WriteAgentLog("");
  return static_cast<int>(g_exitCode);
}
