/*
 * Asks the system for the program's path; a failed or truncated answer (n equal to the buffer
 * size) falls back to argv0.
 */
#include "tools/velpack/SelfPath.h"

#include <windows.h>

std::string VelpackProgramPath(const char* argv0) {
  char buf[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  if (n > 0 && n < sizeof buf) return std::string(buf, n);
  return argv0 ? argv0 : "";
}
