// Folders outside the system's ANSI code page (Windows-1252 under Wine): a
// setup started from such a folder, a TEMP of such a name, an agent
// installed in one. The NoShortNames suite runs where the drive keeps no short name
// for its folders (tests/e2e/noshortnames.sh prepares them).
#include "e2e/agent_cycle.h"
#include "e2e/harness.h"
#include "e2e/packages.h"
#include "e2e/stubrun.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

struct WideRun {
  bool finished = false;
  DWORD exitCode = 0;
  std::wstring boxText; // the error box's text, when one came
};

// The text of a system message box of the process; empty when none.
std::wstring SystemBoxText(DWORD pid, HWND* box) {
  HWND w = nullptr;
  while ((w = FindWindowExW(nullptr, w, L"#32770", nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner != pid || !IsWindowVisible(w)) continue;
    std::wstring text;
    for (HWND c = nullptr; (c = FindWindowExW(w, c, L"Static", nullptr)) != nullptr;) {
      wchar_t buf[2048] = {};
      GetWindowTextW(c, buf, 2048);
      if (wcslen(buf) > text.size()) text = buf;
    }
    *box = w;
    return text;
  }
  return {};
}

// Runs a program by a command line the ANSI code page cannot hold; a
// system message box it shows is read and answered with OK.
WideRun RunWide(const std::wstring& cmdline, DWORD timeoutMs = 60000) {
  WideRun r;
  HANDLE h = nullptr;
  if (!StartProgramW(cmdline, &h)) return r;
  const DWORD pid = GetProcessId(h);
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(h, 0) == WAIT_TIMEOUT && GetTickCount() - start < timeoutMs) {
    HWND box = nullptr;
    if (r.boxText.empty() && !(r.boxText = SystemBoxText(pid, &box)).empty())
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    PumpFor(50);
  }
  r.finished = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  if (!r.finished) TerminateProcess(h, 1);
  GetExitCodeProcess(h, &r.exitCode);
  CloseHandle(h);
  return r;
}

// TEMP and TMP name another folder while it lives.
class TempVariable {
public:
  explicit TempVariable(const std::wstring& folder) {
    for (int i = 0; i < 2; ++i) {
      wchar_t buf[MAX_PATH] = {};
      GetEnvironmentVariableW(kNames[i], buf, MAX_PATH);
      old_[i] = buf;
      SetEnvironmentVariableW(kNames[i], folder.c_str());
    }
  }
  ~TempVariable() {
    for (int i = 0; i < 2; ++i)
      SetEnvironmentVariableW(kNames[i], old_[i].c_str());
  }

private:
  static constexpr const wchar_t* kNames[2] = {L"TEMP", L"TMP"};
  std::wstring old_[2];
};

std::string WindowsTemp() {
  char buf[MAX_PATH];
  GetWindowsDirectoryA(buf, MAX_PATH);
  return std::string(buf) + "\\Temp";
}

const wchar_t* const kFolderNames[] = {L"Загрузки", L"下载"};

} // namespace

TEST(FolderNames, SetupRunsFromAFolderOutsideTheCodePage) {
  for (const wchar_t* leaf : kFolderNames) {
    SCOPED_TRACE(Utf8(leaf));
    TempDir dir(leaf);
    ASSERT_FALSE(dir.Path().empty()) << "no short name";
    const std::string exe = MakePackage(dir, "Setup.exe", EngineInput());
    EngineEnv env(dir, "42");
    const WideRun r = RunWide(L"\"" + dir.Wide("Setup.exe") + L"\" /hide");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 42u);
    EXPECT_TRUE(r.boxText.empty()) << Utf8(r.boxText);
    // The engine is told where the setup is in a form it can open.
    const std::string cmd = env.Read()["cmdline"];
    EXPECT_TRUE(Has(cmd, " /OriginExe=\"" + exe + "\"")) << cmd;
  }
}

TEST(FolderNames, TempOutsideTheCodePageIsTakenByItsShortName) {
  TempDir dir, temp(L"Пример");
  ASSERT_FALSE(temp.Path().empty()) << "no short name";
  const std::string exe = MakePackage(dir, "Setup.exe", EngineInput());
  EngineEnv env(dir, "7");
  StubRun r;
  {
    TempVariable t(temp.Wide());
    r = RunStub(exe, "/hide");
  }
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 7u);
  const std::string cmd = env.Read()["cmdline"];
  EXPECT_EQ(cmd.rfind(temp.Path() + "\\SETUP_", 0), 0u) << cmd;
}

class AgentInCyrillicFolder : public AgentCycle {
protected:
  AgentInCyrillicFolder() : AgentCycle(L"Программы") {}
};

TEST_F(AgentInCyrillicFolder, RunsAWholeUpdateCycleFromTheTestFolder) {
  EngineEnv engine(dir, "0", "1");
  InstallAgent(server.Url("/upd"));
  OfferUpdate(server.Url("/upd"));
  Ini(info, "NewSetup", "RestartProcess", "1");
  UseTestFolder();
  StartProduct();
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(engine.Ran());
  // The product, started by its long name, was found, closed and started
  // again; the agent's own files lie in its folder.
  ASSERT_TRUE(WaitFor([&] { return Count(ProductLog(), "start ") == 2; }, 20000))
      << ProductLog() << viewer.Text();
  EXPECT_TRUE(Has(ProductLog(), "close"));
  EXPECT_TRUE(Has(viewer.Text(), " ==== Role=X_AutoUpdateExe\n")) << viewer.Text();
  EXPECT_TRUE(server.Requests().empty());
}

// --- without short names --------------------------------------------------
// noshortnames.sh makes C:\noshort, whose listing the test cannot read, with
// the folders below in it: the system then finds no short name for them.

namespace {
std::wstring NoShort(const wchar_t* leaf) {
  return std::wstring(L"C:\\noshort\\") + leaf;
}
} // namespace

class NoShortNames : public testing::Test {
protected:
  void SetUp() override {
    wchar_t shortPath[MAX_PATH];
    if (GetFileAttributesW(NoShort(L"Пример").c_str()) == INVALID_FILE_ATTRIBUTES)
      GTEST_SKIP() << "runs under tests/e2e/noshortnames.sh";
    ASSERT_EQ(GetShortPathNameW(NoShort(L"Пример").c_str(), shortPath, MAX_PATH), 0u)
        << "the folder has a short name after all";
  }
};

TEST_F(NoShortNames, SetupSaysWhichFolderAndThatMovingHelps) {
  TempDir dir;
  MakePackage(dir, "Setup.exe", EngineInput());
  for (const wchar_t* leaf : kFolderNames) {
    SCOPED_TRACE(Utf8(leaf));
    const std::wstring exe = NoShort(leaf) + L"\\Setup.exe";
    ASSERT_TRUE(CopyFileW(Widen(dir / "Setup.exe").c_str(), exe.c_str(), FALSE));
    EngineEnv env(dir, "42");
    const WideRun r = RunWide(L"\"" + exe + L"\"");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1603u);
    EXPECT_FALSE(env.Ran());
    EXPECT_TRUE(Has(Utf8(r.boxText), Utf8(NoShort(leaf)))) << Utf8(r.boxText);
    EXPECT_TRUE(Has(Utf8(r.boxText), "Move the setup to another folder")) << Utf8(r.boxText);
    EXPECT_FALSE(Has(Utf8(r.boxText), "CRC")) << Utf8(r.boxText);
    // In the background: no box, the same exit code.
    const WideRun hidden = RunWide(L"\"" + exe + L"\" /hide", 20000);
    EXPECT_TRUE(hidden.finished);
    EXPECT_EQ(hidden.exitCode, 1603u);
    EXPECT_TRUE(hidden.boxText.empty()) << Utf8(hidden.boxText);
    DeleteFileW(exe.c_str());
  }
}

TEST_F(NoShortNames, TempFallsBackToAFolderTheCodePageCanShow) {
  TempDir dir;
  const std::string exe = MakePackage(dir, "Setup.exe", EngineInput());
  EngineEnv env(dir, "7");
  StubRun r;
  {
    TempVariable t(NoShort(L"Пример"));
    r = RunStub(exe, "/hide");
  }
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 7u);
  const std::string cmd = env.Read()["cmdline"];
  EXPECT_EQ(cmd.rfind(WindowsTemp() + "\\SETUP_", 0), 0u) << cmd;
}

// The copy's names reach the deleting cmd in UTF-16: neither the OEM code
// page nor a short name is needed.
TEST_F(NoShortNames, ACopyInAFolderOutsideTheCodePageDeletesItself) {
  const std::wstring folder = NoShort(L"Пример") + L"\\Удалить";
  const std::wstring copy = folder + L"\\X_Агент.exe";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(Widen(FixturePath("selfdel")).c_str(), copy.c_str(), FALSE));
  const WideRun r = RunWide(L"\"" + copy + L"\" /SELFDEL_RD");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(
      WaitFor([&] { return GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES; }, 30000))
      << "left behind: " << Utf8(folder);
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}
