#include "support/Win64.h"

#include "support/SysLib.h"

bool IsWow64() {
  static const bool wow64 = [] {
    // Not exported before XP SP2: such systems are 32-bit.
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64Process =
        BindProc<IsWow64ProcessFn>(GetModuleHandleA("kernel32.dll"), "IsWow64Process");
    BOOL result = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &result) && result;
  }();
  return wow64;
}
