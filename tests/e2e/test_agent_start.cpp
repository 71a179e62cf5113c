// The plain auto-update program starting its X_ copy and forwarding its
// switches, and the spanned-CD first stage handing over to its copy.
#include "autoupdate/AgentProtocol.h"
#include "e2e/packages.h"
#include "ui/StubWin.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

PackageInput AgentInput() {
  PackageInput input = BaseInput();
  input.autoUpdateProg = 1;
  return input;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

} // namespace

TEST(AgentStart, PlainExeStartsItsXCopyWithTransientAndDelay) {
  DebugViewer viewer;
  TempDir dir;
  ProcessReaper reaper;
  const std::string agent = MakePackage(dir, "Agent.exe", AgentInput());
  const std::string xPath = dir / "X_Agent.exe";
  reaper.Watch(xPath);

  RunResult r = RunProgram("\"" + agent + "\" /TRANSIENT=a=1 /DELAY=5", 60000);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0u);
  // The copy traces its own command line when it starts.
  const std::string want = " ==== STUB START ====> \"" + xPath + "\" /TRANSIENTx=a=1 /SleepX=5<";
  EXPECT_TRUE(WaitFor([&] { return Contains(viewer.Text(), want); }, 10000)) << viewer.Text();
  EXPECT_TRUE(
      WaitFor([&] { return Contains(viewer.Text(), " ==== Role=X_AutoUpdateExe\n"); }, 10000))
      << viewer.Text();
}

// A recorder stands in for a running X_ copy: same path, same window class.
class RunningXCopy : public testing::Test {
protected:
  void SetUp() override {
    agent = MakePackage(dir, "Agent.exe", AgentInput());
    xPath = dir / "X_Agent.exe";
    ASSERT_TRUE(CopyFileTo(FixturePath("xrecorder"), xPath));
    reaper.Watch(xPath);
    recorder = StartProgram("\"" + xPath + "\" /life=60");
    ASSERT_NE(recorder, 0u);
    ASSERT_TRUE(WaitFor([&] { return Contains(viewer.Text(), " recorder ready"); }, 10000));
  }
  // The recorder traced this message.
  bool Got(UINT msg, WPARAM wp, LPARAM lp) {
    return Contains(viewer.Text(), std::to_string(recorder) + " recv " + std::to_string(msg) + " " +
                                       std::to_string(wp) + " " + std::to_string(lp) + "\n");
  }

  DebugViewer viewer;
  TempDir dir;
  ProcessReaper reaper;
  std::string agent, xPath;
  DWORD recorder = 0;
};

TEST_F(RunningXCopy, GetsTheSwitchesAsMessagesAndNoNewCopy) {
  // Another install's copy of the same name, its window newer than ours: it
  // must hear nothing.
  TempDir other;
  const std::string otherX = other / "X_Agent.exe";
  ASSERT_TRUE(CopyFileTo(FixturePath("xrecorder"), otherX));
  reaper.Watch(otherX);
  const DWORD decoy = StartProgram("\"" + otherX + "\" /life=60");
  ASSERT_TRUE(WaitFor(
      [&] { return Contains(viewer.Text(), std::to_string(decoy) + " recorder ready"); }, 10000));

  const std::string recorderBytes = ReadAll(xPath);
  RunResult r = RunProgram("\"" + agent + "\" /_ZZ=99 /STOP=0 /WM_MSG=7 /TEST=1", 60000);
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(WaitFor([&] { return Got(wm_AgentMsg, arCheckNow, cnProbe); }, 5000))
      << viewer.Text();
  EXPECT_TRUE(Got(wm_ShutDown, 0, 0)) << viewer.Text(); // /STOP=0
  EXPECT_TRUE(Got(wm_LocalMsg, 7, 0)) << viewer.Text(); // /WM_MSG=7
  // The copy was running already: no shutdown request, and no new copy.
  EXPECT_FALSE(Got(wm_ShutDown, 2, 0)) << viewer.Text();
  EXPECT_EQ(ReadAll(xPath), recorderBytes);
  EXPECT_FALSE(Contains(viewer.Text(), std::to_string(decoy) + " recv ")) << viewer.Text();
}

TEST_F(RunningXCopy, OddSwitchValues) {
  // /WM_MSG=a:b is not a number pair: 0 and 0. /STOP=-1 posts nothing.
  RunResult r = RunProgram("\"" + agent + "\" /_ZZ=99 /STOP=-1 /WM_MSG=a:b /TEST=0", 60000);
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(WaitFor([&] { return Got(wm_AgentMsg, arCheckNow, 0); }, 5000)) << viewer.Text();
  EXPECT_TRUE(Got(wm_LocalMsg, 0, 0)) << viewer.Text();
  EXPECT_FALSE(Contains(viewer.Text(), std::to_string(recorder) + " recv 1123 ")) << viewer.Text();
}

TEST(AgentStart, SpannedFirstStageStartsItsSecondStageFromTheTempFolder) {
  DebugViewer viewer;
  TempDir dir;
  ProcessReaper reaper;
  PackageInput input = BaseInput();
  input.flags = kFlagSpannedCdRelaunch;
  const std::string setup = MakePackage(dir, "Setup.exe", input);
  RunResult r = RunProgram("\"" + setup + "\" /lang=de", 60000);
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(Contains(viewer.Text(), std::to_string(r.pid) + " ==== Role=SpanCdFirstStage\n"));

  // The second stage announces itself with its command line.
  const std::string tail = "\\Y_Setup.exe\" /lang=de /SpanCdLvl=2 /SpanDiskFName1=\"" + setup +
                           ".001\" /OriginExe=\"" + setup + "\"<";
  ASSERT_TRUE(WaitFor([&] { return Contains(viewer.Text(), tail); }, 10000)) << viewer.Text();
  const std::string& t = viewer.Text();
  size_t at = t.find(tail);
  size_t lineStart = t.rfind('\n', at) + 1;
  std::string line = t.substr(lineStart, at - lineStart);
  // "<pid> ==== STUB START ====> \"<temp>\\SETUP_<n>"
  size_t q = line.find('"');
  ASSERT_NE(q, std::string::npos);
  const std::string folder = line.substr(q + 1);
  EXPECT_NE(folder.find("\\SETUP_"), std::string::npos) << folder;
  const std::string copy = folder + "\\Y_Setup.exe";
  reaper.Watch(copy);
  // (its role follows its first line: under load, a moment later)
  EXPECT_TRUE(
      WaitFor([&] { return Contains(viewer.Text(), " ==== Role=SpanCdSecondStage\n"); }, 10000))
      << viewer.Text();
  // When it is done, the second stage removes itself and its folder.
  EXPECT_TRUE(
      WaitFor([&] { return GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES; }, 20000))
      << folder;
}

TEST(AgentStart, SwitchesReachTheWindowOfARealXCopy) {
  // The real copy has more top-level windows than its own (Wine gives each
  // GUI thread hidden ones): /STOP= must still reach the agent's window.
  DebugViewer viewer;
  TempDir dir;
  ProcessReaper reaper;
  const std::string agent = MakePackage(dir, "Agent.exe", AgentInput());
  reaper.Watch(dir / "X_Agent.exe");
  const auto agentGone = [] { return FindWindowA(".AutoUpdate.X_Agent", nullptr) == nullptr; };
  // A first start waits for its new copy's window before it forwards the
  // switches: /STOP=2 ends the copy it has just started.
  ASSERT_TRUE(RunProgram("\"" + agent + "\" /STOP=2", 60000).started);
  EXPECT_TRUE(Contains(viewer.Text(), " ==== Role=X_AutoUpdateExe\n")) << viewer.Text();
  EXPECT_TRUE(WaitFor(agentGone, 15000)) << viewer.Text();
  EXPECT_TRUE(WaitFor([&] { return !FileExists(dir / "X_Agent.exe"); }, 15000));

  // And a copy that runs already.
  ASSERT_TRUE(RunProgram("\"" + agent + "\"", 60000).started);
  ASSERT_TRUE(WaitFor([] { return FindWindowA(".AutoUpdate.X_Agent", nullptr) != nullptr; }, 15000))
      << viewer.Text();
  ASSERT_TRUE(RunProgram("\"" + agent + "\" /STOP=1", 60000).started);
  EXPECT_TRUE(WaitFor(agentGone, 10000)) << viewer.Text();
}
