/*
 * Reads the /proc/self/exe link for the program's path; else argv0, or empty when null.
 */
#include "tools/velpack/SelfPath.h"

#include <filesystem>

std::string VelpackProgramPath(const char* argv0) {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return p.string();
  return argv0 ? argv0 : "";
}
