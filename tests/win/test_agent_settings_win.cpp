// The agent's settings files as the agent reads and writes them, the
// requests that reach them, the size test of the update decision against a
// loopback server, and the shortcut removal after a successful setup.
#include "autoupdate/AgentState.h"
#include "autoupdate/StubGlob.h"
#include "autoupdate/UpdateDecision.h"
#include "http/TestHttpServer.h"
#include "net/InetHTTP.h"
#include "package/PackageWriter.h"
#include "package/ProcessContext.h"
#include "package/TGFileInfo.h"
#include "support/Files.h"
#include "support/Ini.h"
#include "support/VDebug.h"

#include "unit/package_fixtures.h"

#include <windows.h>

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
    SetRunningFileForTest(std::make_unique<TGFileInfo>(file), "");
    OverrideBytes() = UnsetOverrides();
    AgentState() = TAgentState{};
    original_ = folder_ + "\\Product.original";
    info_ = folder_ + "\\Product.info";
  }
  void TearDown() override {
    ResetDebugSink();
    SetAgentFolderForTest("");
    SetRunningFileForTest(nullptr, "");
    OverrideBytes() = UnsetOverrides();
    AgentState() = TAgentState{};
    DeleteTree(folder_, true);
  }
  void Info(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(WriteIniString(info_, section, key, value));
  }
  void Original(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(WriteIniString(original_, section, key, value));
  }
  std::string folder_, original_, info_;
};

} // namespace

TEST_F(AgentSettingsWin, FilesBesideTheAgentNamedByThePackage) {
  EXPECT_EQ(InfoFilePath(), folder_ + "\\Product.info");
  EXPECT_EQ(OriginalFilePath(), folder_ + "\\Product.original");
  // Missing files read as their defaults.
  EXPECT_EQ(VersionOriginal(), 0);
  EXPECT_EQ(AgentBtnText(), "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
  EXPECT_EQ(AgentFontName(), "Tahoma");
  EXPECT_EQ(AgentFontSize(), 8);
  EXPECT_EQ(AutoInformW(), 360);
  EXPECT_EQ(AutoInformH(), 360);
  EXPECT_EQ(AgentText("s32"), "Downloading UPDATE File...");
  Original("AutoUpdate", "s32", "Lade...");
  EXPECT_EQ(AgentText("s32"), "Lade...");
}

TEST_F(AgentSettingsWin, OverrideBytesShadowTheInfoFile) {
  Info("NewSetup", "RequestConfirmationBeforeDownload", "1");
  EXPECT_TRUE(RequestConfirmationBeforeDownload());
  EXPECT_EQ(AgentSettingsRequest(21, 0), 0);
  EXPECT_FALSE(RequestConfirmationBeforeDownload());
  EXPECT_EQ(AgentSettingsRequest(21, 0x101), 0); // the low byte: 1
  EXPECT_TRUE(RequestConfirmationBeforeDownload());
  OverrideBytes() = UnsetOverrides();
  Info("NewSetup", "RequestConfirmationBeforeDownload", "yes");
  EXPECT_FALSE(RequestConfirmationBeforeDownload());
  // Byte 0 has no key: off unless set.
  EXPECT_FALSE(AnnounceProbe());
  AgentSettingsRequest(20, 1);
  EXPECT_TRUE(AnnounceProbe());
  // Only exactly 1 is inform mode.
  Info("General", "AutoInform", "2");
  EXPECT_FALSE(InformMode());
  Info("General", "AutoInform", "1");
  EXPECT_TRUE(InformMode());
}

TEST_F(AgentSettingsWin, RequestsReadAndWriteTheOriginalFile) {
  Original("OriginalSetup", "VersionOriginal", "12");
  Info("NewSetup", "VersionNew", "13");
  EXPECT_EQ(AgentSettingsRequest(4, 0), 12);
  EXPECT_EQ(AgentSettingsRequest(5, 0), 13);
  AgentActivity() = 2;
  EXPECT_EQ(AgentSettingsRequest(7, 0), 2);
  AgentActivity() = 0;

  EXPECT_EQ(AgentSettingsRequest(12, -1), 0);
  EXPECT_EQ(ReadIniString(original_, "OriginalSetup", "ProbeSecondsInterval", ""), "-1");
  EXPECT_EQ(AgentSettingsRequest(8, 0), -1);
  EXPECT_EQ(AgentSettingsRequest(13, 86400), 0);
  EXPECT_EQ(AgentSettingsRequest(9, 0), 86400);

  // A 64-bit stamp comes back as its low 32 bits.
  Original("OriginalSetup", "ProbeSecondsLast", "8589934593");
  EXPECT_EQ(ProbeSecondsLast(), 8589934593LL);
  EXPECT_EQ(AgentSettingsRequest(10, 0), 1);

  // Writing a stamp writes its readable copy too.
  EXPECT_EQ(AgentSettingsRequest(15, 86400 * 2), 0);
  EXPECT_EQ(ReAskSecondsLast(), 86400 * 2);
  EXPECT_EQ(AgentSettingsRequest(11, 0), 86400 * 2);
  EXPECT_EQ(ReadIniString(original_, "OriginalSetup", "__ReAskSecondsLast", ""),
            "01-JAN-1900 00:00:00");
  EXPECT_EQ(AgentSettingsRequest(99, 5), 0);
}

TEST_F(AgentSettingsWin, AFailedWriteIsTracedWithItsReason) {
  // A folder where the file should be: the write cannot happen. (A
  // read-only file would do on Windows, but the tests may run as root.)
  ASSERT_TRUE(CreateDirectoryA(original_.c_str(), nullptr));
  g_trace.clear();
  SetDebugSink(&CaptureTrace);
  SetVersionOriginal(4);
  ResetDebugSink();
  EXPECT_EQ(VersionOriginal(), 0);
  EXPECT_NE(g_trace.find("Unable to write VersionOriginal to " + original_ + ": "),
            std::string::npos)
      << g_trace;
}

TEST_F(AgentSettingsWin, SizeTestAsksTheServerWithHeadOnly) {
  testhttp::Server server;
  ASSERT_TRUE(server.Ok());
  server.Serve("/upd/Setup.exe", {.body = std::string(5050, 'x')});
  Info("NewSetup", "SizeOfUpdateFile", "5000");
  std::string connection;
  if (!IsInternetConnected(connection)) GTEST_SKIP() << "no connection reported";
  EXPECT_TRUE(UpdateSizeTest(server.Url("/upd"), "Setup.exe", "News.rtf"));
  for (const std::string& r : server.Requests())
    EXPECT_EQ(r, "HEAD /upd/Setup.exe");
  EXPECT_FALSE(server.Requests().empty());

  // 100 bytes off fails; a file in the location folder is measured directly.
  Info("NewSetup", "SizeOfUpdateFile", "4950");
  EXPECT_FALSE(UpdateSizeTest(server.Url("/upd"), "Setup.exe", "News.rtf"));
  ASSERT_TRUE(WriteStringToFile(folder_ + "\\Setup.exe", std::string(4999, 'y'), 0, false));
  EXPECT_TRUE(UpdateSizeTest(folder_, "Setup.exe", "News.rtf"));
  // A setup above 4 GiB (a sparse file) is measured and compared whole.
  HANDLE big = CreateFileA((folder_ + "\\Big.exe").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(big, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = 5LL << 30;
  EXPECT_TRUE(SetFilePointerEx(big, end, nullptr, FILE_BEGIN) && SetEndOfFile(big));
  CloseHandle(big);
  Info("NewSetup", "SizeOfUpdateFile", "5368709120");
  EXPECT_TRUE(UpdateSizeTest(folder_, "Big.exe", "News.rtf"));
  Info("NewSetup", "SizeOfUpdateFile", "1073741824"); // the low 32 bits of 5 GiB
  EXPECT_FALSE(UpdateSizeTest(folder_, "Big.exe", "News.rtf"));
  DeleteFileA((folder_ + "\\Big.exe").c_str());
  Info("NewSetup", "SizeOfUpdateFile", "5000");
  // Test mode takes the test folder, and never asks a server.
  server.ClearLog();
  AgentState().TestMode = true;
  AgentState().TestFolder = folder_;
  EXPECT_TRUE(UpdateSizeTest(server.Url("/upd"), "Setup.exe", "News.rtf"));
  AgentState().TestFolder = folder_ + "\\none";
  Info("NewSetup", "SizeOfUpdateFile", "0");
  EXPECT_TRUE(UpdateSizeTest(server.Url("/upd"), "Setup.exe", "News.rtf")); // -1 against 0
  EXPECT_TRUE(server.Requests().empty());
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
