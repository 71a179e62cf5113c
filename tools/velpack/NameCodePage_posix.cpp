/*
 * Converts names between UTF-8 and the Windows code pages with iconv, which knows each page as
 * "CP" plus its number. Going into a code page fails when any character has no exact place. Going
 * out falls back to the raw bytes, so NameToPath always yields some path.
 */
#include "tools/velpack/NameCodePage.h"

#include <iconv.h>

#include <cerrno>

namespace {

// One whole conversion; false on any byte or character without a place.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Four output bytes per input byte plus slack leaves room in either direction, so a single iconv
  // call can finish.
  std::string result(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = result.data();
  size_t dstLeft = result.size();
  // glibc counts characters it replaced: the return value must be 0.
  const size_t n = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  bool ok = n == 0 && srcLeft == 0;
  // The flush call writes any shift-state ending, and it must also succeed.
  if (ok) ok = iconv(cd, nullptr, nullptr, &dst, &dstLeft) == 0;
  iconv_close(cd);
  if (!ok) return false;
  result.resize(result.size() - dstLeft);
  out = std::move(result);
  return true;
}

std::string IconvName(uint16_t codePage) {
  return "CP" + std::to_string(codePage);
}

} // namespace

bool NameToCodePage(const std::string& name, uint16_t codePage, std::string& bytes) {
  return IsNameCodePage(codePage) && Convert(IconvName(codePage).c_str(), "UTF-8", name, bytes);
}

bool NameFromCodePage(const std::string& bytes, uint16_t codePage, std::string& text) {
  if (IsNameCodePage(codePage) && Convert("UTF-8", IconvName(codePage).c_str(), bytes, text))
    return true;
  text = bytes;
  return false;
}

std::filesystem::path NameToPath(const std::string& bytes, uint16_t codePage) {
  std::string text;
  // Whether the conversion succeeded is ignored: on failure text already holds the bytes
  // unchanged.
  NameFromCodePage(bytes, codePage, text);
  return std::filesystem::path(text);
}
