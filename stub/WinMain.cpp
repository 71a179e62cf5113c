// The program entry of velstub.exe: hardened DLL loading, then StubMain.
#include "stub/Stub.h"
#include "support/SysLib.h"
#include "support/Win64.h"

#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything can load a DLL: never from the folder the user
  // downloaded us into.
  HardenDllSearch();
  LoadStartupLibraries();
  const int code = RunGuarded(&StubMain);
  ExitProcess(static_cast<UINT>(code));
}

// The stub throws nothing (see LibraryErrors.cpp) and links no terminate
// handler today. Should a library piece bring one back, a user could do
// nothing with a demangled type name anyway: end quietly instead of linking
// the demangler (about 45 KB) that the default handler needs.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  std::abort();
}
} // namespace __gnu_cxx

// The C runtime's start-up patches references to data that the program
// imports from DLLs by name alone ("pseudo relocations"). The stub makes
// none (cmake/velstub.ld refuses a link that would), so it links neither
// the patcher nor what that brings (VirtualProtect, fprintf; about 3 KB).
extern "C" void _pei386_runtime_relocator() {}
