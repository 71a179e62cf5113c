// What the debug channel and the agent log need from the platform files
// (VDebug_win.cpp, VDebug_posix.cpp). Not for other modules.
#pragma once
#include <cstddef>
#include <string>

// A recursive lock around the sink: a viewer or a sent message handled while
// a chunk is out may trace again on the same thread.
void DebugLock();
void DebugUnlock();

// The sink of this build.
void PlatformDebugSink(const char* data, size_t len);

// Appends text to a file (created when missing; shared; closed again).
// Failures are silent.
void AppendToLogFile(const std::string& path, const std::string& text);

// Appends one agent-log line whole, after moving a full log to its ".1"
// file (AgentLog.h). Every writer of the file, in any process, takes the
// same lock for it. Failures are silent.
void AppendToAgentLogFile(const std::string& path, const std::string& line);

// Reads an environment variable; false when it does not exist.
bool ReadEnvironment(const char* name, std::string& value);

unsigned long CurrentProcessId();
unsigned long CurrentThreadId();
// Full path of the running executable.
std::string RunningExePath();
