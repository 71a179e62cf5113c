// Loading libraries from the system folder only. A setup runs from a
// downloads folder, where anyone may have dropped a DLL of a common name.
// Windows build only.
#pragma once
#include <windows.h>

// Loads a library of the system folder (nullptr when it cannot).
HMODULE LoadSystemLibrary(const char* name);
// Called first at program entry: takes the program's folder and the current
// folder out of the DLL search where the system allows it.
void HardenDllSearch();

// GetProcAddress typed; nullptr when the export is missing.
template <class Fn> Fn BindProc(HMODULE module, const char* name) {
  if (!module) return nullptr;
  // Through the generic function type, which the compiler accepts silently.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
