// Paths and files. Paths are ANSI texts with backslashes.
#pragma once
#include <string>

// Portable path texts.
std::string ExtractFileName(const std::string& path);
// Folder part without the trailing backslash ("" when the path has none).
std::string ExtractFileDir(const std::string& path);
std::string SetTrailingBackslash(const std::string& path, bool add);
// File name part without the text from its last "."; with allExt repeated
// until no "." is left.
std::string FileNameWithoutExt(const std::string& path, bool allExt);

// Windows only: the running executable.
std::string ProgramPath(bool nameOnly = false);
std::string ProgramDir(bool trailingBackslash);
bool FileExistsA(const std::string& path);
