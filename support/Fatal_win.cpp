#include "support/Fatal.h"

#include "support/VDebug.h"

#include <windows.h>

namespace {

// Only the main thread's handlers open scopes.
const char* g_method = nullptr;
void (*g_cleanup)() = nullptr;
bool g_ending = false;

// The installer code of a fatal error, as the setup job's failures.
constexpr UINT kFatalExitCode = 1603;

} // namespace

FatalScope::FatalScope(const char* method) : outer_(g_method) {
  g_method = method;
}

FatalScope::~FatalScope() {
  g_method = outer_;
}

void SetFatalCleanup(void (*cleanup)()) {
  g_cleanup = cleanup;
}

void FatalError(const char* what) {
  // An error while ending (memory may be gone) ends without further words.
  if (g_ending) ExitProcess(kFatalExitCode);
  g_ending = true;
  // The line LogException writes, built without allocating.
  if (g_method)
    DebugWriteln({" ---  [ Method = ", g_method, " ]  [ ErrMsg = ", what ? what : "", " ] "});
  else
    DebugWriteln({" ---  [ ErrMsg = ", what ? what : "", " ] "});
  if (g_cleanup) g_cleanup();
  ExitProcess(kFatalExitCode);
}
