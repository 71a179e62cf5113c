/*
 * Converts through the system's ANSI code page. Each output buffer is sized for the largest result
 * and then trimmed to the count the system call returns.
 */
#include "support/AnsiText.h"

#include <windows.h>

#include <climits>

std::u16string AnsiToUnits(const std::string& text) {
  // Empty input, or input longer than an int can count, gives an empty result. An ANSI byte never
  // yields more than one UTF-16 unit, so n units are enough.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int n = static_cast<int>(text.size());
  std::u16string out(static_cast<size_t>(n), u'\0');
  const int got =
      MultiByteToWideChar(CP_ACP, 0, text.data(), n, reinterpret_cast<wchar_t*>(out.data()), n);
  // A failed conversion returns 0, which leaves the result empty.
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

std::string UnitsToAnsi(const std::u16string& units) {
  if (units.empty() || units.size() > INT_MAX / 2) return {};
  const auto* w = reinterpret_cast<const wchar_t*>(units.data());
  const int n = static_cast<int>(units.size());
  // A double-byte code page may need two bytes for a unit.
  std::string out(static_cast<size_t>(n) * 2, '\0');
  const int got = WideCharToMultiByte(CP_ACP, 0, w, n, out.data(), n * 2, nullptr, nullptr);
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}
