// TIniText against the system's profile reader: each text is written to a
// file and every question asked of both, ReadIniString and TIniText.
#include "support/Files.h"
#include "support/Ini.h"
#include "support/IniText.h"
#include "support/VDebug.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

using Query = std::pair<std::string, std::string>;

// What the agent reads from its INFO file.
const std::vector<Query>& AgentKeys() {
  // Built on the first call by an immediately invoked lambda and kept for the process: 19 NewSetup
  // keys, one General key and six AutoInform keys, 26 queries in all.
  static const std::vector<Query> keys = [] {
    std::vector<Query> k;
    for (const char* key :
         {"DownloadURL_UPDATE", "NameOfUpdateFile", "SizeOfUpdateFile",
          "RequestConfirmationBeforeDownload", "RequestConfirmationBeforeDownloadForce",
          "RequestConfirmationBeforeInstall", "RequestConfirmationBeforeInstallForce",
          "BackgroundUpdate", "ShutDownMethod", "RestartProcess", "InformFinish", "RunningProcess",
          "ProgramName", "VersionNew", "Stamp", "ValidVersions", "RemoveStartUpShortcut",
          "RemoveCheckForNewUpdateShortcut", "SignatureOfUpdateFile"})
      k.emplace_back("NewSetup", key);
    k.emplace_back("General", "AutoInform");
    for (const char* key : {"DownloadURL_INFORM", "SignatureOfInformFile", "NameOfInformFile",
                            "SizeOfInformFile", "AutoInformW", "AutoInformH"})
      k.emplace_back("AutoInform", key);
    return k;
  }();
  return keys;
}

// The agent's defaults, and two the reader changes.
const char* const kDefaults[] = {"", "0", "d  ", "\"q\""};

// Discards every trace write; installed for the whole fixture so the many reads below produce no
// trace.
void IgnoreTrace(const char*, size_t) {}

class IniEquivalence : public ::testing::Test {
protected:
  void SetUp() override { SetDebugSink(&IgnoreTrace); }
  void TearDown() override { ResetDebugSink(); }

  // Returns the number of answers that differ (each one is reported).
  int Compare(const std::string& name, const std::string& bytes, const std::vector<Query>& extra) {
    // A new file each time: the reader caches files by name.
    static int counter = 0;
    // The path joins the temp directory, the process id and a counter that grows on every call, so
    // no two comparisons in one process, and no two processes running at once, share a file.
    const std::string path = TempDir(true) + "velkor_iniq_" +
                             std::to_string(GetCurrentProcessId()) + "_" +
                             std::to_string(++counter) + ".ini";
    // Written as raw bytes; a failed write is reported, but the comparison still runs.
    EXPECT_TRUE(WriteStringToFile(path, bytes, 0, false)) << path;
    // The parser under test reads the same bytes from memory rather than from the file.
    const TIniText ini(bytes);
    // Every row asks the agent's keys first, then its own extra queries.
    std::vector<Query> queries = AgentKeys();
    queries.insert(queries.end(), extra.begin(), extra.end());
    int differ = 0;
    for (const Query& q : queries) {
      // Each query is repeated with every default, so a side that alters a default, or treats a
      // present key as absent, shows up as a difference.
      for (const char* def : kDefaults) {
        const std::string system = ReadIniString(path, q.first, q.second, def);
        const std::string ours = ini.Read(q.first, q.second, def);
        if (system == ours) continue;
        ++differ;
        // Values are cut to 80 characters in the message, but their full sizes are printed, so a
        // difference past the cut in a long value still shows as a size mismatch.
        ADD_FAILURE() << name << ": [" << q.first << "] " << q.second << " def \"" << def
                      << "\": system \"" << system.substr(0, 80) << "\" (" << system.size()
                      << "), ours \"" << ours.substr(0, 80) << "\" (" << ours.size() << ")";
      }
    }
    // The file is deleted even when answers differed; the count goes back to the caller, which may
    // stop on it.
    DeleteFileA(path.c_str());
    return differ;
  }
};

// Writes a byte order mark and then each unit as two bytes: FE FF and high byte first for
// big-endian, FF FE and low byte first otherwise. For example, the unit 0x1234 gives 34 12
// little-endian and 12 34 big-endian.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    // Units are split without looking at surrogates, so lone surrogates pass through unchanged,
    // which the lone-surrogate row relies on.
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST_F(IniEquivalence, Table) {
  // Has present keys, a quoted value, a value with blanks around it and an empty one; the
  // remaining agent keys are absent and must fall back to the default on both sides.
  const std::string info = "[General]\r\nAutoInform=1\r\n[NewSetup]\r\n"
                           "DownloadURL_UPDATE=http://127.0.0.1/upd\r\n"
                           "NameOfUpdateFile=Setup.exe\r\nSizeOfUpdateFile=123456\r\n"
                           "VersionNew=42\r\nStamp=1734000000\r\nValidVersions=|1|2|\r\n"
                           "ProgramName=\"Velkor Demo\"\r\nShutDownMethod= Issue a Message Box \r\n"
                           "RestartProcess=\r\n[AutoInform]\r\nNameOfInformFile=News.txt\r\n"
                           "AutoInformW=400\r\n";
  // Two runs of a exactly 32767 and 32768 bytes long, one byte apart, used in the long-value row.
  const std::string a32767(32767, 'a'), a32768(32768, 'a');
  // Each row names the case for the failure message, gives the file's bytes and adds queries
  // beyond the agent keys, reaching names only that row contains, such as blank section names or
  // keys starting with a comment mark.
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<Query> extra;
  };
  // The NUL-byte row uses the s suffix so the embedded NULs stay in the std::string, where a plain
  // literal would stop at the first one. The UTF-16 rows get one extra single byte appended, which
  // makes the file length odd, and the row without a byte order mark drops the first two bytes
  // with substr(2).
  const Row rows[] = {
      {"an INFO file", info, {}},
      {"empty", "", {{" ", "A"}}},
      {"CR only", "[NewSetup]\rVersionNew=1\rStamp=2", {}},
      {"LF only", "[NewSetup]\nVersionNew=1\nStamp=2\n", {}},
      {"mixed line ends", "\n\r[NewSetup]\n\r\r\nVersionNew=1\r\rStamp=2\n\r", {}},
      {"no last line end", "[NewSetup]\r\nVersionNew=7", {}},
      {"letter case", "[nEWsETUP]\r\nversionnew=5\r\n[general]\r\nAUTOINFORM=1\r\n", {}},
      {"non-ASCII letter case", "[S]\r\nK\xE9=1\r\nK\xC0=2\r\n", {{"s", "K\xC9"}, {"S", "k\xE0"}}},
      {"duplicate sections",
       "[NewSetup]\r\nVersionNew=1\r\n[General]\r\n[NEWSETUP]\r\nStamp=2\r\n",
       {}},
      {"duplicate keys", "[NewSetup]\r\nVersionNew=1\r\nversionnew=2\r\nStamp\r\nStamp=3\r\n", {}},
      {"blanks around names and values",
       "  [ NewSetup\t]  \r\n\tVersionNew \t=\t 5 \t\r\n\v\f\x1aStamp\x1a=\x1a 6\x1a\r\n"
       "\xA0ProgramName=x\r\nRunningProcess=\xA0y\xA0\r\n",
       {{" NewSetup ", " VersionNew "},
        {"\tNewSetup", "Stamp\t"},
        {"NewSetup", "\xA0ProgramName"}}},
      {"empty values", "[NewSetup]\r\nVersionNew=\r\nStamp= \r\nProgramName=\"\"\r\n", {}},
      {"quotes",
       "[S]\r\na=\"x\"\r\nb='y'\r\nc=\"z'\r\nd=\"\r\ne=''\r\nf= \" a \" "
       "\r\ng=\"a\"b\"\r\nh=x\"\r\n",
       {{"S", "a"},
        {"S", "b"},
        {"S", "c"},
        {"S", "d"},
        {"S", "e"},
        {"S", "f"},
        {"S", "g"},
        {"S", "h"}}},
      {"comment lines",
       "[NewSetup]\r\n;VersionNew=1\r\n#Stamp=2\r\n ;x\r\nVersionNew=3\r\n",
       {{"NewSetup", ";VersionNew"}, {"NewSetup", "#Stamp"}, {"NewSetup", ";x"}}},
      {"lines without =",
       "[NewSetup]\r\nVersionNew\r\nVersionNew=1\r\nStamp =\r\nx\r\n",
       {{"NewSetup", "x"}}},
      {"keys before any section",
       "A=0\r\nVersionNew=1\r\n[NewSetup]\r\nVersionNew=2\r\n",
       {{" ", "A"}, {"\t", "VersionNew"}}},
      {"empty section names",
       "[]\r\nA=1\r\n[ ]\r\nB=2\r\n[NewSetup]\r\nStamp=3\r\n",
       {{" ", "A"}, {" ", "B"}}},
      {"[ without ]",
       "[NewSetup]\r\nVersionNew=1\r\n[General\r\nAutoInform=1\r\n[T=5\r\n[U\r\n[U=6\r\n",
       {{"General", "AutoInform"},
        {"NewSetup", "AutoInform"},
        {"NewSetup", "[T"},
        {"NewSetup", "[U"}}},
      {"text after ]",
       "[NewSetup] ; x\r\nVersionNew=1\r\n[T]x] y\r\nA=2\r\n",
       {{"T", "A"}, {"T]x", "A"}}},
      {"empty key name", "[S]\r\n=v\r\n \t=w\r\nA=1\r\n", {{"S", " "}, {"S", "\t"}}},
      {"NUL bytes",
       "[NewSetup\0x]\r\nVersionNew\0=1\r\nStamp=2 \0 3\r\nProgramName=\"n\0\"\r\n\0A=4\r\n"
       "\0\r\n[S]\r\n\0\r\n=5\r\n"s,
       {{"NewSetup", " "}, {"NewSetup\0y"s, "Stamp"}, {"S", " "}}},
      {"a UTF-8 byte order mark",
       "\xEF\xBB\xBF[NewSetup]\r\nVersionNew=9\r\nProgramName=Caf\xC3\xA9 "
       "\xE2\x82\xAC\xC4\x80\xE4\xB8"
       "\xAD\xF0\x9F\x98\x80\r\nRunningProcess=<"
       "\x80\xC3\xE2\x41\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80"
       "\xE0\x80\xAF\xFF>\r\nK\xC3\xA9=1\r\nA\xE2\x80\xA8"
       "B=2\r\nStamp=\xF0\x9F\x98\r\nSizeOfUpdateFile=x\xE2\x41",
       {{"NewSetup", "K\xE9"}, {"NewSetup", "A"}}},
      {"a UTF-8 byte order mark after blanks", " \xEF\xBB\xBF[NewSetup]\r\nVersionNew=1\r\n", {}},
      {"half a UTF-8 byte order mark", "\xEF\xBB[NewSetup]\r\nVersionNew=1\r\n", {}},
      {"UTF-16 LE",
       Utf16(
           u"[NewSetup]\r\nVersionNew=3\r\nProgramName=\u00e9\u20ac\u0100\uff21\u4e2d\r\n"
           u"\u00c9=1\r\nStamp=\uff02x\uff02\r\n\uff3bGeneral]\r\nRunningProcess=\u3000y\u2000\r\n",
           false) +
           "7",
       {{"NewSetup", "\xC9"}}},
      {"UTF-16 BE",
       Utf16(u"[NewSetup]\r\nVersionNew=3\r\nStamp=\U0001F600\r\n", true) + "\xE9",
       {}},
      {"UTF-16 with lone surrogates",
       Utf16(u"[NewSetup]\r\nVersionNew=\xd800"
             u"1\r\nStamp=\xdc00\r\n",
             false),
       {}},
      {"UTF-16 without a byte order mark",
       Utf16(u"[NewSetup]\r\nVersionNew=3\r\n", false).substr(2),
       {}},
      {"ANSI bytes", "[NewSetup]\r\nProgramName=\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xFF\r\n", {}},
      {"long values",
       "[NewSetup]\r\nValidVersions=" + std::string(40000, 'a') + "\r\nProgramName=\"" + a32767 +
           "\"\r\nRunningProcess=\"" + a32768 + "\"\r\nDownloadURL_UPDATE=\"" + a32768 +
           "b\"\r\nSignatureOfUpdateFile='" + std::string(32766, 'a') + "'\r\nStamp=" + a32768 +
           " \r\n",
       {}},
      {"long names",
       "[NewSetup]\r\n" + std::string(32766, 'k') + "=1\r\n" + std::string(32767, 'k') + "=2\r\n",
       {{"NewSetup", std::string(32766, 'k')},
        {"NewSetup", std::string(32767, 'k')},
        {"NewSetup", " " + std::string(32766, 'k')}}},
  };
  // Every row runs even after an earlier one differed; each differing answer is its own failure.
  for (const Row& row : rows)
    Compare(row.name, row.bytes, row.extra);
}

// Texts put together from pieces that each rule turns on, in every encoding:
// what the table's rows do not combine.
TEST_F(IniEquivalence, GeneratedTexts) {
  // A fixed seed makes the 120 texts the same on every run, so a failing one can be found again by
  // its index.
  uint32_t seed = 20;
  // A linear congruential step in wrapping 32-bit arithmetic; the low 8 bits are dropped before
  // the remainder, giving 0 to n - 1, so n must be above zero. From seed 20 the first step gives
  // 595480765, shifted to 2326096, so next(12) makes the first text 4 lines long.
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // The empty string is listed twice, so a piece gets no blank one time in four; the last entry is
  // a NUL, kept by the s suffix.
  const std::vector<std::string> blanks = {"", "", " ", "\t", "\v", "\x1a", "\xA0", "\0"s};
  // Names include ones differing only in case, an empty one, and ones that start with [ or ;,
  // contain ], a blank or a NUL.
  const std::vector<std::string> names = {
      "NewSetup",    "newsetup", "General", "AutoInform", "VersionNew", "Stamp", "ProgramName",
      "AutoInformW", "",         "A B",     "[T",         "x]y",        ";c",    "K\0X"s};
  // Values mix matched and unmatched quotes, an embedded =, NULs, two high bytes, a section header
  // and blanks of byte 0x1a.
  const std::vector<std::string> values = {"1",
                                           "\"q\"",
                                           "'q'",
                                           "\"q'",
                                           "\"",
                                           "\"\"",
                                           " \"a b\" ",
                                           "a=b",
                                           "",
                                           "\0x"s,
                                           "\"x\0\""s,
                                           "\xE9\x80",
                                           "[S]",
                                           "\x1a"
                                           "1\x1a"};
  // The empty end lets two lines run together, so, for example, a value can end up in front of the
  // next line's name.
  const std::vector<std::string> ends = {"\r\n", "\n", "\r", "\n\r", ""};
  // Picks one element by index; every list here is non-empty, as next requires.
  auto pick = [&](const std::vector<std::string>& from) { return from[next(from.size())]; };
  std::vector<Query> extra;
  // Five sections by eight keys give 40 extra queries per text, asked on top of the agent keys.
  for (const char* s : {"NewSetup", " ", "AutoInform", "A B", "x]y"})
    for (const char* k : {"VersionNew", "Stamp", "AutoInformW", " ", "[T", ";c", "K", "A B"})
      extra.emplace_back(s, k);
  for (int i = 0; i < 120; ++i) {
    std::string text;
    // A text has 0 to 11 lines, so some texts are empty.
    for (uint32_t line = next(12); line > 0; --line) {
      // Kinds 0 to 2 make a section header, three in ten; 3 makes a bare name with no =; 4 to 9
      // make a key with a value.
      const uint32_t kind = next(10);
      if (kind < 3) {
        // One time in four the closing ] is left out, since next(4) is 0 for only one of its four
        // results.
        text += pick(blanks) + "[" + pick(blanks) + pick(names) + pick(blanks) +
                (next(4) ? "]" : "") + pick(blanks);
      } else {
        text += pick(blanks) + pick(names) + pick(blanks);
        if (kind > 3) text += "=" + pick(blanks) + pick(values) + pick(blanks);
      }
      text += pick(ends);
    }
    std::string bytes = text;
    // The four encodings are equally likely: 0 keeps the bytes, 1 adds the UTF-8 byte order mark,
    // and 2 and 3 widen each byte to one UTF-16 unit, little-endian and big-endian.
    const uint32_t encoding = next(4);
    if (encoding == 1) {
      bytes = "\xEF\xBB\xBF" + text;
    } else if (encoding >= 2) {
      std::u16string wide;
      // Each byte goes through unsigned char first, so bytes of 0x80 and above widen to units
      // 0x0080 to 0x00FF instead of being sign-extended.
      for (char c : text)
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
      bytes = Utf16(wide, encoding == 3);
    }
    // Generation stops at the first text that differs, so one failing rule reports a single text
    // rather than many.
    if (Compare("generated text " + std::to_string(i), bytes, extra) > 0) break;
  }
}

} // namespace
