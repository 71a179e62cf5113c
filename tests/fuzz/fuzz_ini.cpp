// INFO texts as the agent downloads them, read with the profile reader's
// rules. Input: the text, then a section, a key and a default (cut at
// "\0\0").
#include "fuzz/fuzz_common.h"
#include "support/IniText.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto p = fuzz::Parts(data, size, 4);
  const std::string &section = p[1], &key = p[2], &def = p[3];
  const TIniText ini(p[0]);
  const std::string value = ini.Read(section, key, def);
  // Anything but def is what a 32769-byte buffer holds: no NUL, no more.
  if (value != def) FUZZ_CHECK(value.size() <= 32768 && value.find('\0') == std::string::npos);
  // Names in any ASCII letter case, with the reader's blanks around them.
  FUZZ_CHECK(ini.Read(Upper(section), Upper(key), def) == value);
  if (!section.empty() && section.size() < 30000)
    FUZZ_CHECK(ini.Read("\t " + section + "\x1a", key, def) == value);
  // A value found does not depend on the default (which it may equal).
  const std::string one = ini.Read(section, key, "\x01"), two = ini.Read(section, key, "\x02");
  FUZZ_CHECK(two == one || (one == "\x01" && two == "\x02"));
  return 0;
}
