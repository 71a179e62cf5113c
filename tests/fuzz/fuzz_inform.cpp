// INFORM files as the agent downloads them: plain or scrambled text.
#include "autoupdate/InformFile.h"
#include "fuzz/fuzz_common.h"
#include "package/TokenFilter.h"
#include "support/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TInformFile f = ReadInformText(text);
  FUZZ_CHECK(f.token.find('|') == std::string::npos);
  // The content is the tail of the plain text, whole.
  const std::string plain = ScrambleText(text, false);
  FUZZ_CHECK(f.content.size() <= plain.size());
  FUZZ_CHECK(plain.compare(plain.size() - f.content.size(), f.content.size(), f.content) == 0);
  (void)SameToken("tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl", f.token);
  return 0;
}
