/*
 * Tests the registry reading and machine-identity helpers, plus the WOW64 and optional-library
 * helpers. The RegistryRead fixture creates HKCU\Software\VelkorTest before each test, writes raw
 * values into it with Set, and deletes the key afterwards, so RegReadString is checked against
 * known bytes of each value type, different path spellings and a size limit. The remaining tests
 * compare user, computer and version-key facts with direct API calls, show that IsWow64 requires
 * all of its parts, and check that LoadOptionalFunction hands back the library it loaded.
 */
#include "support/Registry.h"
#include "support/Win64.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kTestKey = "Software\\VelkorTest";

// HKCU\Software\VelkorTest with the values of a test; deleted afterwards.
class RegistryRead : public ::testing::Test {
protected:
  void SetUp() override {
    // KEY_ALL_ACCESS lets Set write values into the key.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    // The key is closed before the delete; it is removed only when it has no subkeys.
    RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
  }
  void Set(const char* name, DWORD type, const std::string& data) {
    // The bytes are written exactly as given, so each test chooses the terminators itself.
    ASSERT_EQ(RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }
  HKEY key_ = nullptr;
};

TEST_F(RegistryRead, ValuesByType) {
  using namespace std::string_literals;
  Set("Dw", REG_DWORD, "\xFF\xFF\xFF\xFF"s);
  Set("Multi", REG_MULTI_SZ, "x\0y\0\0"s);
  Set("Sz", REG_SZ, "hello\0"s);
  Set("Exp", REG_EXPAND_SZ, "%TEMP%\\x\0"s);
  Set("Bin", REG_BINARY, "ab\0cd"s);
  Set("", REG_SZ, "default value\0"s);
  const std::string path = "HKEY_CURRENT_USER\\Software\\VelkorTest";
  // The four 0xFF bytes of the REG_DWORD read back as the unsigned number 4294967295.
  EXPECT_EQ(RegReadString(path, "Dw", "def", false), "4294967295");
  // Inner zero separators show as "<0>", and the closing terminators are dropped.
  EXPECT_EQ(RegReadString(path, "Multi", "def", false), "x<0>y");
  EXPECT_EQ(RegReadString(path, "Sz", "def", false), "hello");
  // REG_EXPAND_SZ comes back unexpanded.
  EXPECT_EQ(RegReadString(path, "Exp", "def", false), "%TEMP%\\x");
  // Binary data is cut at its first zero byte.
  EXPECT_EQ(RegReadString(path, "Bin", "def", false), "ab");
  // An empty value name reads the key's default value.
  EXPECT_EQ(RegReadString(path, "", "def", false), "default value");
  EXPECT_EQ(RegReadString(path, "Missing", "def", false), "def");
  EXPECT_EQ(RegReadString(path + "\\NoSuchKey", "Sz", "def", false), "def");
}

TEST_F(RegistryRead, PathFormsReachTheSameKey) {
  Set("Sz", REG_SZ, std::string("v", 2));
  for (const char* path :
       {"HKCU\\Software\\VelkorTest", "hkcu\\Software\\VelkorTest", "Software\\VelkorTest",
        "  HKXY\\Software\\VelkorTest ", "HKEY_PERFORMANCE_DATA\\Software\\VelkorTest"})
    EXPECT_EQ(RegReadString(path, "Sz", "def", false), "v") << path;
  // The other roots open too.
  EXPECT_NE(RegReadString("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion",
                          "", false),
            "");
  // The same subkey under HKLM does not exist, so the default comes back.
  EXPECT_EQ(RegReadString("HKLM\\Software\\VelkorTest", "Sz", "def", false), "def");
}

TEST_F(RegistryRead, ValueLargerThanBufferGivesDefault) {
  Set("Fits", REG_SZ, std::string(10240, 'a') + '\0');
  Set("Over", REG_SZ, std::string(10241, 'a') + '\0');
  Set("Big", REG_SZ, std::string(19999, 'a') + '\0');
  const std::string path = "HKCU\\Software\\VelkorTest";
  // 10240 characters is the limit: one character more, or far more, gives the default rather than
  // cut-off text.
  EXPECT_EQ(RegReadString(path, "Fits", "def", false), std::string(10240, 'a'));
  EXPECT_EQ(RegReadString(path, "Over", "def", false), "def");
  EXPECT_EQ(RegReadString(path, "Big", "def", false), "def");
}

TEST_F(RegistryRead, SixtyFourBitViewOpens) {
  Set("Sz", REG_SZ, std::string("v", 2));
  // A 32-bit Windows has one view; the flag must not break the read.
  if (!IsWow64()) {
    EXPECT_EQ(RegReadString("HKCU\\Software\\VelkorTest", "Sz", "def", true), "v");
  }
}

TEST(RegistryFacts, UserAndMachine) {
  char buf[256];
  DWORD size = sizeof(buf);
  ASSERT_TRUE(GetUserNameA(buf, &size));
  EXPECT_EQ(CurrentUserName(), buf);
  size = sizeof(buf);
  ASSERT_TRUE(GetComputerNameA(buf, &size));
  EXPECT_EQ(ComputerNameText(), buf);
  EXPECT_NE(UserDomainName(), "");
  EXPECT_EQ(CurrentVersionKey(),
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  // The user's name stands in only when the value is missing, not when empty.
  EXPECT_EQ(GetRegisteredOwner(),
            RegReadString(CurrentVersionKey(), "RegisteredOwner", CurrentUserName(), false));
  EXPECT_EQ(GetRegisteredOrganization(),
            RegReadString(CurrentVersionKey(), "RegisteredOrganization", "", false));
}

TEST(Win64, AnswerFollowsItsParts) {
  SYSTEM_INFO info = {};
  const bool native = NativeSystemInfo(info);
  BOOL wow = FALSE;
  const bool queried = IsWow64ProcessCall(GetCurrentProcess(), wow);
  HMODULE k32 = GetModuleHandleA("kernel32.dll");
  // IsWow64 is true only when every part holds: the native system info is read, the IsWow64Process
  // call succeeds and reports true, redirection control exists, and both the WOW64 directory and
  // key-delete functions are present.
  const bool expected = native && queried && wow && HasFsRedirectionControl() &&
                        GetProcAddress(k32, "GetSystemWow64DirectoryA") &&
                        GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegDeleteKeyExA");
  EXPECT_EQ(IsWow64(), expected);
  // Repeated calls must give the same answer.
  EXPECT_EQ(IsWow64(), IsWow64());
  if (native) {
    EXPECT_NE(info.dwPageSize, 0u);
  }
}

TEST(Win64, OptionalFunctionsAndStartupLibraries) {
  HMODULE lib = nullptr;
  // The library stays loaded and is handed back through lib, so the caller frees it.
  EXPECT_NE(LoadOptionalFunction("kernel32.dll", "GetDiskFreeSpaceExA", lib), nullptr);
  EXPECT_NE(lib, nullptr);
  if (lib) FreeLibrary(lib);
  EXPECT_EQ(LoadOptionalFunction("kernel32.dll", "NoSuchFunctionHere", lib), nullptr);
  // A missing function still leaves the library loaded in lib.
  EXPECT_NE(lib, nullptr);
  if (lib) FreeLibrary(lib);
  EXPECT_EQ(LoadOptionalFunction("velkor_no_such.dll", "F", lib), nullptr);
  // A library that cannot be found leaves lib null.
  EXPECT_EQ(lib, nullptr);
  // The stub's entry loads these right after hardening the DLL search.
  LoadStartupLibraries();
  EXPECT_NE(GetModuleHandleA("RICHED32.DLL"), nullptr);
  EXPECT_NE(GetModuleHandleA("USP10.dll"), nullptr);
}

} // namespace
