/*
 * On POSIX, path bytes pass through unchanged both ways, and the terminal test uses isatty on
 * descriptor 2.
 */
#include "tools/velpack/Paths.h"

#include <unistd.h>

std::filesystem::path ToPath(const std::string& text) {
  return std::filesystem::path(text);
}

std::string PathText(const std::filesystem::path& path) {
  return path.string();
}

bool StderrIsTerminal() {
  return isatty(2) != 0;
}
