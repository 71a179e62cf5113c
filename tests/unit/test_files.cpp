#include "support/Files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lead bytes of a Shift-JIS code page, where the second byte of a character
// may be 0x5C, the backslash.
bool ShiftJisLead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A folder name whose last character ends in a 0x5C byte.
const std::string kDbcsName = "C:\\\x95\\";

struct PathCase {
  std::string in;
  bool add;
  std::string out;
};

TEST(FilesPaths, SetTrailingBackslash) {
  const PathCase cases[] = {
      {"C:\\", false, "C:"},           {"C:", true, "C:\\"},
      {"C:\\a\\", false, "C:\\a"},     {"C:\\a", true, "C:\\a\\"},
      {"C:\\a\\", true, "C:\\a\\"},    {"\\", false, "\\"},
      {"a\\", false, "a\\"},           {"", true, "\\"},
      {"C:\\a\\\\", false, "C:\\a\\"}, {"\\\\srv\\", false, "\\\\srv"},
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(SetTrailingBackslash(c.in, c.add, ShiftJisLead), c.out) << c.in << " " << c.add;
}

TEST(FilesPaths, TrailingBackslashOfDoubleByteCharacterStays) {
  EXPECT_TRUE(IsTrailByteAt(kDbcsName, kDbcsName.size() - 1, ShiftJisLead));
  EXPECT_EQ(SetTrailingBackslash(kDbcsName, false, ShiftJisLead), kDbcsName);
  EXPECT_EQ(SetTrailingBackslash(kDbcsName, true, ShiftJisLead), kDbcsName + "\\");
  EXPECT_EQ(SetTrailingBackslash(kDbcsName + "\\", false, ShiftJisLead), kDbcsName);
  // Two lead bytes in a row: the second is the first one's trail byte.
  EXPECT_FALSE(IsTrailByteAt("\x95\x95\\", 2, ShiftJisLead));
  EXPECT_EQ(SetTrailingBackslash("C:\\\x95\x95\\", false, ShiftJisLead), "C:\\\x95\x95");
}

TEST(FilesPaths, FileNameWithoutExt) {
  EXPECT_EQ(FileNameWithoutExt("C:\\a\\setup.tar.gz", false), "setup.tar");
  EXPECT_EQ(FileNameWithoutExt("C:\\a\\setup.tar.gz", true), "setup");
  EXPECT_EQ(FileNameWithoutExt("C:\\a.dir\\setup", false), "setup");
  EXPECT_EQ(FileNameWithoutExt("C:\\a.dir\\setup", true), "setup");
  EXPECT_EQ(FileNameWithoutExt("x.exe", false), "x");
  EXPECT_EQ(FileNameWithoutExt("C:\\a\\.hidden", false), "");
}

TEST(FilesPaths, CollapseBackslashes) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\\\server\\share\\\\dir", "\\\\server\\share\\dir"},
      {"C:\\\\dir\\\\x", "C:\\dir\\x"},
      {"C:\\a\\\\\\\\b", "C:\\a\\b"},
      {"\\\\\\server\\x", "\\\\server\\x"},
      {"a\\\\", "a\\"},
      {"\\\\", "\\\\"},
      {"ab", "ab"},
      {"C:\\dir\\", "C:\\dir\\"},
      // A quoted UNC path keeps its pair, and so does one after an inner quote.
      {"\"\\\\srv\\share\\\\x\"", "\"\\\\srv\\share\\x\""},
      {"\"C:\\\\a\" \"\\\\srv\\x\"", "\"C:\\a\" \"\\\\srv\\x\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CollapseBackslashes(c.first, ShiftJisLead), c.second) << c.first;
}

TEST(FilesPaths, CollapseKeepsTrailByteBeforeBackslash) {
  // 0x95 0x5C is one character followed by a real backslash.
  const std::string path = "C:\\\x95\\\\x";
  EXPECT_EQ(CollapseBackslashes(path, ShiftJisLead), path);
  EXPECT_EQ(CollapseBackslashes("C:\\\x95\\\\\\x", ShiftJisLead), path);
  // Without the code page rule the same bytes are a pair.
  EXPECT_EQ(CollapseBackslashes(path, nullptr), "C:\\\x95\\x");
}

TEST(FilesPaths, DiskRootOf) {
  EXPECT_EQ(DiskRootOf("C:\\Temp\\Sub", false), "C:\\Temp");
  EXPECT_EQ(DiskRootOf("C:\\Temp\\Sub", true), "C:\\");
  EXPECT_EQ(DiskRootOf("c:/temp/sub/x", false), "c:\\temp");
  EXPECT_EQ(DiskRootOf("c:/temp", true), "C:\\");
  EXPECT_EQ(DiskRootOf("C:\\Temp", false), "C:\\Temp");
  EXPECT_EQ(DiskRootOf("C:\\", false), "C:\\");
  EXPECT_EQ(DiskRootOf("d:", false), "D:\\");
  EXPECT_EQ(DiskRootOf("", false), "");
}

TEST(FilesPaths, RootsAreNeverTrees) {
  for (const char* root : {"", "  ", "C:", "c:\\", "C:\\\\", "\\", "\\\\srv", "\\\\srv\\share",
                           "\\\\srv\\share\\", " D:\\ "})
    EXPECT_TRUE(IsRootOrEmptyPath(root)) << root;
  for (const char* folder : {"C:\\Temp", "C:\\Temp\\", "\\\\srv\\share\\dir", "\\Temp", "sub"})
    EXPECT_FALSE(IsRootOrEmptyPath(folder)) << folder;
}

TEST(FilesWrite, ChunkSize) {
  const std::pair<int64_t, int64_t> cases[] = {
      {3 * 1048576, 314572}, // a tenth, rounded down
      {5000, 1024},          {500, 500},    {0, 0},
      {10240, 1024},         {10250, 1025}, {20 * 1048576, 1048576},
      {10485770, 1048576},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WriteChunkSize(c.first), c.second) << c.first;
}

} // namespace
