// 64-bit Windows facts for this 32-bit program. Every function used here is
// looked up at run time, so the program still starts where they are missing.
// Windows build only.
#pragma once
#include <windows.h>

// GetNativeSystemInfo when kernel32 has it (looked up once); false otherwise.
bool NativeSystemInfo(SYSTEM_INFO& info);
// IsWow64Process when kernel32 has it (looked up once): the call's success.
bool IsWow64ProcessCall(HANDLE process, BOOL& wow64);
// Both file-system redirection switches exist (looked up once, never called).
bool HasFsRedirectionControl();
// True when the process runs under WOW64 (32-bit program on 64-bit Windows)
// and the system has everything that goes with it. Worked out once.
bool IsWow64();

// Loads a library of the system folder and returns one of its functions, or
// nullptr. The library stays loaded; library receives its handle (nullptr
// when it did not load) so the caller may free it.
FARPROC LoadOptionalFunction(const char* libraryName, const char* functionName, HMODULE& library);

// Loads the libraries the user interface needs (shell32, USP10, MSLS31,
// RICHED32) without error boxes; once per process, failures ignored. Runs at
// start-up by itself; calling it again does nothing.
void LoadStartupLibraries();
