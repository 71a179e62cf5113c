/*
 * Tests how language text is chosen and read. LangIdToName maps language codes to upper-case
 * names, and SelectLanguageEntry picks one entry from a block built by EncodeLanguageBlock. The
 * LangLookup fixture feeds a fake system language through ResetLanguageCache. LangText and the
 * font getters then read keys from the chosen entry, which stays chosen until the cache is reset,
 * so tests that read a second block reset it first. The last test reaches the same data through a
 * TPackageInfo parsed from a built package.
 */
#include "package/PackageWriter.h"
#include "package/PackageInfo.h"
#include "ui/LangStrings.h"
#include "ui/SLangId.h"
#include "unit/package_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// As the row comments show, a code is found among table rows by its digits and the first row
// holding them wins. 0, 99 and negative codes find none and give the empty name.
TEST(LangIdToName, Table) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {9, "ENGLISH"},
      {26, "CROATIAN"},            // SERBIAN has 26 too but comes later
      {43, "DUTCH(STANDARD)"},     // no row of its own: hits "1043"
      {52, "CHINESE(SIMPLIFIED)"}, // hits "2052"
      {1, "ARABIC"},
      {5, "CZECH"}, // before "2052", which also holds "05"
      {54, "AFRIKAANS"},
      {1028, "CHINESE(TRADITIONAL)"},
      {3098, "SERBIAN(CYRILIC)"},
      {0, ""},
      {99, ""},
      {-9, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LangIdToName(c.code), c.name) << c.code;
}

// Each expected value is the locale's low ten bits, e.g. 0x041A & 0x3FF = 0x1A = 26. When those
// bits are zero the result is 9.
TEST(LangIdToName, PrimaryLanguageOfLocale) {
  EXPECT_EQ(PrimaryLanguageOf(0x0409), 9);
  EXPECT_EQ(PrimaryLanguageOf(0x041A), 26);
  EXPECT_EQ(PrimaryLanguageOf(0x0813), 19); // Dutch (Belgium): primary Dutch
  EXPECT_EQ(PrimaryLanguageOf(0), 9);
  EXPECT_EQ(PrimaryLanguageOf(0x20000), 9); // sort id only, no language
}

// Encodes entries, each a name with key-value pairs, into the block form the lookups read.
std::string Block(const std::vector<PackLanguage>& languages) {
  return EncodeLanguageBlock(languages);
}

// An entry comes back in encoded form. "*" means none was chosen: two entries that both miss the
// name give it, as does an empty block, while a lone entry is chosen whatever its name.
TEST(SelectLanguageEntry, ChoosesByNameOrTheOnlyEntry) {
  const std::string de = Block({{"Deutsch", {{"s1", "Entpacken"}}}});
  EXPECT_EQ(SelectLanguageEntry(de, "ENGLISH"), "\x01"
                                                "Deutsch\x01s1=Entpacken\x01");

  const std::string two = Block({{"Deutsch", {}}, {"Italiano", {}}});
  EXPECT_EQ(SelectLanguageEntry(two, "ENGLISH"), "*");
  EXPECT_EQ(SelectLanguageEntry(two, "italiano"), "\x01Italiano\x01");

  // Names compare trimmed and ignoring case.
  const std::string en = Block({{"Deutsch", {}}, {"  eNgLiSh ", {}}});
  EXPECT_EQ(SelectLanguageEntry(en, "ENGLISH"), "\x01  eNgLiSh \x01");

  EXPECT_EQ(SelectLanguageEntry("", "ENGLISH"), "*");
}

// The name is an entry's first item as a pipe list reads it: an entry that is
// no well-formed list has the empty name, and so has an empty item.
TEST(SelectLanguageEntry, NamesOfOddEntries) {
  // Each row pairs a hand-built block and a name with the exact entry expected back. In the last
  // row the entries are named Eng and X, so English matches neither.
  const struct {
    const char* block;
    const char* name;
    const char* entry;
  } cases[] = {
      {"\x02\x02\x02\x02\x01 English\x01\x02", "english", "\x01 English\x01"},
      {"\x02\x01"
       "English\x02\x01"
       "English\x01s=1\x01\x02",
       "English",
       "\x01"
       "English\x01s=1\x01"},
      {"\x02\x01"
       "Deutsch\x01\x02\x01  \x01s=1\x01\x02",
       " ", "\x01  \x01s=1\x01"},
      {"\x02x\x02\x01"
       "Deutsch\x01\x02",
       "", "x"},
      {"\x02\x01\x01\x02\x01"
       "Deutsch\x01\x02",
       "", "\x01\x01"},
      {"\x02\x01"
       "Eng\x01\x02\x01X\x01\x02",
       "English", "*"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SelectLanguageEntry(c.block, c.name), c.entry) << c.block;
}

// The fixture installs FakeSystemLanguage as the source of the system language, so a test steers
// the choice by assigning g_systemLanguage before its first lookup.
std::string g_systemLanguage = "ENGLISH";
std::string FakeSystemLanguage() {
  return g_systemLanguage;
}

class LangLookup : public ::testing::Test {
protected:
  // Resetting before every test keeps a choice made by an earlier test from leaking in.
  void SetUp() override {
    g_systemLanguage = "ENGLISH";
    ResetLanguageCache(&FakeSystemLanguage);
  }
  void TearDown() override { ResetLanguageCache(); }
};

TEST_F(LangLookup, OneEntryIsUsedWhateverItsName) {
  const std::string block = Block({{"Deutsch", {{"s1", "Dateien entpacken..."}}}});
  EXPECT_EQ(LangText(block, "s1", "Extracting Files..."), "Dateien entpacken...");
  EXPECT_EQ(LangText(block, "s0", "Velkor Installation Suite"), "Velkor Installation Suite");
}

// Two entries matching neither the system language nor English leave nothing chosen: texts take
// their defaults, and the font falls back to Tahoma at size 8.
TEST_F(LangLookup, NoEntryChosenGivesDefaults) {
  const std::string block = Block({{"Deutsch", {{"s1", "x"}}}, {"Italiano", {{"s1", "y"}}}});
  EXPECT_EQ(LangText(block, "s1", "Extracting Files..."), "Extracting Files...");
  EXPECT_EQ(SelectedLanguageEntry(), "*");
  EXPECT_EQ(LangFontName(block), "Tahoma");
  EXPECT_EQ(LangFontSize(block), 8);
}

// The system language is tried before English. GERMAN picks the German entry, while CROATIAN
// matches no entry, so English is taken.
TEST_F(LangLookup, SystemLanguageFirstThenEnglish) {
  const std::string block =
      Block({{"English", {{"s1", "Extracting"}}}, {"German", {{"s1", "Entpacken"}}}});
  g_systemLanguage = "GERMAN";
  EXPECT_EQ(LangText(block, "s1", ""), "Entpacken");

  // Without this reset the German choice made above would still be in force.
  ResetLanguageCache(&FakeSystemLanguage);
  g_systemLanguage = "CROATIAN";
  EXPECT_EQ(LangText(block, "s1", ""), "Extracting");
}

// Keys match whole names and ignore case, as BtnText finding btntext shows.
TEST_F(LangLookup, KeyRules) {
  const std::string block = Block({{"English",
                                    {{"btntext", "|&Ja|&Nein|"},
                                     {"s10", "Downloading"},
                                     {"s6", ""},
                                     {"s2  ", "padded key"},
                                     {"s3", "a =b"}}}});
  EXPECT_EQ(LangText(block, "BtnText", "default"), "|&Ja|&Nein|");
  // "s1" must not find the line of s10.
  EXPECT_EQ(LangText(block, "s1", "Extracting Files..."), "Extracting Files...");
  // Present but empty: the empty text, not the default.
  EXPECT_EQ(LangText(block, "s6", "<P>Continue with Setup?<P>"), "");
  // Blanks before "=" are dropped, in keys and values alike.
  EXPECT_EQ(LangText(block, "s2", ""), "padded key");
  EXPECT_EQ(LangText(block, "s3", ""), "a=b");
}

// Without a reset, the entry chosen from first stays chosen even though later holds a different
// entry.
TEST_F(LangLookup, ChoiceIsKeptForTheProcess) {
  const std::string first = Block({{"Deutsch", {{"s0", "Installation"}}}});
  EXPECT_EQ(LangText(first, "s0", "d"), "Installation");
  // A later package with its own block still reads the entry chosen first.
  const std::string later = Block({{"English", {{"s0", "Setup"}}}});
  EXPECT_EQ(LangText(later, "s0", "d"), "Installation");
}

// Charset and FontSize must be whole numbers. Text, a unit suffix or a value too large to fit
// gives 0 for Charset and 8 for FontSize, while an empty FontName stays empty rather than becoming
// Tahoma.
TEST_F(LangLookup, NumbersOfTheFont) {
  const std::string block =
      Block({{"English", {{"Charset", "178"}, {"FontSize", "10"}, {"FontName", "Arial"}}}});
  EXPECT_EQ(LangCharset(block), 178);
  EXPECT_EQ(LangFontSize(block), 10);
  EXPECT_EQ(LangFontName(block), "Arial");

  ResetLanguageCache(&FakeSystemLanguage);
  const std::string bad =
      Block({{"English", {{"Charset", "Arabic"}, {"FontSize", "8pt"}, {"FontName", ""}}}});
  EXPECT_EQ(LangCharset(bad), 0);
  EXPECT_EQ(LangFontSize(bad), 8);
  EXPECT_EQ(LangFontName(bad), "");

  ResetLanguageCache(&FakeSystemLanguage);
  const std::string huge = Block({{"English", {{"FontSize", "99999999999"}}}});
  EXPECT_EQ(LangFontSize(huge), 8);
}

// fixtures::Build writes input as package bytes, MemReadFile serves them and TPackageInfo parses
// them. The Get functions read the language block from that descriptor: Charset comes back as 177
// while FontSize and FontName fall back to 8 and Tahoma.
TEST_F(LangLookup, ThroughThePackageDescriptor) {
  PackageInput input;
  input.languages = {{"English", {{"s0", "Acme Setup"}, {"Charset", "177"}}}};
  input.files = {fixtures::MemFile("Engine.exe", "engine")};
  input.files[0].launch = true;
  MemReadFile f(fixtures::Build(input));
  const TPackageInfo info(f);
  EXPECT_EQ(GetLangText(info, "s0", "Velkor Installation Suite"), "Acme Setup");
  EXPECT_EQ(GetLangCharset(info), 177);
  EXPECT_EQ(GetLangFontSize(info), 8);
  EXPECT_EQ(GetLangFontName(info), "Tahoma");

  // No package at all: every text is its default.
  ResetLanguageCache(&FakeSystemLanguage);
  // A default-built TPackageInfo carries no language block, so nothing is chosen and the default
  // text is returned.
  const TPackageInfo none;
  EXPECT_EQ(GetLangText(none, "s0", "Velkor Installation Suite"), "Velkor Installation Suite");
  EXPECT_EQ(SelectedLanguageEntry(), "*");
}

} // namespace
