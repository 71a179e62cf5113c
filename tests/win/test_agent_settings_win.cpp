// The agent's settings files as the agent reads and writes them, the
// requests that reach them, the host's size queries against a loopback
// server and a file above 4 GiB, and the shortcut removal after a
// successful setup.
#include "autoupdate/AgentHost_win.h"
#include "autoupdate/AgentState.h"
#include "autoupdate/AgentSettings.h"
#include "http/TestHttpServer.h"
#include "net/Http.h"
#include "package/PackageWriter.h"
#include "package/ProcessContext.h"
#include "package/PackageInfo.h"
#include "support/Files.h"
#include "support/Ini.h"
#include "support/VDebug.h"

#include "unit/package_fixtures.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string g_trace;
void CaptureTrace(const char* data, size_t len) {
  g_trace.append(data, len);
}

class AgentSettingsWin : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = TempDir(true) + "velkor_agent_" + std::to_string(GetCurrentProcessId());
    DeleteTree(folder_, true);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    SetAgentFolderForTest(folder_);
    PackageInput in;
    in.address = {"http://127.0.0.1/upd", "Product.info", "Agent.exe", "", ""};
    in.autoUpdateProg = 1;
    const std::string bytes = fixtures::Build(in);
    MemReadFile file(bytes);
    SetRunningFileForTest(std::make_unique<TPackageInfo>(file), "");
    original_ = folder_ + "\\Product.original";
    info_ = folder_ + "\\Product.info";
  }
  void TearDown() override {
    ResetDebugSink();
    SetAgentFolderForTest("");
    SetRunningFileForTest(nullptr, "");
    DeleteTree(folder_, true);
  }
  void Info(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(WriteIniString(info_, section, key, value));
  }
  void Original(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(WriteIniString(original_, section, key, value));
  }
  TSwitches Switches() const { return SwitchesOf(LoadInfoSettings(), state_.Overrides); }
  std::string folder_, original_, info_;
  TAgentState state_;
};

} // namespace

TEST_F(AgentSettingsWin, FilesBesideTheAgentNamedByThePackage) {
  EXPECT_EQ(InfoFilePath(), folder_ + "\\Product.info");
  EXPECT_EQ(OriginalFilePath(), folder_ + "\\Product.original");
  // Missing files read as their defaults.
  TOriginalSettings o = LoadOriginalSettings();
  EXPECT_EQ(o.versionOriginal, 0);
  EXPECT_EQ(o.box.buttons, "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
  EXPECT_EQ(o.box.fontName, "Tahoma");
  EXPECT_EQ(o.box.fontSize, 8);
  EXPECT_EQ(LoadInfoSettings().informW, 360);
  EXPECT_EQ(LoadInfoSettings().informH, 360);
  EXPECT_EQ(o.Text("s32"), "Downloading UPDATE File...");
  Original("AutoUpdate", "s32", "Lade...");
  Original("MsgBox", "FontSize", "11");
  o = LoadOriginalSettings();
  EXPECT_EQ(o.Text("s32"), "Lade...");
  EXPECT_EQ(o.box.fontSize, 11);
}

TEST_F(AgentSettingsWin, OverrideBytesShadowTheInfoFile) {
  Info("NewSetup", "RequestConfirmationBeforeDownload", "1");
  EXPECT_TRUE(Switches().confirmDownload);
  EXPECT_EQ(AgentSettingsRequest(state_, OverrideRequest(1), 0), 0);
  EXPECT_FALSE(Switches().confirmDownload);
  EXPECT_EQ(AgentSettingsRequest(state_, OverrideRequest(1), 0x101), 0); // the low byte: 1
  EXPECT_TRUE(Switches().confirmDownload);
  state_.Overrides = UnsetOverrides();
  Info("NewSetup", "RequestConfirmationBeforeDownload", "yes");
  EXPECT_FALSE(Switches().confirmDownload);
  // Byte 0 has no key: off unless set.
  EXPECT_FALSE(Switches().announceProbe);
  AgentSettingsRequest(state_, OverrideRequest(0), 1);
  EXPECT_TRUE(Switches().announceProbe);
  // Only exactly 1 is inform mode.
  Info("General", "AutoInform", "2");
  EXPECT_FALSE(LoadInfoSettings().informMode);
  Info("General", "AutoInform", "1");
  EXPECT_TRUE(LoadInfoSettings().informMode);
}

TEST_F(AgentSettingsWin, RequestsReadAndWriteTheOriginalFile) {
  Original("OriginalSetup", "VersionOriginal", "12");
  Info("NewSetup", "VersionNew", "13");
  EXPECT_EQ(AgentSettingsRequest(state_, arVersionOriginal, 0), 12);
  EXPECT_EQ(AgentSettingsRequest(state_, arVersionNew, 0), 13);
  state_.Activity = acDownloading;
  EXPECT_EQ(AgentSettingsRequest(state_, arActivity, 0), acDownloading);

  EXPECT_EQ(AgentSettingsRequest(state_, arSetProbeInterval, -1), 0);
  EXPECT_EQ(ReadIniString(original_, "OriginalSetup", "ProbeSecondsInterval", ""), "-1");
  EXPECT_EQ(AgentSettingsRequest(state_, arProbeInterval, 0), -1);
  EXPECT_EQ(AgentSettingsRequest(state_, arSetReAskInterval, 86400), 0);
  EXPECT_EQ(AgentSettingsRequest(state_, arReAskInterval, 0), 86400);

  // A 64-bit stamp comes back as its low 32 bits.
  Original("OriginalSetup", "ProbeSecondsLast", "8589934593");
  EXPECT_EQ(LoadOriginalSettings().probeLast, 8589934593LL);
  EXPECT_EQ(AgentSettingsRequest(state_, arProbeLast, 0), 1);

  // Writing a stamp writes its readable copy too.
  EXPECT_EQ(AgentSettingsRequest(state_, arSetReAskLast, 86400 * 2), 0);
  EXPECT_EQ(LoadOriginalSettings().reAskLast, 86400 * 2);
  EXPECT_EQ(AgentSettingsRequest(state_, arReAskLast, 0), 86400 * 2);
  EXPECT_EQ(ReadIniString(original_, "OriginalSetup", "__ReAskSecondsLast", ""),
            "01-JAN-1900 00:00:00");
  EXPECT_EQ(AgentSettingsRequest(state_, static_cast<TAgentRequest>(99), 5), 0); // no such request
}

TEST_F(AgentSettingsWin, AFailedWriteIsTracedWithItsReason) {
  // A folder where the file should be: the write cannot happen. (A
  // read-only file would do on Windows, but the tests may run as root.)
  ASSERT_TRUE(CreateDirectoryA(original_.c_str(), nullptr));
  g_trace.clear();
  SetDebugSink(&CaptureTrace);
  WriteOriginalValue("VersionOriginal", "4");
  ResetDebugSink();
  EXPECT_EQ(LoadOriginalSettings().versionOriginal, 0);
  EXPECT_NE(g_trace.find("Unable to write VersionOriginal to " + original_ + ": "),
            std::string::npos)
      << g_trace;
}

TEST_F(AgentSettingsWin, HostMeasuresWithHeadAndAboveFourGiB) {
  testhttp::Server server;
  ASSERT_TRUE(server.Ok());
  server.Serve("/upd/Setup.exe", {.body = std::string(5050, 'x')});
  TWinAgentHost host(state_);
  std::string connection;
  if (!IsInternetConnected(connection)) GTEST_SKIP() << "no connection reported";
  EXPECT_EQ(host.RemoteSize(server.Url("/upd/Setup.exe")), 5050);
  for (const std::string& r : server.Requests())
    EXPECT_EQ(r, "HEAD /upd/Setup.exe");
  EXPECT_FALSE(server.Requests().empty());

  // A setup above 4 GiB (a sparse file) is measured whole.
  HANDLE big = CreateFileA((folder_ + "\\Big.exe").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(big, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = 5LL << 30;
  EXPECT_TRUE(SetFilePointerEx(big, end, nullptr, FILE_BEGIN) && SetEndOfFile(big));
  CloseHandle(big);
  EXPECT_EQ(host.FileSize(folder_ + "\\Big.exe"), 5LL << 30);
  DeleteFileA((folder_ + "\\Big.exe").c_str());
}

TEST_F(AgentSettingsWin, ShortcutsNotedBeforeTheEngineGoAfterItsSuccess) {
  const std::string startUp = folder_ + "\\Product.lnk";
  const std::string check = folder_ + "\\Check.lnk";
  for (const std::string& f : {startUp, check})
    ASSERT_TRUE(WriteStringToFile(f, "x", 0, false));
  Original("UnInstall", "StartUpLink", startUp);
  Original("UnInstall", "CheckforNewUpdateLink", check);
  NoteSetupShortcuts();
  // The engine may rewrite the file: the noted paths still count.
  Original("UnInstall", "StartUpLink", folder_ + "\\Other.lnk");
  Info("NewSetup", "RemoveStartUpShortcut", "1");
  RemoveSetupShortcuts();
  EXPECT_FALSE(FileExistsA(startUp));
  EXPECT_TRUE(FileExistsA(check));
  Info("NewSetup", "RemoveCheckForNewUpdateShortcut", "1");
  RemoveSetupShortcuts();
  EXPECT_FALSE(FileExistsA(check));
}

// An agent that cannot write its install folder: its writes go to the state
// file in its own folder, never the version, and reads see them over the
// `.original` file, which stays as the publisher wrote it.
TEST_F(AgentSettingsWin, AnAgentWithAFolderOfItsOwnWritesOnlyThere) {
  const std::string own = folder_ + "\\user";
  ASSERT_TRUE(CreateDirectoryA(own.c_str(), nullptr));
  UseAgentFolders(folder_, own);
  Original("OriginalSetup", "VersionOriginal", "12");
  Original("OriginalSetup", "ProbeSecondsInterval", "3600");
  const std::string publisher = ReadFileToString(original_);
  EXPECT_TRUE(AgentFolderIsOwn());
  EXPECT_EQ(OriginalFilePath(), original_);
  EXPECT_EQ(StateFilePath(), own + "\\Product.original");
  EXPECT_EQ(InfoFilePath(), own + "\\Product.info");

  WriteOriginalValue("VersionOriginal", "13");
  WriteOriginalValue("Stamp", "13");
  EXPECT_EQ(AgentSettingsRequest(state_, arSetProbeInterval, 60), 0);
  EXPECT_EQ(AgentSettingsRequest(state_, arVersionOriginal, 0), 12);
  EXPECT_EQ(AgentSettingsRequest(state_, arProbeInterval, 0), 60);
  EXPECT_EQ(LoadOriginalSettings().stamp, 13);
  EXPECT_EQ(ReadFileToString(original_), publisher);
  EXPECT_EQ(ReadIniString(StateFilePath(), "OriginalSetup", "VersionOriginal", "none"), "none");
  // The setup raised the machine's version: every user's agent sees it.
  Original("OriginalSetup", "VersionOriginal", "13");
  EXPECT_EQ(AgentSettingsRequest(state_, arVersionOriginal, 0), 13);
}

TEST_F(AgentSettingsWin, TheAgentFolderIsTheInstallFolderWhenAFileCanBeMadeThere) {
  const std::string install = SetTrailingBackslash(folder_, true);
  EXPECT_EQ(FolderForAgent(install), install);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((install + "*.tmp").c_str(), &fd);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "the probe file was left: " << fd.cFileName;
  if (h != INVALID_HANDLE_VALUE) FindClose(h);

  // No file can be made in a folder that is not there (the tests run as
  // root, who writes everywhere): the user's own folder, made for it.
  const std::string gone = install + "Gone\\Sample Product\\";
  const std::string own = FolderForAgent(gone);
  char local[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local), S_OK);
  EXPECT_EQ(own, std::string(local) + "\\Velkor\\" + UserAgentFolderName(gone) + "\\");
  EXPECT_TRUE(DirectoryExistsA(own));
  RemoveDirectoryA(own.c_str());
}
