// The agent log: "X_" + program name + ".log" in the agent's folder,
// one time-stamped line per call. Written only when the package asks for it;
// failures are silent. The plain agent and its X_ copy share the file; once
// it holds more than kAgentLogMaxBytes it becomes the ".1" file (replacing
// the older one) before the next line, so an agent that runs for years keeps
// about twice that on disk.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

void SetAgentLogEnabled(bool enabled);
bool IsAgentLogEnabled();
// Appends a line when the log is enabled; an empty message gives a line with
// only the time stamp and thread id.
void WriteAgentLog(const std::string& msg);
// A line made of parts, joined only when the log is enabled.
void WriteAgentLog(std::initializer_list<std::string_view> parts);
// Full path of the log, worked out on first use.
std::string GetAgentLogFileName();
// The log goes into that folder (with a trailing backslash) instead: an
// agent whose own folder is not writable.
void SetAgentLogFolder(const std::string& folder);
// Text between the thread id and the message; three blanks until set.
void SetAgentLogPrefix(const std::string& text);

inline constexpr int64_t kAgentLogMaxBytes = 1024 * 1024;

// A log of that size is moved aside before the next line: it has passed the
// limit.
bool AgentLogIsFull(int64_t size);
// Where a full log goes: the log's path + ".1".
std::string AgentLogOldFileName(const std::string& logPath);
// Name of the lock every writer of that log takes (the same for any letter
// case of the path).
std::string AgentLogLockName(const std::string& logPath);

// The log path for an executable path.
std::string AgentLogFileNameFor(const std::string& exePath);
// One log line: stamp, blank, thread id right-aligned to 5, prefix, message,
// CR LF.
std::string AgentLogLine(const std::string& stamp, unsigned long threadId,
                         const std::string& prefix, const std::string& msg);
