/*
 * Unit tests fix how the agent reads its settings and decides on an update. They cover INI text
 * read as booleans and 64-bit integers, second stamps turned into readable dates, override bytes
 * that fall back to file values and round-trip through a pipe-framed list, and built-in agent
 * texts. They also cover the order of the decision's checks before the size check and the reason
 * text of each code. Finally they cover INFO and `.original` names taken from the package's
 * address list, the agent's own state file laid over the publisher's, and the per-install folder
 * name. Only the package fixture builder and the in-memory reader come from outside the settings
 * and decision headers.
 */
#include "autoupdate/AgentSettings.h"
#include "autoupdate/UpdateDecision.h"
#include "package/PackageInfo.h"
#include "support/Dates.h"

#include "unit/package_fixtures.h"

#include <gtest/gtest.h>

#include <utility>

// IniBool accepts exactly the text "1"; padded, zero-led or word forms all read false. IniInt64
// returns its default for empty or not wholly numeric text ("12px" gives 7) and otherwise keeps
// the full 64-bit value.
TEST(AgentSettings, IniTextsAsValues) {
  EXPECT_TRUE(IniBool("1"));
  for (const char* off : {"", "0", "yes", "true", " 1", "1 ", "01"})
    EXPECT_FALSE(IniBool(off)) << off;
  EXPECT_EQ(IniInt64("-1", 0), -1);
  // 8589934593 is 2^33 + 1, so it only fits in 64 bits; its low 32 bits are 1, which is what the
  // cast below keeps.
  EXPECT_EQ(IniInt64("8589934593", 0), 8589934593LL);
  EXPECT_EQ(IniInt64("", 360), 360);
  EXPECT_EQ(IniInt64("12px", 7), 7);
  // Readers of versions and sizes keep the low 32 bits.
  EXPECT_EQ(static_cast<int32_t>(IniInt64("8589934593", 0)), 1);
}

// A stamp counts seconds, so its remainder modulo 86400 is the time of day: 6*3600 + 29*60 + 58 =
// 23398.
TEST(AgentSettings, StampsAndTheirReadableCopy) {
  const double dt = EncodeDateTime(2026, 12, 6, 6, 29, 58);
  const int64_t stamp = StampOfDateTime(dt);
  EXPECT_EQ(stamp % 86400, 6 * 3600 + 29 * 60 + 58);
  EXPECT_EQ(ReadableStamp(stamp), "06-DEC-2026 06:29:58");
  // Outside 0 ... 10000000 days the day count is clamped.
  EXPECT_EQ(ReadableStamp(-5), ReadableStamp(0));
  // Stamp 0 is day 0 of the date scale, 30 December 1899, the same origin EncodeDateTime uses.
  EXPECT_EQ(ReadableStamp(0), "30-DEC-1899 00:00:00");
  // INT64_MAX seconds lies far past 10000000 days, so it prints the same as the upper clamp,
  // 10000000 * 86400 seconds.
  EXPECT_EQ(ReadableStamp(INT64_MAX), ReadableStamp(int64_t(10000000) * 86400));
}

// OverrideOr follows the file's value only while the byte is 255 (unset); byte 1 means true, and
// every other byte, 0 or 2 alike, means false whatever the file says.
TEST(AgentSettings, OverrideBytesAndTheirTransientList) {
  // The byte wins when set; only 1 is on.
  struct Case {
    uint8_t byte;
    bool file;
    bool seen;
  };
  for (const Case& c : {Case{255, true, true}, Case{255, false, false}, Case{0, true, false},
                        Case{1, false, true}, Case{2, true, false}})
    EXPECT_EQ(OverrideOr(c.byte, c.file), c.seen) << int(c.byte) << " " << c.file;

  // UnsetOverrides holds eight bytes, all 255, and the list writes each as a number framed by
  // pipes.
  TOverrides bytes = UnsetOverrides();
  EXPECT_EQ(TransientOverrideList(bytes), "|255|255|255|255|255|255|255|255|");
  // Worked: "1" sets the first byte, "x" is not a number and leaves the second at 255, and "0"
  // sets the third.
  ApplyTransientOverrideList(bytes, "|1|x|0|");
  EXPECT_EQ(TransientOverrideList(bytes), "|1|255|0|255|255|255|255|255|");
  // Low eight bits; empty items and items past the eighth change nothing.
  ApplyTransientOverrideList(bytes, "|257||-1| 7 |0|0|0|0|9|");
  // Worked: 257 becomes 1 and -1 becomes 255, replacing the earlier 0. " 7 " is read as 7 despite
  // its blanks, the four zeros fill the fifth to eighth bytes, and the ninth item, 9, is dropped.
  EXPECT_EQ(TransientOverrideList(bytes), "|1|255|255|7|0|0|0|0|");
  // Reading back the printed list into a fresh unset set gives the same bytes, so the list format
  // round-trips.
  TOverrides back = UnsetOverrides();
  ApplyTransientOverrideList(back, TransientOverrideList(bytes));
  EXPECT_EQ(back, bytes);
}

// Only some keys have a built-in text; s2 and s11 give empty text. s36 is checked only for how it
// starts, since rfind at position 0 returns 0 just for a prefix.
TEST(AgentSettings, AgentTextDefaults) {
  EXPECT_EQ(AgentTextDefault("s3"), "File Download Aborted!");
  EXPECT_EQ(AgentTextDefault("s31"), "Downloading INFO File...");
  EXPECT_EQ(AgentTextDefault("s35"), "Download");
  EXPECT_EQ(
      AgentTextDefault("s36").rfind("<B>PROG_NAME was set back to its previous version.</B>", 0),
      0u);
  EXPECT_EQ(AgentTextDefault("s2"), "");
  EXPECT_EQ(AgentTextDefault("s11"), "");
}

// DecisionCodeBeforeSize runs its checks in a fixed order and reports the first that fails. When
// all pass it returns dcSizeMismatch, leaving the size check still to be done. The base is a
// downloaded INFO offering version 7 over 6 with a newer stamp.
TEST(UpdateDecision, CodesOfTheTestsBeforeTheSize) {
  TDecisionInput base;
  base.infoDownloaded = true;
  base.versionOriginal = 6;
  base.versionNew = 7;
  base.originalStamp = 100;
  base.newStamp = 101;
  // Ten days in seconds, so the re-ask times set below stay positive.
  base.now = 10 * 86400;
  struct Case {
    const char* name;
    void (*change)(TDecisionInput&);
    TDecisionCode code;
  };
  // A stamp equal to the original's (100) counts as too early unless the re-ask interval has
  // passed or a user asked. Worked: last asked 2 days ago with a 1-day interval proceeds, while 1
  // hour ago does not.
  const Case cases[] = {
      {"all pass", [](TDecisionInput&) {}, dcSizeMismatch},
      {"no INFO file", [](TDecisionInput& in) { in.infoDownloaded = false; }, dcInfoFailed},
      {"no INFO file, whatever else",
       [](TDecisionInput& in) {
         in.infoDownloaded = false;
         in.versionOriginal = 0;
       },
       dcInfoFailed},
      {"no .original file", [](TDecisionInput& in) { in.versionOriginal = 0; }, dcOriginalUnusable},
      {"negative version", [](TDecisionInput& in) { in.versionOriginal = -3; }, dcOriginalUnusable},
      {"same stamp, no re-ask", [](TDecisionInput& in) { in.newStamp = 100; }, dcTooEarly},
      {"same stamp, re-ask interval passed",
       [](TDecisionInput& in) {
         in.newStamp = 100;
         in.reAskInterval = 86400;
         in.reAskLast = in.now - 2 * 86400;
       },
       dcSizeMismatch},
      {"same stamp, re-ask interval not yet passed",
       [](TDecisionInput& in) {
         in.newStamp = 100;
         in.reAskInterval = 86400;
         in.reAskLast = in.now - 3600;
       },
       dcTooEarly},
      {"same stamp, a user asked",
       [](TDecisionInput& in) {
         in.newStamp = 100;
         in.userAsked = true;
       },
       dcSizeMismatch},
      {"equal versions", [](TDecisionInput& in) { in.versionNew = 6; }, dcNotNewer},
      {"older version", [](TDecisionInput& in) { in.versionNew = 5; }, dcNotNewer},
      {"valid list holds the version", [](TDecisionInput& in) { in.validVersions = "5,6,7"; },
       dcSizeMismatch},
      {"valid list with blanks", [](TDecisionInput& in) { in.validVersions = "5, 6, 7"; },
       dcVersionMismatch},
      {"56 against 5,6",
       [](TDecisionInput& in) {
         // Version 56 is not matched by the items 5 or 6, so the valid list is compared item by
         // item, not as a substring. Items are not trimmed either: " 6" in "5, 6, 7" does not
         // match 6.
         in.versionOriginal = 56;
         in.versionNew = 57;
         in.validVersions = "5,6";
       },
       dcVersionMismatch},
  };
  for (const Case& c : cases) {
    // Each case starts from its own copy of base, so one case's changes never reach the next.
    TDecisionInput in = base;
    c.change(in);
    EXPECT_EQ(DecisionCodeBeforeSize(in), c.code) << c.name;
  }
}

TEST(UpdateDecision, SizeTestAndReasons) {
  // A found size passes while it differs from the announced one by under 100 bytes: 5099 and 4901
  // pass, 5100 and 4900 fail, and 0 against -1 differs by 1.
  EXPECT_TRUE(SizePasses(0, -1)); // nothing announced, nothing found
  EXPECT_TRUE(SizePasses(5000, 5099));
  EXPECT_FALSE(SizePasses(5000, 5100));
  EXPECT_FALSE(SizePasses(5000, 4900));
  EXPECT_TRUE(SizePasses(5000, 4901));

  // SizeQueryOf keeps only the last path part of the file name ("sub/Setup.exe" gives "Setup.exe")
  // with its announced size, and takes the update URL as the base.
  const TSizeQuery update =
      SizeQueryOf(false, "sub/Setup.exe", 5000, "News.rtf", 300, "http://h/u", false, "T:\\t");
  EXPECT_EQ(update.fileName, "Setup.exe");
  EXPECT_EQ(update.expected, 5000);
  EXPECT_EQ(update.base, "http://h/u");
  // Inform mode: the inform file's name and size, still at the update location.
  const TSizeQuery inform =
      SizeQueryOf(true, "Setup.exe", 5000, "News.rtf", 300, "http://h/u", false, "T:\\t");
  EXPECT_EQ(inform.fileName, "News.rtf");
  EXPECT_EQ(inform.expected, 300);
  EXPECT_EQ(inform.base, "http://h/u");
  // With the seventh argument true, the base becomes the last argument's local folder instead of
  // the URL.
  EXPECT_EQ(SizeQueryOf(false, "Setup.exe", 1, "", 0, "http://h/u", true, "T:\\t").base, "T:\\t");

  // Each code maps to one fixed reason text, compared character for character.
  const std::pair<TDecisionCode, const char*> reasons[] = {
      {dcInfoFailed, "Error downloading .INFO file"},
      {dcOriginalUnusable, "Error reading .ORIGINAL file"},
      {dcTooEarly, "Too early for retesting"},
      {dcNotNewer, "New version is not higher then old version"},
      {dcVersionMismatch, "\"Valid for version\" mismatch"},
      {dcSizeMismatch, "Download file size error"},
      {dcOk, "OK"},
      {dcNotInRollout, "Not in this release's rollout yet"},
      {dcRolledBack, "Version was rolled back here"}};
  for (const auto& [code, reason] : reasons)
    EXPECT_EQ(DecisionReason(code), reason);
}

// The INFO name is the item's last path part. The `.original` name drops everything from the first
// dot, so "a.b.info" gives "a.original" and ".info" gives ".original".
TEST(AgentSettings, FileNamesFromTheAddressList) {
  struct Case {
    const char* item;
    const char* info;
    const char* original;
  };
  const Case cases[] = {{"Product.info", "Product.info", "Product.original"},
                        {"a.b.info", "a.b.info", "a.original"},
                        {".info", ".info", ".original"},
                        {"sub\\Product.info", "Product.info", "Product.original"}};
  for (const Case& c : cases) {
    PackageInput in;
    in.address = {"http://127.0.0.1/upd", c.item, "Agent.exe", "", ""};
    // The fixture builder returns the whole package as bytes, and TPackageInfo reads the address
    // list back from memory.
    const std::string bytes = fixtures::Build(in);
    MemReadFile file(bytes);
    const TPackageInfo info(file);
    EXPECT_EQ(info.InfoFileName(), c.info) << c.item;
    EXPECT_EQ(info.OriginalFileName(), c.original) << c.item;
  }
}

// An agent that cannot write its install folder keeps its state in a file of
// its own: that file's state keys win, the publisher's other keys and the
// installed version stay the `.original` file's.
TEST(AgentSettings, TheAgentsOwnStateOverTheOriginalFile) {
  // A value written with doubled quotes, ""p"", reads back as one quoted value.
  const std::string publisher = "[OriginalSetup]\nVersionOriginal=3\nStamp=1\nProgramName=Acme\n"
                                "ProbeSecondsInterval=3600\nProbeSpreadSeconds=60\n"
                                "ReAskSecondsInterval=5\nInfoETag=\"\"p\"\"\n"
                                "[Directories]\nTargetDir=C:\\Acme\n";
  const std::string own = "[OriginalSetup]\nVersionOriginal=9\nStamp=4\nProgramName=Other\n"
                          "ProbeSpreadSeconds=0\nProbeSecondsLast=200\nReAskSecondsLast=300\n"
                          "InstallNumber=42\nProbeNotBefore=500\nInfoSerial=7\n"
                          "InfoLastModified=Mon\nInfoETag=\"\"u\"\"\nProbeSecondsInterval=-1\n"
                          "[Directories]\nTargetDir=C:\\Elsewhere\n";
  // Worked: version 3, Acme, spread 60 and C:\Acme come from the publisher even though the own
  // file says 9, Other, 0 and C:\Elsewhere. Stamp 4, interval -1 and the last-probe, install,
  // serial and header values come from the own file.
  const TOriginalSettings o = ParseOriginalSettings(publisher, own);
  EXPECT_EQ(o.versionOriginal, 3);
  EXPECT_EQ(o.programName, "Acme");
  EXPECT_EQ(o.spreadSeconds, 60);
  EXPECT_EQ(o.targetDir, "C:\\Acme");
  EXPECT_EQ(o.stamp, 4);
  EXPECT_EQ(o.probeInterval, -1);
  EXPECT_EQ(o.probeLast, 200);
  EXPECT_EQ(o.reAskInterval, 5); // not in its own file: the publisher's
  EXPECT_EQ(o.reAskLast, 300);
  EXPECT_EQ(o.installNumber, 42);
  EXPECT_EQ(o.probeNotBefore, 500);
  EXPECT_EQ(o.infoSerial, 7);
  EXPECT_EQ(o.infoLastModified, "Mon");
  EXPECT_EQ(o.infoETag, "\"u\""); // as the agent writes an ETag: quoted
  // No state file: the `.original` file alone, as before.
  const TOriginalSettings alone = ParseOriginalSettings(publisher);
  EXPECT_EQ(alone.stamp, 1);
  EXPECT_EQ(alone.probeInterval, 3600);
  EXPECT_EQ(alone.infoETag, "\"p\"");
}

TEST(AgentSettings, TheUsersAgentFolderIsNamedForItsInstall) {
  // The name is the install path's last folder, a space, then eight characters, as the length
  // check shows.
  const std::string a = UserAgentFolderName("C:\\Program Files\\Sample Product");
  EXPECT_EQ(a.rfind("Sample Product ", 0), 0u) << a;
  EXPECT_EQ(a.size(), std::string("Sample Product ").size() + 8);
  // The same folder (Windows ignores the case of names) however the path is
  // written; another install's differs.
  std::string upper = UserAgentFolderName("c:\\program files\\SAMPLE PRODUCT\\");
  // "Sample Product" has 14 characters, so substr(14) is the space and eight-character tail. That
  // tail is identical for the upper-case path with a trailing backslash.
  EXPECT_EQ(upper, "SAMPLE PRODUCT" + a.substr(14));
  // A different drive or parent folder gives a different tail, so two installs never share a
  // folder.
  EXPECT_NE(UserAgentFolderName("D:\\Program Files\\Sample Product"), a);
  EXPECT_NE(UserAgentFolderName("C:\\Program Files (x86)\\Sample Product"), a);
  // A drive's root has no name of its own: the hash alone.
  EXPECT_EQ(UserAgentFolderName("C:\\").size(), 8u);
  EXPECT_EQ(UserAgentFolderName("C:\\").find(':'), std::string::npos);
}
