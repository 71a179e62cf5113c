/*
 * Wraps the two shell path functions. Each call loads the library, binds the function by name and
 * yields "" when either is absent. SystemShellQueries bundles both with the existence test, the
 * owner and the Windows directory for the portable rows. GetShellDir builds fresh queries on every
 * call, so nothing is cached.
 */
#include "folders/ShellDir.h"

#include "support/Files.h"
#include "support/Registry.h"
#include "support/SysLib.h"

#include <windows.h>

namespace {

// Frees the library again after each query; the shell keeps its own.
class ScopedLibrary {
public:
  explicit ScopedLibrary(const char* name) : module_(LoadSystemLibrary(name)) {}
  ~ScopedLibrary() {
    if (module_) FreeLibrary(module_);
  }
  // Copying is removed so that each loaded module is freed exactly once.
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;
  HMODULE Get() const { return module_; }

private:
  HMODULE module_;
};

// Room for any path either call may write (both take MAX_PATH at least).
constexpr size_t kPathBufferSize = 1025;

} // namespace

std::string GetFolderPathCsidl(int csidl) {
  using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
  ScopedLibrary lib("SHFolder.dll");
  const Fn fn = BindProc<Fn>(lib.Get(), "SHGetFolderPathA");
  if (!fn) return "";
  char buf[kPathBufferSize] = {};
  // Any nonzero HRESULT, including a success code other than S_OK, is taken as no answer.
  if (fn(nullptr, csidl, nullptr, 0, buf) != 0) return "";
  // The forced terminator keeps the string construction inside the buffer.
  buf[kPathBufferSize - 1] = '\0';
  return buf;
}

std::string GetSpecialFolderCsidl(int csidl) {
  using Fn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
  ScopedLibrary lib("shell32.dll");
  const Fn fn = BindProc<Fn>(lib.Get(), "SHGetSpecialFolderPathA");
  if (!fn) return "";
  char buf[kPathBufferSize] = {};
  if (!fn(nullptr, buf, csidl, FALSE)) return "";
  buf[kPathBufferSize - 1] = '\0';
  return buf;
}

ShellQueries SystemShellQueries() {
  ShellQueries q;
  q.folderPath = GetFolderPathCsidl;
  q.specialFolder = GetSpecialFolderCsidl;
  q.directoryExists = DirectoryExistsA;
  q.registeredOwner = GetRegisteredOwner;
  q.windowsDir = WindowsDir(false);
  return q;
}

std::string GetShellDir(ShellFolder which, bool trailingBackslash) {
  return ShellDirFrom(which, trailingBackslash, SystemShellQueries());
}
