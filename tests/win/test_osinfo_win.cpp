/*
 * Tests the Windows helpers that report executable versions, the OS version and name, WOW64 state
 * and system-folder library loading. Version tests use a temporary text file, kernel32.dll, and a
 * temporary copy of this test program whose version resource is rebuilt with the Block helpers and
 * written in with the resource-update API. OS tests compare the live queries against OsNameFor and
 * IsWin8OrLaterVersion, the table functions fed the same numbers. The library test plants a copy
 * of version.dll beside the program and checks which loaders pick it up before and after
 * HardenDllSearch.
 */
#include "support/OsInfo.h"
#include "support/SysLib.h"
#include "support/VDebugPlatform.h"
#include "support/Win64.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string SystemFile(const char* name) {
  char dir[MAX_PATH];
  // GetSystemDirectoryA gives the folder without a trailing separator, so one is added before the
  // name.
  GetSystemDirectoryA(dir, sizeof(dir));
  return std::string(dir) + "\\" + name;
}

std::string TempFile(const char* name) {
  char dir[MAX_PATH];
  // GetTempPathA's result already ends in a backslash, so the name is appended directly.
  GetTempPathA(sizeof(dir), dir);
  return std::string(dir) + name;
}

std::string ExeFolder() {
  const std::string exe = RunningExePath();
  // Keeps the trailing backslash; with no backslash, find_last_of gives npos, npos + 1 wraps to 0,
  // and the result is empty.
  return exe.substr(0, exe.find_last_of('\\') + 1);
}

// A version resource (VS_VERSIONINFO) built by hand: each block is its
// length, value length, type, UTF-16 key, value and children, 32-bit aligned.
using Bytes = std::vector<uint8_t>;

void Align4(Bytes& b) {
  while (b.size() % 4)
    b.push_back(0);
}
void PutWord(Bytes& b, uint16_t v) {
  // Low byte first, as the resource format stores its words little-endian.
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
Bytes Utf16(const char* text) {
  Bytes b;
  for (const char* p = text; *p; ++p)
    PutWord(b, static_cast<uint8_t>(*p));
  PutWord(b, 0);
  return b;
}
Bytes Block(const char* key, uint16_t type, const Bytes& value, uint16_t valueLength,
            const std::vector<Bytes>& children = {}) {
  Bytes b;
  // Placeholder for the block's total length, patched once every child has been appended.
  PutWord(b, 0);
  // The caller supplies valueLength because its unit differs: the fixed info gives its byte size,
  // while the ProductVersion string gives its 16-bit unit count (text.size() / 2), terminator
  // included.
  PutWord(b, valueLength);
  PutWord(b, type);
  const Bytes k = Utf16(key);
  b.insert(b.end(), k.begin(), k.end());
  Align4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    Align4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  b[0] = static_cast<uint8_t>(b.size() & 0xFF);
  b[1] = static_cast<uint8_t>(b.size() >> 8);
  return b;
}

Bytes VersionResource(WORD v1, WORD v2, WORD v3, WORD v4, const char* productVersion) {
  VS_FIXEDFILEINFO fixed = {};
  fixed.dwSignature = 0xFEEF04BD;
  fixed.dwStrucVersion = 0x00010000;
  // MAKELONG puts its first argument in the low word, so 5,1 gives 0x00050001 and 2600,0 gives
  // 0x0A280000; the product version repeats the file version.
  fixed.dwFileVersionMS = fixed.dwProductVersionMS = MAKELONG(v2, v1);
  fixed.dwFileVersionLS = fixed.dwProductVersionLS = MAKELONG(v4, v3);
  fixed.dwFileType = VFT_APP;
  const auto* f = reinterpret_cast<const uint8_t*>(&fixed);
  const Bytes text = Utf16(productVersion);
  const Bytes translation = {0x09, 0x04, 0xB0, 0x04}; // 0409, code page 04B0
  // The root holds the fixed info plus two children: StringFileInfo, with one language table
  // holding ProductVersion, and VarFileInfo, with Translation. Type 1 marks text values and 0
  // marks binary ones.
  return Block(
      "VS_VERSION_INFO", 0, Bytes(f, f + sizeof(fixed)), sizeof(fixed),
      {Block("StringFileInfo", 1, {}, 0,
             {Block("040904b0", 1, {}, 0,
                    {Block("ProductVersion", 1, text, static_cast<uint16_t>(text.size() / 2))})}),
       Block("VarFileInfo", 1, {}, 0, {Block("Translation", 0, translation, 4)})});
}

TEST(ExeVersionWin, FileWithoutVersionInformationGivesEmptyTexts) {
  const std::string plain = TempFile("vel_noversion.txt");
  // A plain text file has no version resource, so both lookups give empty text, as does a path
  // that does not exist.
  std::ofstream(plain) << "no resources here";
  EXPECT_EQ(GetExeVersion(plain), "");
  EXPECT_EQ(GetProductVersion(plain), "");
  EXPECT_EQ(GetExeVersion(TempFile("vel_missing_file.exe")), "");
  DeleteFileA(plain.c_str());
}

TEST(ExeVersionWin, SystemLibraryHasFourPartVersion) {
  const std::regex fourParts("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+");
  EXPECT_TRUE(std::regex_match(GetExeVersion(SystemFile("kernel32.dll")), fourParts))
      << GetExeVersion(SystemFile("kernel32.dll"));
  EXPECT_FALSE(KernelProductVersion().empty());
}

TEST(ExeVersionWin, FixedVersionAndProductVersionOfAStampedCopy) {
  // A copy of this program given a known version resource.
  const std::string copy = TempFile("vel_versioned.exe");
  // The resource is written into a copy, not into the running executable's own file.
  ASSERT_TRUE(CopyFileA(RunningExePath().c_str(), copy.c_str(), FALSE));
  const Bytes res = VersionResource(5, 1, 2600, 0, "5, 1, 2600, 0");
  // FALSE keeps the copy's other resources, so only the version entry is replaced.
  HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
  ASSERT_NE(update, nullptr);
  ASSERT_TRUE(UpdateResourceA(update, RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO),
                              MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                              const_cast<uint8_t*>(res.data()), static_cast<DWORD>(res.size())));
  ASSERT_TRUE(EndUpdateResourceA(update, FALSE));

  EXPECT_EQ(GetExeVersion(copy), "5.1.2600.0");
  // The product version comes from the string table, not from the fixed words, so each comma of
  // "5, 1, 2600, 0" shows as a dot and its spaces stay.
  EXPECT_EQ(GetProductVersion(copy), "5. 1. 2600. 0");
  DeleteFileA(copy.c_str());
}

TEST(OsInfoWin, LiveQueriesAgreeWithTheTable) {
  const OsVersionRecord& r = GetOSVersionInfo();
  // The same address on both calls shows the record is read once and then reused.
  EXPECT_EQ(&r, &GetOSVersionInfo()); // read once
  ASSERT_EQ(r.platformId, OsPlatformNT);
  EXPECT_TRUE(IsWinNT());
  const OsName n = GetOSName();
  const OsName want =
      OsNameFor(r.platformId, r.major, r.minor, r.build, r.servicePack, IsWow64(), IsServerOS());
  EXPECT_EQ(n.version, std::to_string(r.major) + "." + std::to_string(r.minor));
  EXPECT_EQ(n.name, want.name);
  EXPECT_NE(n.name, "NTx") << n.version;
  EXPECT_EQ(OsCode(), want.code);
  EXPECT_EQ(IsWinXP(), n.version == "5.1");
  EXPECT_EQ(IsWin8OrLater(), IsWin8OrLaterVersion(r.platformId, r.major, r.minor));
  // A 32-bit program and a 32-bit prefix agree on WOW64.
  BOOL wow = FALSE;
  using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  // Resolved at run time; if kernel32 lacks the function, wow stays FALSE and IsWow64 is expected
  // to be false.
  if (auto f = BindProc<Fn>(GetModuleHandleA("kernel32.dll"), "IsWow64Process"))
    f(GetCurrentProcess(), &wow);
  EXPECT_EQ(IsWow64(), wow != FALSE);
}

TEST(SysLibWin, LoadsFromTheSystemFolderOnly) {
  HMODULE version = LoadSystemLibrary("version.dll");
  ASSERT_NE(version, nullptr);
  EXPECT_NE(GetProcAddress(version, "GetFileVersionInfoSizeA"), nullptr);
  EXPECT_EQ(LoadSystemLibrary("vel_no_such_library.dll"), nullptr);
  EXPECT_EQ(LoadSystemLibrary(""), nullptr);

  // A library dropped beside the program is not taken.
  const std::string planted = ExeFolder() + "vel_planted.dll";
  // A real system DLL is copied so the planted file is loadable.
  ASSERT_TRUE(CopyFileA(SystemFile("version.dll").c_str(), planted.c_str(), FALSE));
  EXPECT_EQ(LoadSystemLibrary("vel_planted.dll"), nullptr);

  // The normal search finds it until the program hardens the search.
  HMODULE found = LoadLibraryA("vel_planted.dll");
  // Both loads are freed before the delete, since Windows will not delete the file of a loaded
  // module.
  if (found) FreeLibrary(found);
  // After this call, LoadLibraryA must no longer find the copy in the program's folder.
  HardenDllSearch();
  HMODULE after = LoadLibraryA("vel_planted.dll");
  if (after) FreeLibrary(after);
  DeleteFileA(planted.c_str());
  EXPECT_NE(found, nullptr);
  EXPECT_EQ(after, nullptr);
}

} // namespace
