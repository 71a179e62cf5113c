#include "support/VDebug.h"
#include "support/AgentLog.h"
#include "support/AnsiPath.h"
#include "support/ProcessViewer.h"
#include "support/ScopedHandle.h"
#include "support/VDebugPlatform.h"

#include <windows.h>

#include <cstring>

namespace {

CRITICAL_SECTION& SinkSection() {
  static CRITICAL_SECTION section;
  static const bool ready = (InitializeCriticalSection(&section), true);
  (void)ready;
  return section;
}

// A viewer that stopped answering must not stall a setup.
constexpr UINT kViewerTimeoutMs = 3000;

} // namespace

void DebugLock() {
  EnterCriticalSection(&SinkSection());
}
void DebugUnlock() {
  LeaveCriticalSection(&SinkSection());
}

// The viewer reads the text from the atom while it handles the message, so
// the atom only has to live for the duration of the send.
void PlatformDebugSink(const char* data, size_t len) {
  static const UINT debugMsg = RegisterWindowMessageA(".V_DebugMsg.");
  if (len == 0 || debugMsg == 0) return;
  HWND viewer = FindWindowA(".VDebug.", nullptr);
  if (!viewer) return;
  char text[256];
  if (len >= sizeof(text)) len = sizeof(text) - 1;
  std::memcpy(text, data, len);
  text[len] = '\0';
  const ATOM atom = GlobalAddAtomA(text);
  if (atom == 0) return;
  DWORD_PTR result = 0;
  SendMessageTimeoutA(viewer, debugMsg, DebugChannelId, atom, SMTO_ABORTIFHUNG, kViewerTimeoutMs,
                      &result);
  GlobalDeleteAtom(atom);
}

void AppendToLogFile(const std::string& path, const std::string& text) {
  const ScopedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  LARGE_INTEGER zero = {};
  if (SetFilePointerEx(file.Get(), zero, nullptr, FILE_END) && !text.empty()) {
    DWORD written = 0;
    WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

namespace {

// Every write goes to the end, whoever else appends meanwhile (an agent of
// an older release takes no lock).
HANDLE OpenAgentLog(const std::string& path) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return file;
  // Systems without append-only access.
  file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER zero = {};
  if (file != INVALID_HANDLE_VALUE) SetFilePointerEx(file, zero, nullptr, FILE_END);
  return file;
}

// The log's lock, made once per log path. Named by the long form of the
// folder, so a writer started by an 8.3 path meets the others.
HANDLE AgentLogLock(const std::string& path) {
  static std::string lockedPath;
  static HANDLE lock = nullptr;
  if (lock && path == lockedPath) return lock;
  if (lock) CloseHandle(lock);
  lockedPath = path;
  std::string named = path;
  const size_t slash = path.find_last_of('\\');
  if (slash != std::string::npos) {
    const std::string folder = LongPathOf(path.substr(0, slash + 1));
    if (!folder.empty())
      named = folder + (folder.back() == '\\' ? "" : "\\") + path.substr(slash + 1);
  }
  lock = CreateMutexA(nullptr, FALSE, AgentLogLockName(named).c_str());
  return lock;
}

} // namespace

void AppendToAgentLogFile(const std::string& path, const std::string& line) {
  // The plain agent and its X_ copy write the same file: under the lock no
  // other writer has it open while it is moved aside, and two writers never
  // both move it (the second would move the first one's new log over the
  // full one).
  HANDLE lock = AgentLogLock(path);
  const DWORD wait = lock ? WaitForSingleObject(lock, 5000) : WAIT_FAILED;
  const bool locked = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  {
    ScopedHandle file(OpenAgentLog(path));
    LARGE_INTEGER size = {};
    if (file && locked && GetFileSizeEx(file.Get(), &size) && AgentLogIsFull(size.QuadPart)) {
      file.Close();
      // A reader that does not share deletion keeps the file where it is:
      // the line is appended all the same, and the move is tried again.
      MoveFileExA(path.c_str(), AgentLogOldFileName(path).c_str(), MOVEFILE_REPLACE_EXISTING);
      file.Reset(OpenAgentLog(path));
    }
    DWORD written = 0;
    if (file && !line.empty())
      WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  if (locked) ReleaseMutex(lock);
}

bool ReadEnvironment(const char* name, std::string& value) {
  value.clear();
  char small[256];
  SetLastError(NO_ERROR);
  DWORD len = GetEnvironmentVariableA(name, small, sizeof(small));
  if (len == 0) {
    // An empty variable exists too; a missing one sets the error.
    return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  }
  if (len < sizeof(small)) {
    value.assign(small, len);
    return true;
  }
  std::string big(len, '\0');
  len = GetEnvironmentVariableA(name, big.data(), static_cast<DWORD>(big.size()));
  if (len == 0 || len >= big.size()) return false;
  big.resize(len);
  value = big;
  return true;
}

unsigned long CurrentProcessId() {
  return GetCurrentProcessId();
}
unsigned long CurrentThreadId() {
  return GetCurrentThreadId();
}

std::string RunningExePath() {
  return ReachableAnsiPath(ProgramPathUnits());
}
