/*
 * Checks the text and number helpers: replacing and finding text, trimming and quoting, number
 * parsing and formatting, size texts, small value helpers and the reversible text scrambling.
 * Positions from the find helpers are 1-based, with 0 for not found, and the parsers return the
 * caller's default for text they reject.
 */
#include "support/Utils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

TEST(UtilsReplace, ReplacesLeftToRightWithoutRescanning) {
  struct Case {
    std::string text, oldText, newText, expected;
  } cases[] = {
      {"aaa", "aa", "b", "ba"}, {"abc", "b", "bb", "abbc"}, {"abab", "ab", "", ""},
      {"abc", "", "x", "abc"},  {"", "a", "x", ""},         {"abc", "z", "x", "abc"},
  };
  // Replacement scans left to right and never looks again at inserted text. 'aaa' with 'aa'
  // becomes 'ba', and replacing 'b' with 'bb' does not loop. An empty search text changes nothing.
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceText(c.text, c.oldText, c.newText), c.expected) << c.text;

  EXPECT_EQ(ReplaceTextCI("Path <InstallDir>\\x <installdir>", "<INSTALLDIR>", "C:\\P"),
            "Path C:\\P\\x C:\\P");
  EXPECT_EQ(ReplaceText("Ab", "ab", "x"), "Ab");
  // Beyond the first growth step of the result buffer.
  EXPECT_EQ(ReplaceText(std::string(1000, 'a'), "a", "bc"), [] {
    std::string s;
    for (int i = 0; i < 1000; ++i)
      s += "bc";
    return s;
  }());
}

TEST(UtilsFind, Positions) {
  // Start positions are 1-based: from 3, the second 'b' at 4 is found, while a start of 0 or past
  // the end finds nothing. The last argument turns on case-insensitive search.
  EXPECT_EQ(FindText("b", "abcb", 1, false), 2);
  EXPECT_EQ(FindText("b", "abcb", 3, false), 4);
  EXPECT_EQ(FindText("b", "abcb", 5, false), 0);
  EXPECT_EQ(FindText("b", "abcb", 0, false), 0);
  EXPECT_EQ(FindText("", "abcb", 1, false), 0);
  EXPECT_EQ(FindText("b", "", 1, false), 0);
  EXPECT_EQ(FindText("CB", "abcb", 1, false), 0);
  EXPECT_EQ(FindText("CB", "abcb", 1, true), 3);
  EXPECT_EQ(PosCI("ID=", "/th_id=_5"), 5);
  EXPECT_EQ(PosCI("x", "abc"), 0);
  EXPECT_EQ(LastPos("ab", "abxab"), 4);
  EXPECT_EQ(LastPos("q", "abxab"), 0);
  EXPECT_EQ(LastPos("", "ab"), 0);
}

TEST(UtilsFind, StartAndEnd) {
  EXPECT_EQ(EndsWithCI(".EXE", "setup.exe"), 1);
  EXPECT_NE(EndsWithCI(".exe", "a.exe.txt"), 1);
  EXPECT_EQ(EndsWithCI(".exe", "a.txt"), 0);
  EXPECT_TRUE(StartsWith("X_", "X_agent.exe", false));
  EXPECT_FALSE(StartsWith("x_", "X_agent.exe", false));
  EXPECT_TRUE(StartsWith("x_", "X_agent.exe", true));
  EXPECT_FALSE(StartsWith("X_agent.exe!", "X_agent.exe", true));
  EXPECT_TRUE(EndsWith(".ini", "a.ini", false));
  EXPECT_FALSE(EndsWith(".INI", "a.ini", false));
  EXPECT_TRUE(EndsWith(".INI", "a.ini", true));
  EXPECT_FALSE(EndsWith("xa.ini", "a.ini", true));
  EXPECT_TRUE(SameTextTrimmed("  Yes ", "yES"));
  EXPECT_FALSE(SameTextTrimmed("Yes", "Ye s"));
}

TEST(UtilsFind, BeforeAndAfter) {
  EXPECT_EQ(TextBefore("12:34:56", ":", "d"), "12");
  EXPECT_EQ(TextAfter("12:34:56", ":", "d"), "34:56");
  EXPECT_EQ(TextBefore("1234", ":", "d"), "d");
  EXPECT_EQ(TextAfter("1234", ":", "d"), "d");
  // The search is case-sensitive, so the upper-case 'X' is passed over and only 'c' follows the
  // lower-case one.
  EXPECT_EQ(TextAfter("aXbxc", "x", "d"), "c");
  EXPECT_EQ(TextAfter("ab:", ":", "d"), "");
}

TEST(UtilsChars, StripWrapAndQuotes) {
  struct Case {
    std::string text;
    bool bothEnds;
    std::string expected;
  } cases[] = {
      {"\\", true, ""},     {"\\", false, ""},     {"\\\\a\\b\\\\", true, "a\\b"},
      {"\\a", true, "a"},   {"\\a", false, "\\a"}, {"\\a\\", false, "a"},
      {"\\\\\\", true, ""}, {"", true, ""},        {"ab", true, "ab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StripChar(c.text, '\\', c.bothEnds), c.expected) << c.text << c.bothEnds;

  // WrapChar leaves exactly one of the character at each end, trimming extras. TrimQuotes removes
  // outer blanks and every quote at the ends but none inside, and QuoteText trims before adding
  // one pair.
  EXPECT_EQ(WrapChar("\\\\dir", '\\'), "\\dir\\");
  EXPECT_EQ(WrapChar("", '|'), "||");
  EXPECT_EQ(ReplaceChar("a/b/c", '/', '\\'), "a\\b\\c");
  EXPECT_EQ(TrimQuotes("  \"\"C:\\My Apps\\s.exe\"  "), "C:\\My Apps\\s.exe");
  EXPECT_EQ(TrimQuotes("a\"b"), "a\"b");
  EXPECT_EQ(QuoteText(" \"C:\\x y\" "), "\"C:\\x y\"");
  EXPECT_EQ(QuoteText("C:\\x y"), "\"C:\\x y\"");
}

TEST(UtilsNumbers, PaddingAndThousands) {
  EXPECT_EQ(PadLeft("7", 3, ' '), "  7");
  EXPECT_EQ(PadLeft("1234", 3, ' '), "1234");
  EXPECT_EQ(PadLeft("x", 0, ' '), "x");
  EXPECT_EQ(ZeroPad("5", 2), "05");
  EXPECT_EQ(ZeroPad(2024, 2), "2024");
  EXPECT_EQ(ZeroPad(9, 4), "0009");

  struct Case {
    std::string in, out;
  } cases[] = {
      {"1234567", "1,234,567"},
      {"1234.5", "1,234.5"},
      {"123", "123"},
      {"1000", "1,000"},
      {"123456.789", "123,456.789"},
      {"", ""},
      {"-123456", "-123,456"},
      {"-123", "-123"},
      {"12.3456", "12.3456"},
  };
  // Only the digits before the decimal point are grouped, and a leading minus stays outside the
  // groups, so '-123' gains no comma.
  for (const auto& c : cases)
    EXPECT_EQ(InsertThousands(c.in), c.out) << c.in;
}

TEST(UtilsNumbers, SizeTexts) {
  struct Case {
    int64_t bytes;
    std::string kb, mb;
  } cases[] = {
      {0, "0.0", "0.0"},
      {1572864, "1,536.0", "1.5"},
      {1000000LL * 1048576, "1,024,000,000.0", "1,000,000.0"},
      {1023, "1.0", "0.0"},
      {51, "0.0", "0.0"},
      {52, "0.1", "0.0"},
      {INT64_MAX, "9,007,199,254,740,992.0", "8,796,093,022,208.0"},
  };
  // Sizes are shown with one decimal, rounded to the nearest tenth: 51 / 1024 = 0.0498 gives 0.0,
  // and 52 / 1024 = 0.0508 gives 0.1. INT64_MAX becomes 2^63 as a double, so the expected texts
  // are 2^53 in KB and 2^43 in MB.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatSizeKB(c.bytes), c.kb) << c.bytes;
    EXPECT_EQ(FormatSizeMB(c.bytes), c.mb) << c.bytes;
  }
}

TEST(UtilsNumbers, ParseAndFormatFloats) {
  struct Case {
    std::string text;
    double expected;
  } cases[] = {
      {"6,2", 6.2},
      {"6.2", 6.2},
      {"1,234.5", 1234.5},
      {" 7 ", 7.0},
      {"-0,5", -0.5},
      {"+3", 3.0},
      {"", -1.0},
      {"abc", -1.0},
      {"1.2x", -1.0},
      {"inf", -1.0},
      {"1.2.3", -1.0},
      {"1e3", 1000.0},
      {"2.5E-2", 0.025},
      {"1e", -1.0},
      {"1e999", -1.0},
      {".5", 0.5},
      {"-.", -1.0},
      {"0.000000000000000000000012345", 1.2345e-23},
      {"123456789012345678901234", 1.23456789012345678e23},
      {"0x10", -1.0},
      {"6.10", 6.1},
  };
  // A comma before a dot is a thousands separator, and a lone comma is the decimal point.
  // Exponents are allowed, while 'inf', hex, overflow, a second dot or trailing text give the
  // default.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ParseFloatDot(c.text, -1.0), c.expected) << c.text;

  // Rounding is half away from zero, and -0.2 prints without a minus sign. Large values print
  // every integer digit exactly, as 2^70 and the 309 digits of DBL_MAX show.
  EXPECT_EQ(FormatFloatFixed(2.5), "3");
  EXPECT_EQ(FormatFloatFixed(2.4), "2");
  EXPECT_EQ(FormatFloatFixed(-2.5), "-3");
  EXPECT_EQ(FormatFloatFixed(-0.2), "0");
  EXPECT_EQ(FormatFloatFixed(123456789.0), "123456789");
  EXPECT_EQ(FormatFloatFixed(1e20), "100000000000000000000");
  EXPECT_EQ(FormatFloatFixed(-std::ldexp(1.0, 70)), "-1180591620717411303424");
  EXPECT_EQ(FormatFloatFixed(4503599627370497.0), "4503599627370497");
  EXPECT_EQ(FormatFloatFixed(DBL_MAX).substr(0, 17), "17976931348623157");
  EXPECT_EQ(FormatFloatFixed(DBL_MAX).size(), 309u);

  const struct {
    double value;
    int decimals;
    const char* text;
  } fixed[] = {
      {38.14697265625, 1, "38.1"},
      {37.19329833984375, 1, "37.2"},
      {0, 3, "0.000"},
      {1.005, 2, "1.00"},
      {2.675, 2, "2.67"},
      {12.5, 0, "13"},
      {-0.004, 2, "0.00"},
      {-1.25, 1, "-1.3"},
      {0.0625, 3, "0.063"},
      {999.999, 2, "1000.00"},
      {1e15, 2, ""},
      {std::nan(""), 1, ""},
  };
  // Decimal halves that are not exact in binary round by the stored value: 1.005 and 2.675 are
  // held just below, giving 1.00 and 2.67. Exact halves such as 0.0625 and -1.25 round away from
  // zero, and 1e15 and NaN give an empty text.
  for (const auto& f : fixed)
    EXPECT_EQ(FixedText(f.value, f.decimals), f.text) << f.value;
}

TEST(UtilsNumbers, BooleansAndSmallHelpers) {
  EXPECT_EQ(BoolToText(true), "TRUE");
  EXPECT_EQ(BoolToText(false), "FALSE");
  EXPECT_EQ(BoolToDigit(true), '1');
  EXPECT_EQ(BoolToDigit(false), '0');
  EXPECT_EQ(Min(3, -4), -4);
  EXPECT_EQ(Max(3, -4), 3);
  EXPECT_EQ(Clamp(int64_t(10), int64_t(1), int64_t(11)), 10);
  // With a maximum below the minimum, the minimum wins.
  EXPECT_EQ(Clamp(int64_t(10), int64_t(1), int64_t(-5)), 1);
  EXPECT_EQ(Clamp(int64_t(10), int64_t(1), int64_t(5)), 5);
  EXPECT_DOUBLE_EQ(Clamp(1.0, 0.0, 1.5), 1.0);
  EXPECT_EQ(Choose(true, std::string("a"), std::string("b")), "a");
  EXPECT_EQ(Choose(false, int64_t(1), int64_t(2)), 2);

  for (int i = 0; i < 50; ++i) {
    // Both bounds are inclusive.
    int64_t v = StrToInt64Def(RandomIntText(5, 7), -1);
    EXPECT_GE(v, 5);
    EXPECT_LE(v, 7);
  }
  EXPECT_EQ(RandomIntText(4, 4), "4");
  EXPECT_EQ(StrToInt64Def(RandomIntText(9, 9), 0), 9);
}

TEST(UtilsText, CatJoinsItsParts) {
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(Cat({}), "");
  EXPECT_EQ(Cat({"", ""}), "");
  // An embedded NUL in a part is kept in the result.
  EXPECT_EQ(Cat({"x=", std::to_string(12), withNul, "!"}), std::string("x=12a\0b!", 8));
  const std::string longer(100, 'L'); // beyond the small-string buffer
  EXPECT_EQ(Cat({longer, "-", longer}), longer + "-" + longer);
}

TEST(UtilsNumbers, DecimalIntegers) {
  struct Case {
    std::string text;
    int64_t expected;
  } cases[] = {
      {"42", 42},
      {" -42 ", -42},
      {"+7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", -1},
      {"", -1},
      {"-", -1},
      {"1 2", -1},
      {"0x10", -1},
      {"12a", -1},
  };
  // The full int64 range is accepted with blanks around it. One past INT64_MAX, a lone sign, inner
  // blanks and hex all give the default.
  for (const auto& c : cases)
    EXPECT_EQ(StrToInt64Def(c.text, -1), c.expected) << c.text;
}

TEST(UtilsNumbers, Hexadecimal) {
  struct Case {
    std::string text;
    int64_t expected;
  } cases[] = {
      {"0x1f", 31},
      {"0X1F", 31},
      {"1f", 31},
      {"1G", -7},
      {"", 0},
      {"0x", 0},
      {" ff ", 255},
      {" 0X\t2a ", 42},
      {"0xg", -7},
      {"-1", -7},
      {"FFFFFFFFFFFFFFFF", -1},
      {"00000000000000000010", 16},
      {"10000000000000000", -7},
      {"7FFFFFFFFFFFFFFF", INT64_MAX},
  };
  // An optional 0x prefix and blanks, even between prefix and digits, are allowed, and empty or
  // prefix-only text gives 0, not the default. Sixteen significant digits wrap into int64, so all
  // F's give -1, while a seventeenth non-zero digit or a sign gives the default.
  for (const auto& c : cases)
    EXPECT_EQ(HexToInt(c.text, -7), c.expected) << c.text;
}

TEST(UtilsScramble, KnownFormAndRoundTrip) {
  // Key 'A' (65): position 1 is XORed with 66, position 2 with (2 - 65) mod 256.
  EXPECT_EQ(ScrambleText("Scrambled=01A#\xA3", false), "ab");
  // Text without the prefix passes through unchanged, and the prefix with a key but no payload
  // decodes to empty.
  EXPECT_EQ(ScrambleText("plain text", false), "plain text");
  EXPECT_EQ(ScrambleText("Scrambled=01", false), "Scrambled=01");
  EXPECT_EQ(ScrambleText("Scrambled=01A", false), "");
  // Encoding leaves text that already carries the prefix as it is.
  EXPECT_EQ(ScrambleText("Scrambled=01xyz", true), "Scrambled=01xyz");

  std::string longText;
  for (int i = 0; i < 700; ++i)
    longText += static_cast<char>(i * 7);
  for (const std::string& text : {std::string("a"), std::string("http://127.0.0.1/upd/"),
                                  std::string("\xFF\x01\x80 z"), longText}) {
    // An encoded text is the prefix, one key character from 33 to 122 and the payload. Decoding it
    // must give back the input, here including 700 bytes of spread values.
    const std::string s = ScrambleText(text, true);
    ASSERT_EQ(s.compare(0, 12, "Scrambled=01"), 0);
    ASSERT_GT(s.size(), 12u);
    const unsigned key = static_cast<unsigned char>(s[12]);
    EXPECT_GE(key, 33u);
    EXPECT_LE(key, 122u);
    EXPECT_EQ(ScrambleText(s, false), text);
  }
}

TEST(UtilsText, TrimAndUpperCase) {
  // Trimming removes tabs, CR and LF as well as blanks, and upper-casing keeps an embedded NUL.
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(AnsiUpperCase("setup_1.exe"), "SETUP_1.EXE");
  EXPECT_EQ(AnsiUpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
}

} // namespace
