/*
 * Debug-trace plumbing for non-Windows builds: a process-wide recursive mutex behind DebugLock and
 * DebugUnlock, a sink that copies trace text to stderr only when VELPACK_DEBUG is set, log appends
 * that open and close the file on every write, and small queries for environment values, process
 * and thread ids and the running executable's path.
 */
#include "support/VDebug.h"
#include "support/VDebugPlatform.h"
#include "support/AgentLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// A function-local static is built on its first call, so callers from other static initialisers
// still get a constructed mutex; being recursive, it lets a thread that already holds it take it
// again.
std::recursive_mutex& SinkMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
} // namespace

void DebugLock() {
  SinkMutex().lock();
}
void DebugUnlock() {
  SinkMutex().unlock();
}

// No viewer natively: traces go to stderr on request, else nowhere.
void PlatformDebugSink(const char* data, size_t len) {
  if (std::getenv("VELPACK_DEBUG")) std::fwrite(data, 1, len, stderr);
}

void AppendToLogFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Natively nothing runs as an agent: one writer at a time is enough here.
void AppendToAgentLogFile(const std::string& path, const std::string& line) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return;
  // When the end or size cannot be found the line is simply appended; when the log is full it is
  // renamed to its old-file name and a fresh file is opened.
  if (std::fseek(f, 0, SEEK_END) == 0 && AgentLogIsFull(std::ftell(f))) {
    std::fclose(f);
    std::rename(path.c_str(), AgentLogOldFileName(path).c_str());
    f = std::fopen(path.c_str(), "ab");
    if (!f) return;
  }
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

bool ReadEnvironment(const char* name, std::string& value) {
  const char* v = std::getenv(name);
  // An unset variable yields an empty value and false, while a set but empty one yields true.
  value = v ? v : "";
  return v != nullptr;
}

unsigned long CurrentProcessId() {
  return static_cast<unsigned long>(getpid());
}
unsigned long CurrentThreadId() {
  return static_cast<unsigned long>(syscall(SYS_gettid));
}

std::string RunningExePath() {
  char buf[4096];
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t len = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (len <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(len));
}
