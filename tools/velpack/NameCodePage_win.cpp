#include "tools/velpack/NameCodePage.h"

#include "tools/velpack/Paths.h"

#include <windows.h>

#include <climits>

namespace {

std::wstring ToUnits(const std::string& text, UINT codePage) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  std::wstring units(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, units.data(), n);
  return units;
}

// Units in a code page; false when one has no exact place there.
bool FromUnits(const std::wstring& units, UINT codePage, std::string& out) {
  if (units.empty()) return false;
  const int size = static_cast<int>(units.size());
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units.data(), size, nullptr, 0,
                                    nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units.data(), size, bytes.data(), n, nullptr,
                      &usedDefault);
  // Back again: what a code page without a default character never flags.
  if (usedDefault || ToUnits(bytes, codePage) != units) return false;
  out = std::move(bytes);
  return true;
}

} // namespace

bool NameToCodePage(const std::string& name, uint16_t codePage, std::string& bytes) {
  return IsNameCodePage(codePage) && FromUnits(ToUnits(name, CP_ACP), codePage, bytes);
}

bool NameFromCodePage(const std::string& bytes, uint16_t codePage, std::string& text) {
  if (IsNameCodePage(codePage) && FromUnits(ToUnits(bytes, codePage), CP_ACP, text)) return true;
  text = bytes;
  return false;
}

std::filesystem::path NameToPath(const std::string& bytes, uint16_t codePage) {
  // Straight to UTF-16: a name the system's own code page lacks still gets
  // its characters.
  const std::wstring units = IsNameCodePage(codePage) ? ToUnits(bytes, codePage) : std::wstring();
  return units.empty() ? ToPath(bytes) : std::filesystem::path(units);
}
