// The profile reader's rules as TIniText keeps them; the Windows tests prove
// each rule against the system's reader (IniEquivalence).
#include "support/IniText.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// One lookup: rule names the case in failure output, text is the whole profile, and want is what
// Read must return for section, key and the default def.
struct Case {
  const char* rule;
  std::string text;
  std::string section;
  std::string key;
  std::string def;
  std::string want;
};

// A fresh TIniText is built for every case, so no parsed state carries from one case into the
// next.
void Check(const Case& c) {
  EXPECT_EQ(TIniText(c.text).Read(c.section, c.key, c.def), c.want)
      << c.rule << ": [" << c.section << "] " << c.key;
}

TEST(IniText, Lookup) {
  // dup repeats key A inside [S] and adds a later [s] holding A=3 and B=4. A ignores case and B
  // shows that the later same-named section is never searched.
  const std::string dup = "[S]\r\nA=1\r\nA=2\r\n[T]\r\nX=1\r\n[s]\r\nA=3\r\nB=4\r\n";
  // Trimming can leave a query name empty. The query " " reaches keys placed before any section
  // and the key with an empty name, while a name that is empty as given returns def.
  const Case cases[] = {
      {"plain", "[S]\r\nA=1\r\n", "S", "A", "d", "1"},
      {"ASCII letters in any case", "[sEc]\r\nkEy=1\r\n", "SEC", "KEY", "d", "1"},
      {"other letters as they are", "[S]\r\nK\xE9=1\r\n", "S", "K\xC9", "d", "d"},
      {"first key wins", dup, "S", "A", "d", "1"},
      {"first section only, not merged", dup, "S", "B", "d", "d"},
      {"missing section", dup, "U", "A", "d", "d"},
      {"blanks of the reader",
       "[\t S \v]\r\n\f\x1a"
       "A \t= \x1a v w \f\r\n",
       "S", "A", "", "v w"},
      {"U+00A0 is no blank",
       "[S]\r\n\xA0"
       "A=1\r\n",
       "S", "A", "d", "d"},
      {"query names trimmed", "[S]\r\nA=1\r\n", " S\t",
       "\x1a"
       "A ",
       "d", "1"},
      {"value keeps its inner =", "[S]\r\nA==b=c\r\n", "S", "A", "d", "=b=c"},
      {"empty value gives def", "[S]\r\nA=\r\n", "S", "A", "d", "d"},
      {"key without = reads as missing", "[S]\r\nA\r\nA=1\r\n", "S", "A", "d", "d"},
      {"; starts no comment", "[S]\r\n;A=1\r\n", "S", ";A", "d", "1"},
      {"# neither", "[S]\r\n#A=1\r\n", "S", "#A", "d", "1"},
      {"keys before any section", "A=0\r\n[S]\r\nA=1\r\n", " ", "A", "d", "0"},
      {"[] is unreachable", "[]\r\nA=1\r\n", " ", "A", "d", "d"},
      {"[ without ] is a key", "[S]\r\n[T=5\r\nA=1\r\n", "S", "[T", "d", "5"},
      {"...and no section", "[S]\r\n[T\r\nA=1\r\n", "S", "A", "d", "1"},
      {"the last ] closes", "[T]x] junk\r\nA=1\r\n", "T]x", "A", "d", "1"},
      {"CR only", "[S]\rA=1\rB=2", "S", "B", "d", "2"},
      {"LF only, no last line end", "[S]\nA=1\nB=2", "S", "B", "d", "2"},
      {"mixed line ends", "[S]\n\r\r\nA=1\n\rB=2\r\n", "S", "B", "d", "2"},
      {"empty names are not asked", "[S]\r\n=1\r\n", "S", "", "d", "d"},
      {"blank key name finds the empty key", "[S]\r\n=1\r\n", "S", " ", "d", "1"},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST(IniText, QuotesAndDefaults) {
  // Keys a to h each try one quote shape. As the rows expect, one pair of like quotes goes only
  // when it opens and closes the trimmed value and the value is longer than one character.
  const std::string text = "[S]\r\na=\"x\"\r\nb='y'\r\nc=\"z'\r\nd=\"\r\ne=\"\"\r\n"
                           "f= \" a \" \r\ng=\"a\"b\"\r\nh=x\"\r\n";
  // Every row shares the one text, so rows differ only in the key asked for and the default
  // passed.
  const Case cases[] = {
      {"double quotes", text, "S", "a", "d", "x"},
      {"single quotes", text, "S", "b", "d", "y"},
      {"unlike quotes stay", text, "S", "c", "d", "\"z'"},
      {"a lone quote stays", text, "S", "d", "d", "\""},
      {"empty quotes give def", text, "S", "e", "d", "d"},
      {"blanks inside quotes stay", text, "S", "f", "d", " a "},
      {"inner quote stays", text, "S", "g", "d", "a\"b"},
      {"closing quote only", text, "S", "h", "d", "x\""},
      // The reader's default: trailing blanks go (not the first character),
      // quotes go; an empty value gives def untouched.
      {"def loses trailing blanks", text, "S", "none", "x  ", "x"},
      {"def keeps its first character", text, "S", "none", "   ", " "},
      {"def keeps tabs", text, "S", "none", "x\t", "x\t"},
      {"def in quotes", text, "S", "none", "\"q\"", "q"},
      {"empty value: def as given", text, "S", "e", "x  ", "x  "},
      {"no value: def as the reader gives it", "[S]\r\nA\r\n", "S", "A", "x  ", "x"},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST(IniText, NulBytesEndNamesAndValues) {
  // The s suffix makes a std::string of the whole literal, so its NUL bytes reach TIniText instead
  // of ending the text at the first one.
  const std::string text = "[S\0x]\r\nA\0=1\r\nB=1 \0 2\r\nC=\"1\0\"\r\n\0D=3\r\nE=5\r\n"s;
  // A NUL cuts a name or value where it stands: [S\0x] is section S and A\0 is key A, so both are
  // found by their short names.
  const Case cases[] = {
      {"section name", text, "S", "E", "d", "5"},
      {"key name", text, "S", "A", "d", "1"},
      {"value, trimmed before the cut", text, "S", "B", "d", "1 "},
      {"quotes are looked for before the cut", text, "S", "C", "d", "\"1"},
      {"a key starting with NUL is the empty key", text, "S", " ", "d", "3"},
      {"a query name is cut too", text, "S\0zz"s, "E", "d", "5"},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST(IniText, ByteOrderMarks) {
  // The leading three-byte mark makes the text read as UTF-8 and then converted to the single-byte
  // code page. D's value ends the text in the middle of a sequence.
  const std::string utf8 =
      "\xEF\xBB\xBF[S]\r\nA=\xC3\xA9\xE2\x82\xAC\xC4\x80\xE4\xB8\xAD\r\n"
      "B=<\xE9\xED\xA0\x80\xF4\x90\x80\x80>\r\nK\xC3\xA9=1\r\nC=\xF0\x9F\x98\x80"
      "\r\nD=\xE2\x41";
  // wide is encoded by hand below: little-endian and big-endian, each behind its two-byte mark,
  // and bare without a mark.
  const std::u16string wide =
      u"[S]\r\nA=\u00e9\u20ac\u0100\uff21\r\n\u00c9=2\r\nB=\uff02z\uff02\r\n";
  std::string le = "\xFF\xFE", be = "\xFE\xFF", bare;
  for (char16_t c : wide) {
    // Low byte first for le, high byte first for be; each char16_t becomes exactly two chars.
    le += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    be += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  }
  // Dropping the first two bytes removes only the mark, leaving the same little-endian bytes.
  bare = le.substr(2);
  const Case cases[] = {
      {"UTF-8 in code page 1252, best fit or ?", utf8, "S", "A", "d", "\xE9\x80\x41?"},
      {"bad UTF-8 sequences", utf8, "S", "B", "d", "<" + std::string(6, '?') + ">"},
      {"UTF-8 names", utf8, "S", "K\xE9", "d", "1"},
      {"a code point beyond U+FFFF is two units", utf8, "S", "C", "d", "??"},
      {"a sequence cut by the end", utf8, "S", "D", "d", "?"},
      {"UTF-16 LE", le, "S", "A", "d",
       "\xE9\x80"
       "AA"},
      {"UTF-16 BE", be, "S", "A", "d",
       "\xE9\x80"
       "AA"},
      {"UTF-16 names", le, "S", "\xC9", "d", "2"},
      // Quotes are looked for before the conversion: U+FF02 becomes '"'.
      {"quotes of UTF-16", le, "S", "B", "d", "\"z\""},
      {"UTF-16 without its mark is not guessed", bare, "S", "A", "d", "d"},
      {"half a mark is text", "\xEF\xBB[S]\r\nA=1\r\n", "S", "A", "d", "d"},
      {"ANSI bytes as they are", "[S]\r\nA=\x80\x81\x9D\xFF\r\n", "S", "A", "d",
       "\x80\x81\x9D\xFF"},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST(IniText, LongValuesAndNames) {
  const std::string a32767(32767, 'a'), a32768(32768, 'a');
  // A holds 40000 letters then a b; B, C and D are quoted runs of 32767, 32768 and 40000 letters;
  // two keys have names of 32766 and 32767 letters.
  const std::string text = "[S]\r\nA=" + std::string(40000, 'a') + "b\r\nB=\"" + a32767 +
                           "\"\r\nC=\"" + a32768 + "\"\r\nD=\"" + std::string(40000, 'a') +
                           "\"\r\n" + std::string(32766, 'k') + "=1\r\n" + a32767 + "=2\r\n";
  const TIniText ini(text);
  // The read stops after 32768 letters, so the trailing b never shows.
  EXPECT_EQ(ini.Read("S", "A", ""), a32768);
  EXPECT_EQ(ini.Read("S", "B", ""), a32767);
  // Quoted and one unit too long for the buffer: Wine drops a last "a" in
  // place of the quote it cut off.
  EXPECT_EQ(ini.Read("S", "C", ""), a32767);
  // D, quoted and far past the limit, comes back as 32768 letters with neither quote.
  EXPECT_EQ(ini.Read("S", "D", ""), a32768);
  // Names compare without case even at this length: 32766 upper-case letters find the lower-case
  // key.
  EXPECT_EQ(ini.Read("S", std::string(32766, 'K'), "d"), "1");
  EXPECT_EQ(ini.Read("S", a32767, "d"), "d") << "a name this long is not converted";
  // The leading blank makes the query 32767 characters before trimming, so it misses just like the
  // 32767-letter name above.
  EXPECT_EQ(ini.Read("S", " " + std::string(32766, 'k'), "d"), "d") << "blanks count";
}

TEST(IniText, ManyLinesReadInLinearTime) {
  // Every line without "=" or NUL: a search past the line end made this
  // quadratic.
  std::string text = "[S]\n";
  // Each of these lines is a key without =, which reads as missing, so key5 must give def.
  for (int i = 0; i < 100000; ++i)
    text += "key" + std::to_string(i) + "\n";
  text += "last=1\n";
  const TIniText ini(text);
  EXPECT_EQ(ini.Read("S", "last", "d"), "1");
  EXPECT_EQ(ini.Read("S", "key5", "d"), "d");
  // A default-built TIniText holds no text and gives def for any query.
  EXPECT_EQ(TIniText().Read("S", "A", "d"), "d");
}

} // namespace
