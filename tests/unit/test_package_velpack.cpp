/*
 * Tests the velpack builder: its ini parser and the Section.Key=value overrides applied on top,
 * the checks on tokens and plain file names, the warning on shared agent names, packing local
 * times into DOS time, and MakeBuildPlan, which turns a definition and its payload folder into a
 * PackageInput. The VelpackPlan fixture gives each test a scratch folder with a two-file payload
 * and plans from ini text; VelpackSetupPath adds full setup files built with the fixtures, so
 * download-stub definitions can be checked against the setup they name. Errors come back as text,
 * and tests match a part of it.
 */
#include "package/PackageInfo.h"
#include "support/Sha256.h"
#include "tools/velpack/BuildDef.h"
#include "tools/velpack/FileTimes.h"
#include "tools/velpack/Ini.h"
#include "unit/package_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(VelpackIni, KeepsOrderAndAppliesOverrides) {
  IniFile ini;
  // The text opens with a UTF-8 byte order mark and mixes CRLF and LF line ends and ';' and '#'
  // comments; an empty result means success.
  ASSERT_EQ(ParseIni("\xEF\xBB\xBF; comment\r\n[Language.English]\r\nCharset = 0\n"
                     "s4=<P>Need: <T>  <SPACE_REQ> MB<P>\n# other comment\n"
                     "s1=\"  padded  \"\n[Package]\nFile=b\nFile=a\n",
                     ini),
            "");
  ASSERT_EQ(ini.sections.size(), 2u);
  const auto& lang = ini.sections[0].entries;
  // Comments are not entries; spaces around '=' are trimmed while inner runs stay, and surrounding
  // double quotes are removed with the spaces inside them kept.
  ASSERT_EQ(lang.size(), 3u);
  EXPECT_EQ(lang[0].key, "Charset");
  EXPECT_EQ(lang[0].value, "0");
  EXPECT_EQ(lang[1].value, "<P>Need: <T>  <SPACE_REQ> MB<P>");
  EXPECT_EQ(lang[2].value, "  padded  ");

  // Section and key match regardless of case and the value is all after the first '='; an unknown
  // key is appended to its section and an unknown section is created.
  EXPECT_EQ(ApplyIniSet(ini, "language.english.S4=x=y"), "");
  EXPECT_EQ(ApplyIniSet(ini, "Language.English.s0=Title"), "");
  EXPECT_EQ(ApplyIniSet(ini, "Address.Token=abc"), "");
  EXPECT_EQ(ini.sections[0].entries[1].value, "x=y");
  EXPECT_EQ(ini.sections[0].entries.back().key, "s0");
  ASSERT_NE(ini.Find("address"), nullptr);
  // An override needs a dot between section and key and a non-empty key.
  EXPECT_NE(ApplyIniSet(ini, "NoDot=1"), "");
  EXPECT_NE(ApplyIniSet(ini, "Package.=1"), "");

  // Refused: a key before any section, an unclosed or empty section name, a section repeated in
  // another case, a line without '=', and an empty key.
  for (const char* bad :
       {"key=outside\n", "[Package\n", "[]\n", "[A]\n[a]\n", "[A]\nnoequals\n", "[A]\n=v\n"})
    EXPECT_NE(ParseIni(bad, ini), "") << bad;
}

TEST(VelpackNames, TokensAndPlainFileNames) {
  // A token is exactly 36 lower-case letters: 35 fails, and so does an upper-case first letter.
  EXPECT_TRUE(IsValidToken("abcdefghijklmnopqrstuvwxyzabcdefghij"));
  EXPECT_FALSE(IsValidToken("abcdefghijklmnopqrstuvwxyzabcdefghi"));
  EXPECT_FALSE(IsValidToken("Abcdefghijklmnopqrstuvwxyzabcdefghij"));
  // The builder takes the names the stub's reader takes (IsPlainFileName).
  for (const char* good : {"Engine.exe", "a b.txt", "config.sys", "COM10.txt", "CONSOLE.txt",
                           "com0.txt", "LPT.log", ".hidden", "x..y"})
    EXPECT_TRUE(IsPlainFileName(good)) << good;
  // Refused: empty and dot entries, characters Windows forbids in names, a trailing dot or space,
  // control characters, and device names in any case, with an extension, several dots, or a space
  // before the dot.
  for (const char* bad : {"",       ".",      "..",   "a:b",      "a?b",         "a<b",
                          "a>b",    "a\"b",   "a|b",  "a*b",      "a/b",         "a\\b",
                          "trail.", "trail ", "con",  "CON.txt",  "con.x.y.txt", "lpt1.log",
                          "Com9",   "aux",    "prn.", "nul .txt", "tab\there",   "del\x1f"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  // A NUL inside the string is refused too, which a C-string check would not see.
  EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
  // 255 characters is the longest name accepted.
  EXPECT_TRUE(IsPlainFileName(std::string(255, 'n')));
  EXPECT_FALSE(IsPlainFileName(std::string(256, 'n')));
}

TEST(VelpackNames, AgentNamesManyPublishersUseAreWarnedAbout) {
  for (const char* shared :
       {"AutoUpdate.exe", "agent.EXE", " Update.exe ", "Updater.exe", "SampleProductAgent.exe"})
    EXPECT_NE(SharedAgentNameWarning(shared), "") << shared;
  for (const char* own : {"FabrikamNotesUpdate.exe", "X_Agent.exe", "Agent2.exe", ""})
    EXPECT_EQ(SharedAgentNameWarning(own), "") << own;
}

TEST(VelpackTimes, PacksLocalTimes) {
  // 2017-03-04 17:22:58 packs to 1248103133, the time used throughout these tests; a year before
  // 1980 becomes 1980-01-01 00:00:00.
  EXPECT_EQ(PackDosTime(2017, 3, 4, 17, 22, 58), 1248103133u);
  EXPECT_EQ(FormatDosTime(PackDosTime(1975, 6, 1, 1, 1, 1)), "1980-01-01 00:00:00");
  const fs::path p = fs::temp_directory_path() / "velkor_time_test.txt";
  { std::ofstream(p) << "x"; }
  // Setting a file's time and reading it back yields the same packed value.
  ASSERT_TRUE(SetFileDosTime(p.string(), 1248103133u));
  EXPECT_EQ(DosTimeOfFile(p.string()), 1248103133u);
  fs::remove(p);
}

// A definition and its payload in a scratch folder.
class VelpackPlan : public ::testing::Test {
protected:
  void SetUp() override {
    // The random seed and the test name keep folders apart, and anything left from an earlier run
    // is removed first.
    dir_ = fs::temp_directory_path() /
           ("velkor_plan_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "payload");
    Write("payload/Engine.exe", "engine");
    Write("payload/b.txt", "bee");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& rel, const std::string& text) {
    // Binary mode writes the text byte for byte.
    std::ofstream(dir_ / rel, std::ios::binary) << text;
  }

  // Writes ini as pkg.ini and plans with a seed requested and the scratch folder as program
  // folder, which is where stubPath is looked for.
  std::string Plan(const std::string& ini, BuildPlan& plan, std::vector<std::string> sets = {}) {
    Write("pkg.ini", ini);
    BuildOptions o;
    o.defPath = (dir_ / "pkg.ini").string();
    o.sets = std::move(sets);
    o.haveSeed = true;
    o.programDir = dir_.string();
    return MakeBuildPlan(o, plan);
  }

  fs::path dir_;
};

TEST_F(VelpackPlan, DefinitionBecomesPackageInput) {
  BuildPlan plan;
  // Flag keys take 1, yes or true; Launch matches a payload file whatever its case, and the token
  // arrives through an override, not the file.
  ASSERT_EQ(Plan("[Package]\nOutput=Setup.exe\nFolder=payload\nLaunch=engine.EXE\n"
                 "LaunchArgs=/s\nActivityBar=1\nAgentLog=yes\nMakeAgentCopy=true\n"
                 "AlwaysShowTempDrive=1\nSpannedCdRelaunch=1\nDiskSize=1457664\n"
                 "[Address]\nInfoFile=P.info\nHide=1\nAllowUnsignedUpdates=1\n"
                 "[Download]\nSource=http://example.invalid/\nSize=42\n"
                 "[Language.English]\ns1=One\ns0=Zero\n[Language.Deutsch]\ns1=Eins\n",
                 plan, {"Address.Token=abcdefghijklmnopqrstuvwxyzabcdefghij"}),
            "");
  const PackageInput& s = plan.input;
  // Output is resolved against the definition's folder and normalized.
  EXPECT_EQ(plan.outPath, (dir_ / "Setup.exe").lexically_normal().string());
  EXPECT_EQ(plan.stubPath, (dir_ / "velstub.exe").string());
  ASSERT_EQ(s.files.size(), 2u);
  // The plan uses the file's own spelling, not the "engine.EXE" given in Launch.
  EXPECT_EQ(s.files[0].name, "Engine.exe");
  EXPECT_TRUE(s.files[0].launch);
  EXPECT_EQ(s.files[0].launchArgs, "/s");
  EXPECT_EQ(s.files[1].name, "b.txt");
  // MakeAgentCopy is not among the flag bits but a field of its own.
  EXPECT_EQ(s.flags,
            kFlagActivityBar | kFlagAgentLog | kFlagAlwaysShowTempDrive | kFlagSpannedCdRelaunch);
  EXPECT_EQ(s.diskSize, 1457664);
  EXPECT_EQ(s.makeAgentCopy, 1);
  EXPECT_EQ(s.address[kInfoFile], "P.info");
  EXPECT_EQ(s.address[kPackageToken], "abcdefghijklmnopqrstuvwxyzabcdefghij");
  EXPECT_EQ(s.address[kHideFlag], "1");
  EXPECT_TRUE(s.hasDownloadBlock);
  // AlwaysDownload was not given and defaults to "0".
  EXPECT_EQ(s.download[kAlwaysDownload], "0");
  EXPECT_EQ(s.download[kSetupSize], "42");
  ASSERT_EQ(s.languages.size(), 2u);
  EXPECT_EQ(s.languages[0].name, "English");
  // Keys keep file order, so s0 follows s1.
  EXPECT_EQ(s.languages[0].keys[1].first, "s0");
  EXPECT_EQ(s.languages[1].name, "Deutsch");
}

TEST_F(VelpackPlan, MistakesAreRefused) {
  const std::string base = "[Package]\nOutput=Setup.exe\nFolder=payload\n";
  struct Case {
    std::string ini;
    std::string expect; // part of the error text
  } cases[] = {
      {base + "Lanch=Engine.exe\n", "unknown key Lanch"},
      {base + "Output=Other.exe\n", "appears twice"},
      {base + "[Extra]\n", "unknown section"},
      {base + "ActivityBar=maybe\n", "must be 0 or 1"},
      {base + "[Address]\nToken=short\n", "36 lower-case letters"},
      {base + "Launch=Missing.exe\n", "not among the files"},
      {base + "LaunchArgs=/s\n", "LaunchArgs without Launch"},
      {base + "DownloadMode=1\n", "DownloadMode needs"},
      {base + "DownloadMode=1\n[Download]\nToken=abcdefghijklmnopqrstuvwxyzabcdefghij\n",
       "carries no files"},
      {"[Package]\nFolder=payload\n", "no output file"},
      {"[Package]\nOutput=x.exe\nFolder=nothere\n", "input not found"},
      {base + "[Download]\nSize=12 MB\n", "Size must be a number"},
      {base + "DiskSize=1.4M\n", "DiskSize must be a number"},
      {base + "DiskSize=-5\n", "DiskSize must be a number"},
      // A setup that leaves itself for the agent copies one whole file and
      // names it in the agent's settings file, which it must carry.
      {base + "LeaveSetupForAgent=1\nDiskSize=100000\n", "in a setup on several disks"},
      {base + "LeaveSetupForAgent=1\nAutoUpdateProg=1\n[Address]\nAllowUnsignedUpdates=1\n",
       "in an agent package"},
      {base + "LeaveSetupForAgent=1\n", "among the files ([Address] InfoFile names it)"},
      {base + "LeaveSetupForAgent=1\n[Address]\nInfoFile=P.info\n", "among the files (P.original)"},
  };
  // Each definition must fail with an error containing the expected text; a fresh plan is used
  // each time.
  for (const auto& c : cases) {
    BuildPlan plan;
    EXPECT_NE(Plan(c.ini, plan).find(c.expect), std::string::npos) << c.ini;
  }
  // A subfolder in the payload is refused even under a valid definition.
  fs::create_directories(dir_ / "payload" / "sub");
  BuildPlan plan;
  EXPECT_NE(Plan(base, plan).find("subfolders"), std::string::npos);
}

// The engine's own level next to the package's: a warning where Windows
// would elevate the engine alone.
TEST_F(VelpackPlan, WarnsWhenWindowsWouldElevateTheEngineAlone) {
  // A 32-bit program without a manifest.
  std::string pe(0x200, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = 0x40;
  pe.replace(0x40, 4, std::string("PE\0\0", 4));
  pe[0x40 + 20] = static_cast<char>(224);
  pe[0x58] = 0x0B;
  pe[0x59] = 0x01;
  pe[0x58 + 92] = 16;
  // One image under two names, so only the name differs between the first two cases.
  Write("payload/MySetup.exe", pe);
  Write("payload/Engine.exe", pe);
  const std::string base = "[Package]\nOutput=Setup.exe\nFolder=payload\n";
  const struct {
    const char* extra;
    const char* warning; // part of it; "" = none
  } cases[] = {
      {"Launch=MySetup.exe\n", "its name holds \"setup\": Windows' installer detection"},
      {"Launch=Engine.exe\n", ""},
      {"Launch=MySetup.exe\nExecutionLevel=requireAdministrator\n", ""},
      {"Launch=MySetup.exe\nExecutionLevel=highestAvailable\n", ""},
  };
  // An ExecutionLevel in the definition removes the warning, whichever of the two levels is named.
  for (const auto& c : cases) {
    BuildPlan plan;
    ASSERT_EQ(Plan(base + c.extra, plan), "") << c.extra;
    // An empty warning text means none is expected.
    if (*c.warning) {
      ASSERT_EQ(plan.warnings.size(), 1u) << c.extra;
      EXPECT_NE(plan.warnings[0].find(c.warning), std::string::npos) << plan.warnings[0];
    } else {
      EXPECT_TRUE(plan.warnings.empty()) << c.extra;
    }
  }
}

// A download stub's definition names the built full setup file.
class VelpackSetupPath : public VelpackPlan {
protected:
  static constexpr const char* kToken = "abcdefghijklmnopqrstuvwxyzabcdefghij";
  static constexpr const char* kOtherToken = "zyxwvutsrqponmlkjihgfedcbazyxwvutsrq";

  // A full setup file whose own [Download] Token is token.
  std::string WriteSetup(const std::string& rel, const std::string& token,
                         const std::string& alsoFile = "") {
    // A full setup around a 0x800-byte stub with a fixed seed; alsoFile adds a second file, used
    // as the agent below.
    PackageInput full;
    full.hasDownloadBlock = true;
    full.download[kDownloadToken] = token;
    full.files = {fixtures::MemFile("Engine.exe", std::string(5000, 'e'))};
    if (!alsoFile.empty()) full.files.push_back(fixtures::MemFile(alsoFile, "agent"));
    full.seed = 7;
    const std::string bytes = fixtures::Build(full, fixtures::MakeStub(0x800));
    fs::create_directories((dir_ / rel).parent_path());
    Write(rel, bytes);
    return bytes;
  }

  // DownloadMode=1 with kToken as its download token; the caller's lines go into [Download].
  static std::string Definition(const std::string& download) {
    return std::string("[Package]\nOutput=Stub.exe\nDownloadMode=1\n[Download]\nToken=") + kToken +
           "\n" + download;
  }
};

TEST_F(VelpackSetupPath, FillsDigestAndSizeThatRoundTrip) {
  const std::string setup = WriteSetup("out/Full.exe", kToken);
  const std::string digest = Sha256Hex(setup);
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

  BuildPlan plan;
  // The digest is given in upper case and checked against the named file, whose size fills Size.
  ASSERT_EQ(Plan(Definition("SetupPath=out/Full.exe\nSha256=" + upper + "\n"), plan), "");
  EXPECT_EQ(plan.input.download[kSetupSha256], digest);
  EXPECT_EQ(plan.input.download[kSetupSize], std::to_string(setup.size()));

  // Building the stub and reading it back shows the digest, size and token survive the trip.
  const std::string stub = fixtures::Build(plan.input);
  MemReadFile f(stub);
  TPackageInfo info(f);
  EXPECT_EQ(info.DownloadSha256(), digest);
  EXPECT_EQ(info.DownloadSize(), std::to_string(setup.size()));
  EXPECT_EQ(info.DownloadToken(), kToken);
  // Seven '|' around the items make six items once a digest is present; the next test has five.
  EXPECT_EQ(std::count(info.DownloadBlock().begin(), info.DownloadBlock().end(), '|'), 7);

  // Sha256= alone is stored lower-case; the size stays as given.
  ASSERT_EQ(Plan(Definition("Sha256=" + upper + "\nSize=9\n"), plan), "");
  EXPECT_EQ(plan.input.download[kSetupSha256], digest);
  EXPECT_EQ(plan.input.download[kSetupSize], "9");
}

TEST_F(VelpackSetupPath, WithoutDigestTheBlockKeepsFiveItems) {
  BuildPlan plan;
  ASSERT_EQ(Plan(Definition("Source=http://example.invalid/\nSize=42\n"), plan), "");
  EXPECT_EQ(plan.input.download[kSetupSha256], "");
  const std::string stub = fixtures::Build(plan.input);
  MemReadFile f(stub);
  TPackageInfo info(f);
  const std::string& block = info.DownloadBlock();
  // Without a digest the block ends at the size: source, an empty item, the "0" default, the token
  // as DownloadToken(false) returns it, then 42.
  EXPECT_EQ(block, "|http://example.invalid/||0|" + info.DownloadToken(false) + "|42|");
  EXPECT_EQ(info.DownloadSha256(), "");
}

// Its agent comes from the setup file or from the stub, never both.
TEST_F(VelpackSetupPath, AnAgentInTheSetupFileTakesTheStubsPlace) {
  // The setup file carries the agent under an upper-case spelling of AgentProgram's name.
  WriteSetup("Full.exe", kToken, "PRODUCTUPDATE.EXE");
  const std::string agent = "MakeAgentCopy=1\n[Address]\nAgentProgram=ProductUpdate.exe\n"
                            "AllowUnsignedUpdates=1\n";
  std::string ini = Definition("SetupPath=Full.exe\n");
  // Inserting before [Download] puts MakeAgentCopy in [Package] and opens [Address] after it.
  ini.replace(ini.find("[Download]"), 0, agent);
  BuildPlan plan;
  // The stub may not add its own agent when the setup file already has one.
  EXPECT_NE(Plan(ini, plan).find("set MakeAgentCopy=0 here"), std::string::npos);
  // 15 is the length of "MakeAgentCopy=1", so the value is swapped in place.
  ini.replace(ini.find("MakeAgentCopy=1"), 15, "MakeAgentCopy=0");
  EXPECT_EQ(Plan(ini, plan), "");
}

TEST_F(VelpackSetupPath, MismatchesAreRefused) {
  const std::string setup = WriteSetup("Full.exe", kToken);
  WriteSetup("Other.exe", kOtherToken);
  Write("plain.bin", "no package here");
  const std::string digest = Sha256Hex(setup);
  struct Case {
    std::string download;
    std::string expect; // part of the error text
  } cases[] = {
      {"SetupPath=Other.exe\n", "carries a different download token"},
      {"SetupPath=plain.bin\n", "carries no package"},
      {"SetupPath=Missing.exe\n", "not found"},
      {"SetupPath=Full.exe\nSize=12\n", "has " + std::to_string(setup.size()) + " bytes"},
      {"SetupPath=Full.exe\nSha256=" + Sha256Hex("other") + "\n", "Sha256 differs"},
      {"Sha256=" + digest.substr(1) + "\n", "64 hex digits"},
      {"Sha256=" + digest.substr(1) + "g\n", "64 hex digits"},
  };
  for (const auto& c : cases) {
    BuildPlan plan;
    EXPECT_NE(Plan(Definition(c.download), plan).find(c.expect), std::string::npos) << c.download;
  }
  BuildPlan plan;
  // A SetupPath without a download token is refused before any file is read.
  EXPECT_NE(Plan("[Package]\nOutput=Stub.exe\n[Download]\nSetupPath=Full.exe\n", plan)
                .find("needs a [Download] Token"),
            std::string::npos);
}

} // namespace
