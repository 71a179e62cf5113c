#include "package/TGFileInfo.h"
#include "tools/velpack/BuildDef.h"
#include "tools/velpack/FileTimes.h"
#include "tools/velpack/Ini.h"
#include "unit/package_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(VelpackIni, KeepsOrderAndAppliesOverrides) {
  IniFile ini;
  ASSERT_EQ(ParseIni("\xEF\xBB\xBF; comment\r\n[Language.English]\r\nCharset = 0\n"
                     "s4=<P>Need: <T>  <SPACE_REQ> MB<P>\n# other comment\n"
                     "s1=\"  padded  \"\n[Package]\nFile=b\nFile=a\n",
                     ini),
            "");
  ASSERT_EQ(ini.sections.size(), 2u);
  const auto& lang = ini.sections[0].entries;
  ASSERT_EQ(lang.size(), 3u);
  EXPECT_EQ(lang[0].key, "Charset");
  EXPECT_EQ(lang[0].value, "0");
  EXPECT_EQ(lang[1].value, "<P>Need: <T>  <SPACE_REQ> MB<P>");
  EXPECT_EQ(lang[2].value, "  padded  ");

  EXPECT_EQ(ApplyIniSet(ini, "language.english.S4=x=y"), "");
  EXPECT_EQ(ApplyIniSet(ini, "Language.English.s0=Title"), "");
  EXPECT_EQ(ApplyIniSet(ini, "Address.Token=abc"), "");
  EXPECT_EQ(ini.sections[0].entries[1].value, "x=y");
  EXPECT_EQ(ini.sections[0].entries.back().key, "s0");
  ASSERT_NE(ini.Find("address"), nullptr);
  EXPECT_NE(ApplyIniSet(ini, "NoDot=1"), "");
  EXPECT_NE(ApplyIniSet(ini, "Package.=1"), "");

  for (const char* bad :
       {"key=outside\n", "[Package\n", "[]\n", "[A]\n[a]\n", "[A]\nnoequals\n", "[A]\n=v\n"})
    EXPECT_NE(ParseIni(bad, ini), "") << bad;
}

TEST(VelpackNames, TokensAndWindowsFileNames) {
  EXPECT_TRUE(IsValidToken("abcdefghijklmnopqrstuvwxyzabcdefghij"));
  EXPECT_FALSE(IsValidToken("abcdefghijklmnopqrstuvwxyzabcdefghi"));
  EXPECT_FALSE(IsValidToken("Abcdefghijklmnopqrstuvwxyzabcdefghij"));
  for (const char* good : {"Engine.exe", "a b.txt", "config.sys", "COM10.txt", "CONSOLE.txt"})
    EXPECT_TRUE(IsWindowsFileName(good)) << good;
  for (const char* bad : {"", ".", "..", "a:b", "a?b", "a<b", "trail.", "trail ", "con", "CON.txt",
                          "con.x.y.txt", "lpt1.log", "nul .txt", "tab\there"})
    EXPECT_FALSE(IsWindowsFileName(bad)) << bad;
}

TEST(VelpackTimes, PacksLocalTimes) {
  EXPECT_EQ(PackDosTime(2017, 3, 4, 17, 22, 58), 1248103133u);
  EXPECT_EQ(FormatDosTime(PackDosTime(1975, 6, 1, 1, 1, 1)), "1980-01-01 00:00:00");
  const fs::path p = fs::temp_directory_path() / "velkor_time_test.txt";
  { std::ofstream(p) << "x"; }
  ASSERT_TRUE(SetFileDosTime(p.string(), 1248103133u));
  EXPECT_EQ(DosTimeOfFile(p.string()), 1248103133u);
  fs::remove(p);
}

// A definition and its payload in a scratch folder.
class VelpackPlan : public ::testing::Test {
protected:
  void SetUp() override {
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
    std::ofstream(dir_ / rel, std::ios::binary) << text;
  }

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
  ASSERT_EQ(Plan("[Package]\nOutput=Setup.exe\nFolder=payload\nLaunch=engine.EXE\n"
                 "LaunchArgs=/s\nActivityBar=1\nAgentLog=yes\nMakeAgentCopy=true\n"
                 "AlwaysShowTempDrive=1\nSpannedCdRelaunch=1\nDiskSize=1457664\n"
                 "[Address]\nInfoFile=P.info\nHide=1\n"
                 "[Download]\nSource=http://example.invalid/\nSize=42\n"
                 "[Language.English]\ns1=One\ns0=Zero\n[Language.Deutsch]\ns1=Eins\n",
                 plan, {"Address.Token=abcdefghijklmnopqrstuvwxyzabcdefghij"}),
            "");
  const PackageInput& s = plan.input;
  EXPECT_EQ(plan.outPath, (dir_ / "Setup.exe").lexically_normal().string());
  EXPECT_EQ(plan.stubPath, (dir_ / "velstub.exe").string());
  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files[0].name, "Engine.exe");
  EXPECT_TRUE(s.files[0].launch);
  EXPECT_EQ(s.files[0].launchArgs, "/s");
  EXPECT_EQ(s.files[1].name, "b.txt");
  EXPECT_EQ(s.flags,
            kFlagActivityBar | kFlagAgentLog | kFlagAlwaysShowTempDrive | kFlagSpannedCdRelaunch);
  EXPECT_EQ(s.diskSize, 1457664);
  EXPECT_EQ(s.makeAgentCopy, 1);
  EXPECT_EQ(s.address[kInfoFile], "P.info");
  EXPECT_EQ(s.address[kPackageToken], "abcdefghijklmnopqrstuvwxyzabcdefghij");
  EXPECT_EQ(s.address[kHideFlag], "1");
  EXPECT_TRUE(s.hasDownloadBlock);
  EXPECT_EQ(s.download[kAlwaysDownload], "0");
  EXPECT_EQ(s.download[kSetupSize], "42");
  ASSERT_EQ(s.languages.size(), 2u);
  EXPECT_EQ(s.languages[0].name, "English");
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
  };
  for (const auto& c : cases) {
    BuildPlan plan;
    EXPECT_NE(Plan(c.ini, plan).find(c.expect), std::string::npos) << c.ini;
  }
  fs::create_directories(dir_ / "payload" / "sub");
  BuildPlan plan;
  EXPECT_NE(Plan(base, plan).find("subfolders"), std::string::npos);
}

} // namespace
