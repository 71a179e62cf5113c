// The role a stub process chooses, shown by its trace: the real velstub.exe
// with packages built by the builder library, run under Wine.
#include "e2e/harness.h"

#include "e2e/packages.h"
#include "support/Utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace e2e;

namespace {

// One row of the table: the package is built under fileName, with autoUpdateProg set from
// autoUpdate and the trailer flags from flags, then started with args; role is the text the trace
// must show after "Role=".
struct RoleCase {
  const char* what;
  const char* fileName;
  bool autoUpdate;
  uint8_t flags;
  const char* args;
  const char* role;
};

} // namespace

// Each case gets its own folder and package. The test waits for the Role line, closes the stub's
// window, waits for STUB END, and then checks the case's lines, taken from that process alone.
TEST(Roles, ChosenFromTrailerFileNameAndSwitches) {
  const RoleCase cases[] = {
      {"plain setup", "Setup.exe", false, 0, "", "SetupStub"},
      {"second stage, switch in lower case", "Y_Setup.exe", false, 0, "/spancdlvl=2",
       "SpanCdSecondStage"},
      {"second stage wins over the relaunch flag", "Y_Setup.exe", false, kFlagSpannedCdRelaunch,
       "/SpanCdLvl=2", "SpanCdSecondStage"},
      {"first stage", "Setup.exe", false, kFlagSpannedCdRelaunch, "", "SpanCdFirstStage"},
      {"plain auto-update exe", "Agent.exe", true, 0, "/_ZZ=99", "PlainAutoUpdateExe"},
      {"plain auto-update exe, name in other case", "AGENT.EXE", true, 0, "", "PlainAutoUpdateExe"},
      {"X_ copy", "X_Agent.exe", true, 0, "", "X_AutoUpdateExe"},
      {"auto-update package under another name", "Setup.exe", true, 0, "", "SetupStub"},
      {"agent name without the flag", "Agent.exe", false, 0, "", "SetupStub"},
  };
  DebugViewer viewer;
  ASSERT_TRUE(viewer.Ok());
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PackageInput input = BaseInput();
    input.autoUpdateProg = c.autoUpdate ? 1 : 0;
    input.flags = c.flags;
    std::string exe = MakePackage(dir, c.fileName, input);
    // An empty args adds nothing, not even a blank. The stub's trace repeats this exact text
    // between "====> " and "<". For example, "/spancdlvl=2" gives "\"<dir>\\Y_Setup.exe\"
    // /spancdlvl=2".
    std::string cmd = "\"" + exe + "\"" + (*c.args ? std::string(" ") + c.args : "");
    viewer.Clear();
    // The reaper is declared inside the loop, so its watches last for one case only.
    ProcessReaper reaper;
    reaper.Watch(exe);
    reaper.Watch(dir / "X_Agent.exe"); // started by the plain auto-update exe
    const DWORD id = StartProgram(cmd);
    ASSERT_NE(id, 0u);
    const std::string pid = std::to_string(id);
    // Roles with a window keep running until it is closed.
    EXPECT_TRUE(WaitFor(
        [&] { return viewer.Text().find(pid + " ==== Role=") != std::string::npos; }, 20000));
    CloseStubWindow(exe);
    EXPECT_TRUE(WaitFor(
        [&] { return viewer.Text().find(pid + " ==== STUB END ====> ") != std::string::npos; },
        20000));
    std::string mine = LinesOfProcess(viewer.Text(), id);
    EXPECT_NE(mine.find(pid + " ==== STUB START ====> " + cmd + "<\n"), std::string::npos) << mine;
    // This line reflects the trailer's autoUpdateProg alone. The "auto-update package under
    // another name" case shows TRUE while its role is SetupStub.
    EXPECT_NE(mine.find(pid + " ==== ThisIs_AutoUpdateProg=" + (c.autoUpdate ? "TRUE" : "FALSE")),
              std::string::npos)
        << mine;
    EXPECT_NE(mine.find(pid + " ==== Role=" + c.role + "\n"), std::string::npos) << mine;
    EXPECT_NE(mine.find(pid + " ==== STUB END ====> " + cmd + "<\n"), std::string::npos) << mine;
  }
}

TEST(Roles, PlainAutoUpdateExeTracesItsZzSwitch) {
  DebugViewer viewer;
  TempDir dir;
  PackageInput input = BaseInput();
  input.autoUpdateProg = 1;
  std::string exe = MakePackage(dir, "Agent.exe", input);
  ProcessReaper reaper;
  reaper.Watch(dir / "X_Agent.exe");
  // The plain auto-update exe traces the value of its /_ZZ switch; 99 must appear as
  // "CreateAndRun_X_Exe-1 99".
  RunResult r = RunProgram("\"" + exe + "\" /_ZZ=99 /WAIT=0", 60000);
  ASSERT_TRUE(r.started);
  EXPECT_NE(viewer.Text().find(std::to_string(r.pid) + " CreateAndRun_X_Exe-1 99\n"),
            std::string::npos)
      << viewer.Text();
}

TEST(Roles, SecondStartOfTheSameFileFindsTheFirstWindow) {
  DebugViewer viewer;
  TempDir dir;
  std::string exe = MakePackage(dir, "Setup.exe", BaseInput());
  // The first instance's window class is its full program path.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  // The class name is the package's full path, registered in this test process. The stub started
  // next finds a window of that class and reports AlreadyRunning.
  wc.lpszClassName = exe.c_str();
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND first = CreateWindowExA(0, exe.c_str(), "first", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
  ASSERT_NE(first, nullptr);
  RunResult r = RunProgram("\"" + exe + "\"", 60000);
  // The window and class are removed only after RunProgram returns, so they exist for the stub's
  // whole run.
  DestroyWindow(first);
  UnregisterClassA(exe.c_str(), wc.hInstance);
  ASSERT_TRUE(r.started);
  EXPECT_NE(viewer.Text().find(std::to_string(r.pid) + " ==== Role=AlreadyRunning\n"),
            std::string::npos)
      << viewer.Text();
}

TEST(Roles, XCopyStartedWhileAnotherOfItsInstallStartsEndsAtOnce) {
  DebugViewer viewer;
  TempDir dir;
  PackageInput input = BaseInput();
  input.autoUpdateProg = 1;
  const std::string exe = MakePackage(dir, "X_Agent.exe", input);
  // The other copy holds the install's lock, its window not there yet.
  HANDLE lock = CreateMutexA(nullptr, FALSE, ("VelkorAgentCopy." + PathHashHex(exe)).c_str());
  ASSERT_NE(lock, nullptr);
  ProcessReaper reaper;
  reaper.Watch(exe);
  RunResult r = RunProgram("\"" + exe + "\"", 60000);
  CloseHandle(lock);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(viewer.Text().find(std::to_string(r.pid) + " ==== Role=AlreadyRunning\n"),
            std::string::npos)
      << viewer.Text();
  EXPECT_TRUE(FileExists(exe));
}

TEST(Roles, AgentLogOfTheXCopy) {
  TempDir dir;
  PackageInput input = BaseInput();
  input.autoUpdateProg = 1;
  input.flags = kFlagAgentLog;
  std::string exe = MakePackage(dir, "X_Agent.exe", input);
  ProcessReaper reaper;
  reaper.Watch(exe);
  ASSERT_NE(StartProgram("\"" + exe + "\" /SleepX=5"), 0u);
  // The log is written next to the exe as X_Agent.log. "WinMain" showing up means the copy is
  // running before its window is closed.
  ASSERT_TRUE(WaitFor(
      [&] { return ReadAll(dir / "X_Agent.log").find("WinMain") != std::string::npos; }, 20000));
  CloseStubWindow(exe);
  // The copy deletes itself when its window is gone.
  EXPECT_TRUE(WaitFor([&] { return !FileExists(exe); }, 20000));
  std::string log = ReadAll(dir / "X_Agent.log");
  // The log's lines end in "\r\n", so each expected line carries it.
  for (const char* want : {" X === START === ", " X CommandLine=", " X Agent Version=1.0.0.1\r\n",
                           " X DoRunStubWin() --- Start\r\n", " X ThisIs_X_AutoUpdate_Exe=TRUE\r\n",
                           " X ThisIs_Plain_AutoUpdate_Exe=FALSE\r\n",
                           " X DoRunStubWin() --- End\r\n", " X === EXIT === "})
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;

  // Without the log flag nothing is written.
  TempDir quiet;
  // The same input is reused with the log flag cleared and built into a separate folder.
  // PumpFor(1500) gives the copy time to write before its window is closed.
  input.flags = 0;
  std::string exe2 = MakePackage(quiet, "X_Agent.exe", input);
  reaper.Watch(exe2);
  ASSERT_NE(StartProgram("\"" + exe2 + "\""), 0u);
  PumpFor(1500);
  CloseStubWindow(exe2);
  EXPECT_TRUE(WaitFor([&] { return !FileExists(exe2); }, 20000));
  EXPECT_FALSE(FileExists(quiet / "X_Agent.log"));
}
