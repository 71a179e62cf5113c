#include "setup/StubSetup.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

TEST(StubSetupText, MegabytesByMagnitude) {
  const std::pair<double, const char*> cases[] = {
      {40000000, "38.1"}, {39000000, "37.2"},       {10485760, "10.00"}, {10485761, "10.0"},
      {1048576, "1.00"},  {1048575, "1.000"},       {0, "0.000"},        {-5, "0.000"},
      {524288, "0.500"},  {4509716480.0, "4300.8"}, // beyond 4 GiB
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(MegabytesText(bytes), text) << bytes;
}

namespace {
std::string Defaults(const std::string&, const std::string& def) {
  return def;
}
} // namespace

TEST(StubSetupText, TempDriveQuestion) {
  // Short of space: s3 replaces s2, the figures in MB.
  EXPECT_EQ(TempDriveQuestionText("c:\\Temp\\SETUP_1", true, 40000000, 39000000, Defaults),
            "Limited Free Space on your Temp Drive! (C:)<P>"
            "<P>Estimated space required on your Temp drive is: <T>  38.1 MB<P>"
            "Free space available on your Temp drive is: <T>  37.2 MB<P>"
            "<P>Continue with Setup?<P>");
  // Enough room and no flag: nothing to ask.
  EXPECT_EQ(TempDriveQuestionText("C:\\T", false, 1000, 2000, Defaults), "");
  // The flag asks even with room; the package's own texts are used.
  const std::map<std::string, std::string> lang = {{"s2", "Into <DRIVE>;"},
                                                   {"s4", " need <SPACE_REQ>"},
                                                   {"s5", " have <SPACE_AVAIL>"},
                                                   {"s6", "?"}};
  auto fromPackage = [&](const std::string& key, const std::string& def) {
    auto it = lang.find(key);
    return it == lang.end() ? def : it->second;
  };
  EXPECT_EQ(TempDriveQuestionText("d:\\x", true, 0, 2097152, fromPackage),
            "Into D:; need 0.000 have 2.00?");
  // Need equal to free counts as short.
  EXPECT_EQ(TempDriveQuestionText("C:\\T", false, 5, 5, fromPackage).rfind("Limited Free Space", 0),
            0u);
}

TEST(StubSetupText, EngineCommandLine) {
  struct Case {
    const char* what;
    const char* spec;
    const char* args;
    bool agent;
    const char* expected;
  };
  const Case cases[] = {
      {"no arguments", "Engine.exe*", "", false,
       "C:\\T\\SETUP_9\\Engine.exe /TH_ID=_2468 /OriginExe=\"C:\\x\\Setup.exe\""},
      {"no star", "Engine.exe", "a b", false,
       "C:\\T\\SETUP_9\\Engine.exe a b /TH_ID=_2468 /OriginExe=\"C:\\x\\Setup.exe\""},
      {"stub arguments before the launch spec's", "Engine.exe*/S /v", "alpha beta", false,
       "C:\\T\\SETUP_9\\Engine.exe alpha beta /S /v /TH_ID=_2468 /OriginExe=\"C:\\x\\Setup.exe\""},
      {"launch spec arguments only", "Engine.exe* /S ", "", false,
       "C:\\T\\SETUP_9\\Engine.exe /S /TH_ID=_2468 /OriginExe=\"C:\\x\\Setup.exe\""},
      {"own /OriginExe= kept, none added", "Engine.exe*", "/OriginExe=\"D:\\o.exe\"", false,
       "C:\\T\\SETUP_9\\Engine.exe /OriginExe=\"D:\\o.exe\" /TH_ID=_2468"},
      {"the search is case-sensitive", "Engine.exe*", "/originexe=x", false,
       "C:\\T\\SETUP_9\\Engine.exe /originexe=x /TH_ID=_2468 /OriginExe=\"C:\\x\\Setup.exe\""},
      {"agent", "Engine.exe*", "", true,
       "C:\\T\\SETUP_9\\Engine.exe /TH_ID=_2468 /OriginExe=\"C:\\x\\Setup.exe\" /AutoUpdateProg"},
      {"spanned-CD switches cut out", "Engine.exe*",
       "a /SpanCdLvl=2 /SpanDiskFName1=\"E:\\Setup.exe.001\" /OriginExe=\"E:\\Setup.exe\"", false,
       "C:\\T\\SETUP_9\\Engine.exe a /OriginExe=\"E:\\Setup.exe\" /TH_ID=_2468"},
      {"a cut segment at the end", "Engine.exe*/SpanCdLvl=2", "", false,
       "C:\\T\\SETUP_9\\Engine.exe /TH_ID=_2468 /OriginExe=\"C:\\x\\Setup.exe\""},
  };
  for (const Case& c : cases) {
    EngineCommandInput in;
    in.targetFolder = "C:\\T\\SETUP_9";
    in.launchTarget = c.spec;
    in.argText = c.args;
    in.threadTag = ThreadTag(2468);
    in.stubPath = "C:\\x\\Setup.exe";
    in.autoUpdateProg = c.agent;
    EXPECT_EQ(EngineCommandLine(in), c.expected) << c.what;
  }
  EXPECT_EQ(SetupAtomName(ThreadTag(7)), "RyqwZbfgrtFlxzGgnmqJiCtbdew_7");
  EXPECT_EQ(SetupDialogClass(ThreadTag(7)), ".SDialog_Class_Name._7");
}

TEST(StubSetup, DownloadAddressJoinsSourceAndName) {
  EXPECT_EQ(DownloadAddress("http://h/dl", "Setup.exe"), "http://h/dl/Setup.exe");
  EXPECT_EQ(DownloadAddress("http://h/dl/", "Setup.exe"), "http://h/dl/Setup.exe");
  EXPECT_EQ(DownloadAddress("h/dl", "Setup.exe"), "h/dl/Setup.exe");
}

// The folder's rules as SDDL: protected from the parent's rules, every entry
// passed on to files and folders inside, and only SYSTEM and Administrators
// may write (FA); everyone else at most reads and runs.
TEST(GuardedFolder, OnlySystemAndAdministratorsMayWrite) {
  const std::string sddl = kGuardedFolderSddl;
  ASSERT_EQ(sddl.rfind("D:PAI(", 0), 0u) << sddl;
  std::map<std::string, std::string> rightsOf;
  for (size_t open = sddl.find('('); open != std::string::npos; open = sddl.find('(', open + 1)) {
    const size_t close = sddl.find(')', open);
    ASSERT_NE(close, std::string::npos) << sddl;
    std::vector<std::string> f;
    std::stringstream ace(sddl.substr(open + 1, close - open - 1));
    for (std::string part; std::getline(ace, part, ';');)
      f.push_back(part);
    ASSERT_EQ(f.size(), 6u) << sddl;
    EXPECT_EQ(f[0], "A");
    EXPECT_EQ(f[1], "OICI");
    rightsOf[f[5]] = f[2];
  }
  EXPECT_EQ(rightsOf,
            (std::map<std::string, std::string>{{"SY", "FA"}, {"BA", "FA"}, {"BU", "FRFX"}}));
}
