/*
 * Works out where the agent log lives and writes its lines. The path comes from the running
 * program's path, or from a folder set later, and is cached once worked out. Each WriteAgentLog
 * checks the enabled flag and the path, then hands one stamped line to AppendToAgentLogFile. The
 * size limit, old-file name and lock name are plain functions of their arguments, for the code
 * that appends.
 */
#include "support/AgentLog.h"
#include "support/ConstInit.h"

#include "support/Dates.h"
#include "support/Utils.h"
#include "support/VDebugPlatform.h"

namespace {
bool g_enabled = false;
VEL_CONSTINIT std::string g_prefix = "   ";
// Empty means not yet worked out. GetAgentLogFileName fills it on first use, and SetAgentLogFolder
// overwrites it at any time.
VEL_CONSTINIT std::string g_path;
std::string& Prefix() {
  return g_prefix;
}
std::string& CachedPath() {
  return g_path;
}
} // namespace

void SetAgentLogEnabled(bool enabled) {
  g_enabled = enabled;
}
bool IsAgentLogEnabled() {
  return g_enabled;
}

void SetAgentLogPrefix(const std::string& text) {
  Prefix() = text;
}

std::string AgentLogFileNameFor(const std::string& exePath) {
  // The separator set includes ':', so "C:agent.exe" splits into folder "C:" and name "agent.exe".
  // "C:\App\agent.exe" gives "C:\App\" and "agent.exe", then "X_agent.exe", then
  // "C:\App\X_agent.log". The X_ copy "C:\App\X_agent.exe" reaches the same path.
  const size_t slash = exePath.find_last_of("\\/:");
  const std::string folder = slash == std::string::npos ? "" : exePath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
  // The agent's X_ copy shares the log of the program it was copied from.
  if (name.compare(0, 2, "X_") != 0) name = "X_" + name;
  // Only the last extension goes, so "a.b.exe" becomes "X_a.b". A name without a dot is kept
  // whole.
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return Cat({folder, name, ".log"});
}

// Strictly greater: a log of exactly 1048576 bytes is not yet full.
bool AgentLogIsFull(int64_t size) {
  return size > kAgentLogMaxBytes;
}

std::string AgentLogOldFileName(const std::string& logPath) {
  return logPath + ".1";
}

std::string AgentLogLockName(const std::string& logPath) {
  // A lock name cannot hold backslashes.
  return "VelkorAgentLog." + PathHashHex(logPath);
}

std::string AgentLogLine(const std::string& stamp, unsigned long threadId,
                         const std::string& prefix, const std::string& msg) {
  std::string id = std::to_string(threadId);
  // Ids under five digits are padded on the left, so 42 gives "   42". Longer ids are kept whole.
  if (id.size() < 5) id.insert(0, 5 - id.size(), ' ');
  return Cat({stamp, " ", id, prefix, msg, "\r\n"});
}

std::string GetAgentLogFileName() {
  std::string& path = CachedPath();
  // If RunningExePath is empty, nothing is cached, so the next call tries again. WriteAgentLog
  // then writes nothing.
  if (path.empty()) {
    const std::string exe = RunningExePath();
    if (!exe.empty()) path = AgentLogFileNameFor(exe);
  }
  return path;
}

void SetAgentLogFolder(const std::string& folder) {
  const std::string exe = RunningExePath();
  // With no separator in exe, npos + 1 wraps to 0 and the whole exe is the name. The folder must
  // end with a backslash, or it runs into the name.
  CachedPath() = AgentLogFileNameFor(folder + exe.substr(exe.find_last_of("\\/:") + 1));
}

void WriteAgentLog(const std::string& msg) {
  if (!g_enabled) return;
  const std::string path = GetAgentLogFileName();
  if (path.empty()) return;
  AppendToAgentLogFile(path,
                       AgentLogLine(DateTimeToLogText(Now()), CurrentThreadId(), Prefix(), msg));
}

void WriteAgentLog(std::initializer_list<std::string_view> parts) {
  // The parts are joined only when the log is enabled, so a disabled log does no concatenation.
  if (g_enabled) WriteAgentLog(Cat(parts));
}
