// The role a stub process chooses, shown by its trace: the real velstub.exe
// with packages built by the builder library, run under Wine.
#include "e2e/harness.h"

#include "package/PackageWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace e2e;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

PackageInput BaseSpec() {
  PackageInput input;
  input.languages.push_back({"English", {{"Charset", "0"}, {"s0", "Demo Setup"}}});
  input.address = {"http://127.0.0.1/upd/", "Info.txt", "Agent.exe",
                  "abcdefghijklmnopqrstuvwxyzabcdefghij", "0"};
  PackFile f;
  f.name = "Engine.exe";
  f.launch = true;
  f.launchArgs = "/S";
  f.content = std::make_shared<MemReadFile>(std::string("engine bytes"));
  input.files.push_back(f);
  input.seed = 7;
  return input;
}

// Writes the stub with the package under dir\name.
std::string MakePackage(const TempDir& dir, const std::string& name, const PackageInput& input) {
  std::string out;
  std::string err = BuildPackage(ReadAll(StubPath()), input, out);
  EXPECT_EQ(err, "");
  std::string path = dir / name;
  EXPECT_TRUE(WriteFileText(path, out));
  return path;
}

struct RoleCase {
  const char* what;
  const char* fileName;
  bool autoUpdate;
  uint8_t flags;
  const char* args;
  const char* role;
};

} // namespace

TEST(Roles, ChosenFromTrailerFileNameAndSwitches) {
  const RoleCase cases[] = {
      {"plain setup", "Setup.exe", false, 0, "", "SetupStub"},
      {"second stage, switch in lower case", "Y_Setup.exe", false, 0, "/spancdlvl=2",
       "SpanCdSecondStage"},
      {"second stage wins over the relaunch flag", "Y_Setup.exe", false, kFlagSpannedCdRelaunch,
       "/SpanCdLvl=2 /SpanDiskFName1=\"C:\\a b\\Setup.exe.001\"", "SpanCdSecondStage"},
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
    PackageInput input = BaseSpec();
    input.autoUpdateProg = c.autoUpdate ? 1 : 0;
    input.flags = c.flags;
    std::string exe = MakePackage(dir, c.fileName, input);
    std::string cmd = "\"" + exe + "\"" + (*c.args ? std::string(" ") + c.args : "");
    viewer.Clear();
    RunResult r = RunProgram(cmd, 60000);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
    std::string mine = LinesOfProcess(viewer.Text(), r.pid);
    std::string pid = std::to_string(r.pid);
    EXPECT_NE(mine.find(pid + " ==== STUB START ====> " + cmd + "<\n"), std::string::npos) << mine;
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
  PackageInput input = BaseSpec();
  input.autoUpdateProg = 1;
  std::string exe = MakePackage(dir, "Agent.exe", input);
  RunResult r = RunProgram("\"" + exe + "\" /_ZZ=99 /WAIT=0", 60000);
  ASSERT_TRUE(r.started);
  EXPECT_NE(viewer.Text().find(std::to_string(r.pid) + " CreateAndRun_X_Exe-1 99\n"),
            std::string::npos)
      << viewer.Text();
}

TEST(Roles, SecondStartOfTheSameFileFindsTheFirstWindow) {
  DebugViewer viewer;
  TempDir dir;
  std::string exe = MakePackage(dir, "Setup.exe", BaseSpec());
  // The first instance's window class is its full program path.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = exe.c_str();
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND first = CreateWindowExA(0, exe.c_str(), "first", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
  ASSERT_NE(first, nullptr);
  RunResult r = RunProgram("\"" + exe + "\"", 60000);
  DestroyWindow(first);
  UnregisterClassA(exe.c_str(), wc.hInstance);
  ASSERT_TRUE(r.started);
  EXPECT_NE(viewer.Text().find(std::to_string(r.pid) + " ==== Role=AlreadyRunning\n"),
            std::string::npos)
      << viewer.Text();
}

TEST(Roles, AgentLogOfTheXCopy) {
  TempDir dir;
  PackageInput input = BaseSpec();
  input.autoUpdateProg = 1;
  input.flags = kFlagAgentLog;
  std::string exe = MakePackage(dir, "X_Agent.exe", input);
  RunResult r = RunProgram("\"" + exe + "\" /SleepX=5", 60000);
  ASSERT_TRUE(r.started);
  std::string log = ReadAll(dir / "X_Agent.log");
  for (const char* want : {" X === START === ", " X CommandLine=", " X Agent Version=1.0.0.1\r\n",
                           " X DoRunStubWin() --- Start\r\n", " X ThisIs_X_AutoUpdate_Exe=TRUE\r\n",
                           " X ThisIs_Plain_AutoUpdate_Exe=FALSE\r\n",
                           " X DoRunStubWin() --- End\r\n", " X === EXIT === "})
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;

  // Without the log flag nothing is written.
  TempDir quiet;
  input.flags = 0;
  std::string exe2 = MakePackage(quiet, "X_Agent.exe", input);
  ASSERT_TRUE(RunProgram("\"" + exe2 + "\"", 60000).started);
  EXPECT_FALSE(FileExists(quiet / "X_Agent.log"));
}
