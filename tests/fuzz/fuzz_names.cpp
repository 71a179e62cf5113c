// File names in a package's code page, as inspect and extract decode them,
// and the choice of a path's ANSI form. Input: a code page selector byte,
// then the stored name bytes.
#include "fuzz/fuzz_common.h"
#include "support/AnsiPath.h"
#include "support/AnsiText.h"
#include "tools/velpack/NameCodePage.h"

#include <cstdlib>

namespace {

std::u16string HalfShort(const std::u16string& path) {
  return path.substr(0, path.size() / 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const uint16_t pages[] = {1250, 1251, 1252, 1253, 1254, 932, 936, 949, 950, 0, 65001};
  const uint16_t page = pages[data[0] % std::size(pages)];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string text;
  // Whatever decodes is written back into the same code page.
  if (NameFromCodePage(bytes, page, text)) {
    std::string again;
    if (!NameToCodePage(text, page, again)) std::abort();
  } else if (text != bytes) {
    std::abort(); // undecodable names are shown as stored
  }
  (void)NameToCodePage(bytes, page, text);

  // The bytes as UTF-16 units: the chosen ANSI form converts back exactly.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  const std::string ansi = ReachableAnsiPath(units, &HalfShort);
  if (!ansi.empty() && ExactAnsi(AnsiToUnits(ansi)) != ansi) std::abort();
  (void)UnreachableFolderText(units, TUnreachable::ProgramFolder);
  return 0;
}
