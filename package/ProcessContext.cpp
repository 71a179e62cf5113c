/*
 * Holds process-wide state: the running file's package descriptor, the raw command line and the
 * argument text taken from it. The switch readers parse that argument text again on each call.
 * SetProcessContext should run before any reader.
 */
#include "package/ProcessContext.h"
#include "support/ConstInit.h"

#include "package/PackageInfo.h"
#include "support/Switches.h"
#include "support/Utils.h"

#include <utility>

namespace {
std::unique_ptr<TPackageInfo> g_running;
VEL_CONSTINIT std::string g_cmdline;
VEL_CONSTINIT std::string g_args;
} // namespace

TPackageInfo& RunningFile() {
  // Only reached before the entry point set it, from a test or a bad call
  // order: an empty descriptor is the safe answer.
  if (!g_running) g_running = std::make_unique<TPackageInfo>();
  return *g_running;
}

void SetProcessContext(std::unique_ptr<TPackageInfo> running, const std::string& commandLine) {
  g_running = std::move(running);
  g_cmdline = commandLine;
  g_args = ArgsOfCommandLine(commandLine);
}

void SetRunningFileForTest(std::unique_ptr<TPackageInfo> running, const std::string& argText) {
  // The raw command line is left as it was, so RawCommandLine may not match ArgText in tests.
  g_running = std::move(running);
  g_args = argText;
}

void ReleaseRunningFile() {
  // After this, RunningFile hands out a fresh empty descriptor.
  g_running.reset();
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

bool AutoUpdateProg() {
  return RunningFile().AutoUpdateProg();
}
