/*
 * Checks how Windows version data becomes a release label, and how a reported version is
 * corrected. OsNameFor takes the platform, major, minor and build numbers, a service pack string
 * and the wow64 and server flags, and returns the version text, a name, a numeric code, the build
 * and the service pack. CorrectOsVersion takes a reported record and a kernel version string.
 * IsWin8OrLaterVersion answers a yes-or-no question from the platform and the version numbers.
 */
#include "support/OsInfo.h"

#include <gtest/gtest.h>

namespace {

// Each row lists the inputs and the expected version text, name and code. Unlisted NT versions
// such as 6.4 and 3.51 fall back to "NTx" with code 8, and an unknown platform 3 gives an empty
// name and code 0. In the 4.10 row with build 0x040A0BB8, the low word 0x0BB8 is 3000, and that
// row expects "ME" with version "4.90".
TEST(OsName, ReleaseTable) {
  const struct {
    unsigned platform, major, minor, build;
    bool wow64, server;
    const char *version, *name;
    uint32_t code;
  } cases[] = {
      {OsPlatformWin32s, 3, 10, 0, false, false, "3.10", "32S", 0},
      {OsPlatformWindows, 4, 0, 950, false, false, "4.0", "95", 1},
      {OsPlatformWindows, 4, 10, 2222, false, false, "4.10", "98", 2},
      {OsPlatformWindows, 4, 10, 0x040A0BB8, false, false, "4.90", "ME", 4}, // build 3000
      {OsPlatformWindows, 4, 90, 3000, false, false, "4.90", "ME", 4},
      {OsPlatformWindows, 4, 1, 0, false, false, "4.1", "9x", 1}, // "4.1" is not "4.10"
      {OsPlatformNT, 4, 0, 1381, false, false, "4.0", "NT", 8},
      {OsPlatformNT, 5, 0, 2195, false, false, "5.0", "2000", 16},
      {OsPlatformNT, 5, 1, 2600, false, false, "5.1", "XP", 32},
      {OsPlatformNT, 5, 2, 3790, false, true, "5.2", "2003", 64},
      {OsPlatformNT, 5, 2, 3790, true, true, "5.2", "XP.64", 256},
      {OsPlatformNT, 6, 0, 6002, false, false, "6.0", "Vista", 128},
      {OsPlatformNT, 6, 0, 6002, true, false, "6.0", "Vista.64", 512},
      {OsPlatformNT, 6, 0, 6002, false, true, "6.0", "2008", 4096},
      {OsPlatformNT, 6, 0, 6002, true, true, "6.0", "2008.64", 8192},
      {OsPlatformNT, 6, 1, 7601, false, false, "6.1", "7", 1024},
      {OsPlatformNT, 6, 1, 7601, false, true, "6.1", "7", 1024},
      {OsPlatformNT, 6, 1, 7601, true, false, "6.1", "7.64", 2048},
      {OsPlatformNT, 6, 1, 7601, true, true, "6.1", "2008R2.64", 16384},
      {OsPlatformNT, 6, 2, 9200, false, false, "6.2", "8", 32768},
      {OsPlatformNT, 6, 2, 9200, true, false, "6.2", "8.64", 65536},
      {OsPlatformNT, 6, 2, 9200, true, true, "6.2", "2012.64", 131072},
      {OsPlatformNT, 6, 3, 9600, false, false, "6.3", "8.1", 262144},
      {OsPlatformNT, 6, 3, 9600, true, false, "6.3", "8.1.64", 524288},
      {OsPlatformNT, 6, 3, 9600, true, true, "6.3", "2012R2.64", 1048576},
      {OsPlatformNT, 10, 0, 19045, false, false, "10.0", "10", 2097152},
      {OsPlatformNT, 10, 0, 14393, true, true, "10.0", "10.64", 4194304},
      {OsPlatformNT, 6, 4, 9841, false, false, "6.4", "NTx", 8},
      {OsPlatformNT, 3, 51, 1057, true, true, "3.51", "NTx", 8},
      {3, 5, 0, 0, false, false, "5.0", "", 0},
  };
  for (const auto& c : cases) {
    // The service pack is empty here, so only the version fields decide each row.
    const OsName n = OsNameFor(c.platform, c.major, c.minor, c.build, "", c.wow64, c.server);
    // Several rows share a version string, so the label also carries both flags to tell failures
    // apart.
    const std::string where = std::string(c.version) + " wow64=" + (c.wow64 ? "1" : "0") +
                              " server=" + (c.server ? "1" : "0");
    EXPECT_EQ(n.version, c.version) << where;
    EXPECT_EQ(n.name, c.name) << where;
    EXPECT_EQ(n.code, c.code) << where;
  }
}

TEST(OsName, BuildAndServicePack) {
  // The expected build 0x0A28 shows that only the low 16 bits of the build are kept, and the
  // service pack loses its surrounding spaces.
  const OsName n = OsNameFor(OsPlatformNT, 5, 1, 0x12340A28, "  Service Pack 3 ", false, false);
  EXPECT_EQ(n.build, 0x0A28u);
  EXPECT_EQ(n.servicePack, "Service Pack 3");
}

// Only the rows reported as 6.3 take the kernel's numbers; the rows reported as 6.2 and 10.0 keep
// theirs. Kernel fields that are missing or unreadable become 0, while an empty kernel string
// keeps the whole report.
TEST(OsVersion, KernelVersionCorrectsFrom63On) {
  // One record serves every case: platformId stays NT, and each pass resets only the major, minor
  // and build.
  OsVersionRecord reported;
  reported.platformId = OsPlatformNT;
  const struct {
    unsigned major, minor, build;
    const char* kernel;
    unsigned wantMajor, wantMinor, wantBuild;
  } cases[] = {
      {6, 3, 9600, "10.0.19041.3636", 10, 0, 19041},
      {6, 3, 9600, "6.3.9600.16384", 6, 3, 9600},
      {6, 2, 9200, "10.0.19041.3636", 6, 2, 9200}, // 10 reporting 6.2 stays "8"
      {10, 0, 19041, "10.0.22621.1", 10, 0, 19041},
      {6, 3, 9600, "10", 10, 0, 0},
      {6, 3, 9600, "10. 0. abc", 10, 0, 0},
      {6, 3, 9600, "", 6, 3, 9600}, // unreadable kernel version: keep what was reported
  };
  for (const auto& c : cases) {
    reported.major = c.major;
    reported.minor = c.minor;
    reported.build = c.build;
    const OsVersionRecord r = CorrectOsVersion(reported, c.kernel);
    EXPECT_EQ(r.major, c.wantMajor) << c.kernel;
    EXPECT_EQ(r.minor, c.wantMinor) << c.kernel;
    EXPECT_EQ(r.build, c.wantBuild) << c.kernel;
  }
}

TEST(OsVersion, Win8OrLater) {
  EXPECT_TRUE(IsWin8OrLaterVersion(OsPlatformNT, 10, 0));
  EXPECT_TRUE(IsWin8OrLaterVersion(OsPlatformNT, 6, 2));
  EXPECT_TRUE(IsWin8OrLaterVersion(OsPlatformNT, 6, 3));
  EXPECT_FALSE(IsWin8OrLaterVersion(OsPlatformNT, 6, 1));
  EXPECT_FALSE(IsWin8OrLaterVersion(OsPlatformNT, 5, 2));
  // The 10.0 result is false here, so the platform must be NT as well as the version being 6.2 or
  // later.
  EXPECT_FALSE(IsWin8OrLaterVersion(OsPlatformWindows, 10, 0));
}

} // namespace
