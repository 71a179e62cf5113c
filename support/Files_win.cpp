#include "support/Files.h"

#include <windows.h>

std::string ProgramPath(bool nameOnly) {
  char buf[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string path(buf, n < sizeof buf ? n : 0);
  return nameOnly ? FileNameWithoutExt(path, false) : path;
}

std::string ProgramDir(bool trailingBackslash) {
  return SetTrailingBackslash(ExtractFileDir(ProgramPath()), trailingBackslash);
}

bool FileExistsA(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
