/*
 * Windows versions of case folding and error text, both done through the Win32 API in the ANSI
 * code page.
 */
#include "support/Utils.h"

#include <windows.h>

std::string AnsiUpperCase(const std::string& text) {
  std::string out = text;
  // Converts the given length in place, so embedded NUL bytes do not end it early. Empty text
  // skips the call.
  if (!out.empty()) CharUpperBuffA(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

std::string SystemErrorText(uint32_t code, void* module) {
  char buf[1024];
  const DWORD from = FORMAT_MESSAGE_FROM_SYSTEM | (module ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  DWORD len = FormatMessageA(from | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0, buf,
                             sizeof(buf), nullptr);
  // System messages end with ".\r\n"; callers append their own punctuation.
  while (len > 0 && (static_cast<unsigned char>(buf[len - 1]) <= ' ' || buf[len - 1] == '.'))
    --len;
  return std::string(buf, len);
}

std::string LastErrorText() {
  const std::string text = SystemErrorText(GetLastError());
  // An empty message is replaced with a fixed text, so callers always get something to show.
  return text.empty() ? "Error Reading \"SysUtils.SysErrorMessage(GetLastError)\"" : text;
}
