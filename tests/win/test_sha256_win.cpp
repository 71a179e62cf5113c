/*
 * Checks the CNG-backed file digest against the portable one. Each case writes a file under the
 * temp folder with a per-process name, hashes it with Sha256OfFileCng, and compares the hex with
 * Sha256Hex of the same bytes and with Sha256OfFile of the path. The failure test expects false,
 * an emptied hex and a non-empty reason for a missing file and for one held open without sharing.
 * The locked file must then hash once its handle closes.
 */
#include "support/Sha256.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string TempFile(const std::string& name) {
  char dir[MAX_PATH];
  // GetTempPathA returns the length without the terminator, so the string takes exactly the path.
  const DWORD len = GetTempPathA(sizeof dir, dir);
  return std::string(dir, len) + "velkor_sha_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

bool Put(const std::string& path, const std::string& data) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == data.size();
}

TEST(Sha256Cng, AgreesWithThePortableDigest) {
  std::string noise(3 * 1024 * 1024 + 17, '\0');
  uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  const struct {
    const char* name;
    std::string data;
  } files[] = {
      {"empty", ""},
      {"one", "a"},
      {"block_plus_one", noise.substr(0, 65537)},
      {"noise", noise},
  };
  for (const auto& f : files) {
    const std::string path = TempFile(f.name);
    ASSERT_TRUE(Put(path, f.data)) << path;
    std::string hex, error;
    EXPECT_TRUE(Sha256OfFileCng(path, hex, error)) << f.name << ": " << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(hex, Sha256Hex(f.data)) << f.name;
    EXPECT_EQ(Sha256OfFile(path), hex) << f.name;
    DeleteFileA(path.c_str());
  }
}

TEST(Sha256Cng, FileThatCannotBeReadGivesAReason) {
  // The hex starts non-empty, so the test sees the failing call clear it.
  std::string hex = "stale", error;
  EXPECT_FALSE(Sha256OfFileCng(TempFile("missing"), hex, error));
  EXPECT_EQ(hex, "");
  EXPECT_NE(error, "");

  // A file another process holds open for writing without sharing it.
  const std::string path = TempFile("locked");
  ASSERT_TRUE(Put(path, "locked"));
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(Sha256OfFileCng(path, hex, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  CloseHandle(h);
  EXPECT_TRUE(Sha256OfFileCng(path, hex, error)) << error;
  DeleteFileA(path.c_str());
}

} // namespace
