/*
 * Converts paths between the system ANSI code page and the wide strings that the Windows path
 * class holds. Each conversion calls the Win32 function twice: once to get the length, then to
 * fill the buffer.
 */
#include "tools/velpack/Paths.h"

#include <io.h>

#include <cstdio>

#include <windows.h>

std::filesystem::path ToPath(const std::string& text) {
  // Empty text returns an empty path early, since the conversion call is not given a zero length.
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return std::filesystem::path(wide);
}

std::string PathText(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  // Without best-fit mapping, a character missing from the ANSI page becomes the default character
  // instead of a look-alike.
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                    static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      text.data(), n, nullptr, nullptr);
  return text;
}

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}
