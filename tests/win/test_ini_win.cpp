/*
 * Checks the file-backed INI read and write helpers against a fresh temporary file for each test.
 * SetUp builds a path unique to the process and the test, removes any leftover file and routes
 * debug trace into g_trace, so a test can look for a traced message; TearDown resets the sink and
 * deletes the file. The tests pin down defaults for missing or empty values, refusal of empty
 * names, 64-bit integer parsing and values longer than 10240 bytes.
 */
#include "support/Files.h"
#include "support/Ini.h"
#include "support/VDebug.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

std::string g_trace;
void CaptureTrace(const char* data, size_t len) {
  g_trace.append(data, len);
}

class IniFile : public ::testing::Test {
protected:
  void SetUp() override {
    static int counter = 0;
    path_ = TempDir(true) + "velkor_ini_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(++counter) + ".ini";
    DeleteFileA(path_.c_str());
    // Runs before the capture starts, so whatever it emits stays out of g_trace.
    DebugWriteln();
    g_trace.clear();
    SetDebugSink(&CaptureTrace);
  }
  void TearDown() override {
    ResetDebugSink();
    DeleteFileA(path_.c_str());
  }
  std::string path_;
};

TEST_F(IniFile, MissingKeyAndEmptyValueReadAsDefault) {
  ASSERT_TRUE(WriteStringToFile(path_, "[S]\r\nEmpty=\r\nName=value\r\n", 0, false));
  EXPECT_EQ(ReadIniString(path_, "S", "Name", "def"), "value");
  // Section and key names match regardless of letter case.
  EXPECT_EQ(ReadIniString(path_, "s", "NAME", "def"), "value");
  // An empty value reads as the default, not as an empty string.
  EXPECT_EQ(ReadIniString(path_, "S", "Empty", "def"), "def");
  EXPECT_EQ(ReadIniString(path_, "S", "Missing", "def"), "def");
  EXPECT_EQ(ReadIniString(path_, "Other", "Name", "def"), "def");
  // A file that does not exist also yields the default.
  EXPECT_EQ(ReadIniString(path_ + ".none", "S", "Name", "def"), "def");
  EXPECT_EQ(ReadIniString(path_, "S", "Missing", ""), "");

  // Writing an empty value keeps the key, which still reads as the default.
  ASSERT_TRUE(WriteIniString(path_, "S", "Name", ""));
  EXPECT_EQ(ReadIniString(path_, "S", "Name", "def"), "def");
  EXPECT_NE(ReadFileToString(path_).find("Name="), std::string::npos);
}

TEST_F(IniFile, EmptyNamesLeaveTheFileAlone) {
  // An empty section, key or path gives the default on read and false on write, and no file is
  // created.
  EXPECT_EQ(ReadIniString(path_, "", "Key", "def"), "def");
  EXPECT_EQ(ReadIniString(path_, "S", "", "def"), "def");
  EXPECT_EQ(ReadIniString("", "S", "Key", "def"), "def");
  EXPECT_FALSE(WriteIniString(path_, "", "Key", "v"));
  EXPECT_FALSE(WriteIniString(path_, "S", "", "v"));
  EXPECT_FALSE(WriteIniString("", "S", "Key", "v"));
  EXPECT_FALSE(FileExistsA(path_)) << "nothing created";

  const std::string text = "[S]\r\nKey=1\r\n";
  ASSERT_TRUE(WriteStringToFile(path_, text, 0, false));
  // The size is taken before the failed writes, so the file can be shown untouched in both content
  // and size.
  const int64_t before = FileSizeByName(path_);
  EXPECT_FALSE(WriteIniString(path_, "S", "", "v"));
  EXPECT_FALSE(WriteIniInt(path_, "", "Key", 5));
  EXPECT_EQ(ReadFileToString(path_), text);
  EXPECT_EQ(FileSizeByName(path_), before);
}

TEST_F(IniFile, SixtyFourBitIntegers) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  ASSERT_TRUE(WriteIniInt(path_, "N", "Max", kMax));
  ASSERT_TRUE(WriteIniInt(path_, "N", "Min", kMin));
  ASSERT_TRUE(WriteIniInt(path_, "N", "Big", 5000000000));
  ASSERT_TRUE(WriteIniString(path_, "N", "Bad", "12x"));
  // One past the int64 maximum; like the trailing letter in 12x, it makes the read fall back to
  // 77.
  ASSERT_TRUE(WriteIniString(path_, "N", "Over", "9223372036854775808"));
  EXPECT_EQ(ReadIniInt(path_, "N", "Max", 1), kMax);
  EXPECT_EQ(ReadIniInt(path_, "N", "Min", 1), kMin);
  EXPECT_EQ(ReadIniInt(path_, "N", "Big", 1), 5000000000);
  // The integer is stored as plain decimal text.
  EXPECT_EQ(ReadIniString(path_, "N", "Big", ""), "5000000000");
  EXPECT_EQ(ReadIniInt(path_, "N", "Bad", 77), 77);
  EXPECT_EQ(ReadIniInt(path_, "N", "Over", 77), 77);
  // The default itself may need 64 bits.
  EXPECT_EQ(ReadIniInt(path_, "N", "Missing", -6000000000), -6000000000);
}

TEST_F(IniFile, LongValueIsReturnedAndTraced) {
  // 10240 bytes must read back whole with no SizeError trace; 12000 bytes must also read back
  // whole but trace its size.
  const std::string atLimit(10240, 'a');
  const std::string longer(12000, 'b');
  ASSERT_TRUE(WriteIniString(path_, "L", "AtLimit", atLimit));
  ASSERT_TRUE(WriteIniString(path_, "L", "Longer", longer));
  EXPECT_EQ(ReadIniString(path_, "L", "AtLimit", ""), atLimit);
  EXPECT_EQ(g_trace.find("SizeError"), std::string::npos);
  EXPECT_EQ(ReadIniString(path_, "L", "Longer", ""), longer);
  EXPECT_NE(g_trace.find("ReadIniString SizeError=12000\n"), std::string::npos) << g_trace;
}

} // namespace
