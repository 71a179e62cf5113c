// The language lookup over a language block: the chosen entry and its keys.
// Input: block, then the system language name, then a key (cut at "\0\0").
#include "fuzz/fuzz_common.h"
#include "support/PipeList.h"
#include "ui/LangStrings.h"

namespace {
std::string gName;
std::string SystemName() {
  return gName;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::Parts(data, size, 3);
  const std::string& block = parts[0];
  gName = parts[1];
  const std::string entry = SelectLanguageEntry(block, gName);
  // The entry is one item of the block, or "*" for none.
  FUZZ_CHECK(entry == "*" || block.find(entry) != std::string::npos);
  ResetLanguageCache(SystemName);
  (void)LangText(block, parts[2], "def");
  (void)LangCharset(block);
  (void)LangFontSize(block);
  (void)LangFontName(block);
  FUZZ_CHECK(!SelectedLanguageEntry().empty());
  return 0;
}
