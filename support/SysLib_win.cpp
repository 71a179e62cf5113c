#include "support/SysLib.h"

#include <string>

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryAFn = BOOL(WINAPI*)(LPCSTR);

// Present from Windows 8, and on 7 / Vista with the update that also brings
// LOAD_LIBRARY_SEARCH_SYSTEM32 to LoadLibraryEx.
SetDefaultDllDirectoriesFn SetDefaultDllDirectoriesProc() {
  static const SetDefaultDllDirectoriesFn fn = BindProc<SetDefaultDllDirectoriesFn>(
      GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
  return fn;
}

} // namespace

HMODULE LoadSystemLibrary(const char* name) {
  if (!name || !*name) return nullptr;
  if (SetDefaultDllDirectoriesProc())
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  char dir[MAX_PATH];
  const UINT len = GetSystemDirectoryA(dir, sizeof(dir));
  if (len == 0 || len >= sizeof(dir)) return nullptr;
  std::string path(dir, len);
  if (path.back() != '\\') path += '\\';
  path += name;
  return LoadLibraryA(path.c_str());
}

void HardenDllSearch() {
  if (SetDefaultDllDirectoriesProc()) SetDefaultDllDirectoriesProc()(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // XP SP1 and later: drops the current folder from the search.
  if (auto setDllDirectory =
          BindProc<SetDllDirectoryAFn>(GetModuleHandleA("kernel32.dll"), "SetDllDirectoryA"))
    setDllDirectory("");
}
