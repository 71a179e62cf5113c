#include "support/Registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RegistryNames, RootFromName) {
  const std::pair<const char*, RegRoot> cases[] = {
      {"hkcu", RegRoot::CurrentUser},
      {"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine},
      {"hklm", RegRoot::LocalMachine},
      {"Hkey_Classes_Root", RegRoot::ClassesRoot},
      {"HKCR", RegRoot::ClassesRoot},
      {"HKU", RegRoot::Users},
      {"HKEY_USERS", RegRoot::Users},
      {"HKCC", RegRoot::CurrentConfig},
      {"HKEY_CURRENT_CONFIG", RegRoot::CurrentConfig},
      {"hkdd", RegRoot::DynData},
      {"HKEY_DYN_DATA", RegRoot::DynData},
      {"HKEY_PERFORMANCE_DATA", RegRoot::CurrentUser},
      {"HKLM ", RegRoot::CurrentUser},
      {"", RegRoot::CurrentUser},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RegRootFromName(c.first), c.second) << c.first;
}

TEST(RegistryNames, SplitRegPath) {
  struct Case {
    const char* path;
    RegRoot root;
    const char* subKey;
  };
  const Case cases[] = {
      {"HKLM", RegRoot::LocalMachine, ""},
      {"  HKLM\\SOFTWARE\\Microsoft  ", RegRoot::LocalMachine, "SOFTWARE\\Microsoft"},
      {"Software\\X", RegRoot::CurrentUser, "Software\\X"},
      {"HKXY\\Software", RegRoot::CurrentUser, "Software"},
      {"hkcr\\.txt", RegRoot::ClassesRoot, ".txt"},
      {"HKEY_USERS\\.DEFAULT\\Control Panel", RegRoot::Users, ".DEFAULT\\Control Panel"},
      {"HKEY_PERFORMANCE_DATA", RegRoot::CurrentUser, ""},
      {"", RegRoot::CurrentUser, ""},
      {"HKLM\\", RegRoot::LocalMachine, ""},
  };
  for (const Case& c : cases) {
    const RegPath p = SplitRegPath(c.path);
    EXPECT_EQ(p.root, c.root) << c.path;
    EXPECT_EQ(p.subKey, c.subKey) << c.path;
  }
}

TEST(RegistryValues, ConvertedByType) {
  using namespace std::string_literals;
  EXPECT_EQ(RegValueText(kRegDword, "\xFF\xFF\xFF\xFF"s), "4294967295");
  EXPECT_EQ(RegValueText(kRegDword, "\x01\x02\x00\x00"s), "513");
  // A DWORD of the wrong size is read like a string.
  EXPECT_EQ(RegValueText(kRegDword, "ab\0\0\0"s), "ab");
  EXPECT_EQ(RegValueText(kRegMultiSz, "x\0y\0\0"s), "x<0>y");
  EXPECT_EQ(RegValueText(kRegMultiSz, "a\0\0b\0\0"s), "a<0><0>b");
  EXPECT_EQ(RegValueText(kRegMultiSz, "\0\0"s), "");
  EXPECT_EQ(RegValueText(kRegSz, "abc\0def\0"s), "abc");
  EXPECT_EQ(RegValueText(kRegSz, "abc"s), "abc");
  EXPECT_EQ(RegValueText(kRegExpandSz, "%TEMP%\\x\0"s), "%TEMP%\\x");
  EXPECT_EQ(RegValueText(kRegBinary, "\x01\x02\0\x03"s), "\x01\x02");
}

TEST(RegistryNames, CurrentVersionKey) {
  EXPECT_EQ(CurrentVersionKeyFor(true),
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  EXPECT_EQ(CurrentVersionKeyFor(false),
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
}

} // namespace
