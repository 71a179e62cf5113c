#include "support/Win64.h"

#include "support/SysLib.h"

#include <cstdint>
#include <initializer_list>

namespace {

// Cache states: not yet known, then yes or no for good.
constexpr uint8_t kUnknown = 255;
constexpr uint8_t kNo = 0;
constexpr uint8_t kYes = 1;

HMODULE Kernel32() {
  return GetModuleHandleA("kernel32.dll");
}

template <class Fn> bool Lookup(uint8_t& state, Fn& fn, HMODULE module, const char* name) {
  if (state == kUnknown) {
    fn = BindProc<Fn>(module, name);
    state = fn ? kYes : kNo;
  }
  return state == kYes;
}

bool Exports(HMODULE module, const char* name) {
  return module && GetProcAddress(module, name) != nullptr;
}

HMODULE Advapi32() {
  if (HMODULE m = GetModuleHandleA("advapi32.dll")) return m;
  return LoadSystemLibrary("advapi32.dll");
}

} // namespace

bool NativeSystemInfo(SYSTEM_INFO& info) {
  using Fn = void(WINAPI*)(LPSYSTEM_INFO);
  static uint8_t state = kUnknown;
  static Fn fn = nullptr;
  if (!Lookup(state, fn, Kernel32(), "GetNativeSystemInfo")) return false;
  fn(&info);
  return true;
}

bool IsWow64ProcessCall(HANDLE process, BOOL& wow64) {
  using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  static uint8_t state = kUnknown;
  static Fn fn = nullptr;
  // Not exported before XP SP2: such systems are 32-bit.
  if (!Lookup(state, fn, Kernel32(), "IsWow64Process")) return false;
  return fn(process, &wow64) != FALSE;
}

bool HasFsRedirectionControl() {
  static uint8_t state = kUnknown;
  if (state == kUnknown)
    state = Exports(Kernel32(), "Wow64DisableWow64FsRedirection") &&
                    Exports(Kernel32(), "Wow64RevertWow64FsRedirection")
                ? kYes
                : kNo;
  return state == kYes;
}

bool IsWow64() {
  static uint8_t state = kUnknown;
  if (state == kUnknown) {
    SYSTEM_INFO info;
    BOOL wow64 = FALSE;
    // A 64-bit system that lacks any of these is treated as 32-bit.
    const bool yes = NativeSystemInfo(info) && IsWow64ProcessCall(GetCurrentProcess(), wow64) &&
                     wow64 && HasFsRedirectionControl() &&
                     Exports(Kernel32(), "GetSystemWow64DirectoryA") &&
                     Exports(Advapi32(), "RegDeleteKeyExA");
    state = yes ? kYes : kNo;
  }
  return state == kYes;
}

FARPROC LoadOptionalFunction(const char* libraryName, const char* functionName, HMODULE& library) {
  library = LoadSystemLibrary(libraryName);
  // Below 33 is an error code on the oldest systems.
  if (reinterpret_cast<UINT_PTR>(library) < 33) {
    library = nullptr;
    return nullptr;
  }
  return GetProcAddress(library, functionName);
}

void LoadStartupLibraries() {
  static bool done = false;
  if (done) return;
  done = true;
  // Missing libraries must not show a box to the user.
  for (const char* name : {"shell32.dll", "USP10.dll", "MSLS31.dll", "RICHED32.DLL"}) {
    const UINT old = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    LoadSystemLibrary(name);
    SetErrorMode(old);
  }
}
