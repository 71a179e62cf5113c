#include "support/VDebug.h"
#include "support/AnsiPath.h"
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
