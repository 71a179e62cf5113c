#include "support/Utils.h"

#include <windows.h>

std::string AnsiUpperCase(const std::string& text) {
  std::string out = text;
  if (!out.empty()) CharUpperBuffA(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

std::string LastErrorText() {
  const DWORD code = GetLastError();
  char buf[1024];
  DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buf, sizeof(buf), nullptr);
  // System messages end with ".\r\n"; callers append their own punctuation.
  while (len > 0 && (static_cast<unsigned char>(buf[len - 1]) <= ' ' || buf[len - 1] == '.'))
    --len;
  if (len == 0) return "Error Reading \"SysUtils.SysErrorMessage(GetLastError)\"";
  return std::string(buf, len);
}
