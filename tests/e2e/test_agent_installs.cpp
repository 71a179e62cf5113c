// Two products on one machine whose agents have the same name: each install
// runs its own X_ copy, the switches of one install reach only its own
// copy, and each restarts after its update while the other one runs. And the
// agent log of a long-running agent stays bounded.
#include "e2e/agent_cycle.h"
#include "support/AgentLog.h"
#include "support/ProcessViewer.h"

#include <iostream>

using namespace e2e;

namespace {

class AgentInstalls : public AgentCycle {
protected:
  // Install A is the base fixture's (dir, version 1); B is a second folder
  // with an agent of the same name, version 12, its own INFO address.
  void SetUp() override {
    AgentCycle::SetUp();
    if (HasFailure()) return;
    productB = dirB / "Product.exe";
    ASSERT_TRUE(CopyFileTo(FixturePath("fakeproduct"), productB));
    for (const std::string& p : {dirB / "Agent.exe", dirB / "X_Agent.exe", productB})
      reaper.Watch(p);
    originalB = dirB / "Info.original";
    ASSERT_TRUE(CopyFileTo(original, originalB));
    Ini(originalB, "OriginalSetup", "VersionOriginal", "12");
    Ini(originalB, "OriginalSetup", "Stamp", "12");
    Ini(originalB, "Directories", "TargetDir", dirB.Path());
  }
  void Install(const TempDir& d, const std::string& location) {
    PackageInput input = BaseInput();
    input.autoUpdateProg = 1;
    input.address[0] = location;
    MakePackage(d, "Agent.exe", input);
  }
  // The INFO file an install's address serves: version n, with the setup
  // beside it.
  void Offer(const std::string& path, const std::string& version) {
    const std::string file = updates / "Offer.txt";
    DeleteFileA(file.c_str());
    Ini(file, "NewSetup", "DownloadURL_UPDATE", server.Url(path));
    Ini(file, "NewSetup", "NameOfUpdateFile", "Update.exe");
    Ini(file, "NewSetup", "SizeOfUpdateFile", std::to_string(ReadAll(update).size()));
    Ini(file, "NewSetup", "VersionNew", version);
    Ini(file, "NewSetup", "Stamp", version);
    Ini(file, "NewSetup", "RunningProcess", "<InstallDir>Product.exe");
    Ini(file, "NewSetup", "ShutDownMethod", "Using WM_CLOSE");
    Ini(file, "NewSetup", "RestartProcess", "0");
    server.Serve(path + "/Info.txt", {.body = ReadAll(file)});
    server.Serve(path + "/Update.exe", {.body = ReadAll(update)});
  }
  static HWND AgentOf(const TempDir& d) {
    return FindWindowOfProgram(kAgentClass, d / "X_Agent.exe");
  }
  static DWORD PidOf(HWND w) {
    DWORD pid = 0;
    if (w) GetWindowThreadProcessId(w, &pid);
    return pid;
  }
  void Run(const TempDir& d, const std::string& args) {
    ASSERT_TRUE(RunProgram("\"" + (d / "Agent.exe") + "\"" + args, 60000).started);
  }
  std::string VersionOf(const std::string& file) const {
    return IniValue(file, "OriginalSetup", "VersionOriginal");
  }

  TempDir dirB;
  std::string productB, originalB;
};

} // namespace

TEST_F(AgentInstalls, EachInstallRunsItsOwnAgentAndHearsOnlyItsOwnSwitches) {
  EngineEnv engine(updates, "0", "1");
  MakePackage(updates, "Update.exe", EngineInput());
  Install(dir, server.Url("/a"));
  Install(dirB, server.Url("/b"));
  Offer("/a", "1"); // nothing newer for either
  Offer("/b", "12");
  ASSERT_NE(StartProgram("\"" + product + "\" /agent=" + kAgentClass), 0u);
  ASSERT_NE(StartProgram("\"" + productB + "\" /agent=" + kAgentClass), 0u);

  // Two X_ copies of the same name run at once, each probing its own address.
  Run(dir, "");
  ASSERT_TRUE(WaitFor([&] { return AgentOf(dir) != nullptr; }, 15000)) << viewer.Text();
  Run(dirB, "");
  ASSERT_TRUE(WaitFor([&] { return AgentOf(dirB) != nullptr; }, 15000)) << viewer.Text();
  HWND a = AgentOf(dir), b = AgentOf(dirB);
  EXPECT_NE(a, b);
  ASSERT_TRUE(WaitFor([&] { return Gets("/a/Info.txt") == 1 && Gets("/b/Info.txt") == 1; }, 30000))
      << testing::PrintToString(server.Requests());

  // Each product registered with its own agent, and B's window answers with
  // B's settings.
  ASSERT_TRUE(WaitFor([&] { return Has(ReadAll(productB + ".log"), "note 51 1125"); }, 10000));
  EXPECT_TRUE(
      Has(ReadAll(productB + ".log"), "note 50 " + std::to_string(reinterpret_cast<uintptr_t>(b))));
  EXPECT_TRUE(
      Has(ReadAll(productLog), "note 50 " + std::to_string(reinterpret_cast<uintptr_t>(a))));
  EXPECT_EQ(SendMessageA(b, wm_AgentMsg, arVersionOriginal, 0), 12);
  EXPECT_EQ(SendMessageA(a, wm_AgentMsg, arVersionOriginal, 0), 1);

  // A second X_ copy of A's own install ends at once and deletes nothing.
  const RunResult again = RunProgram("\"" + (dir / "X_Agent.exe") + "\"", 30000);
  EXPECT_TRUE(Has(viewer.Text(), std::to_string(again.pid) + " ==== Role=AlreadyRunning\n"));
  EXPECT_TRUE(FileExists(dir / "X_Agent.exe"));

  // A check asked of B is B's alone: B updates and restarts while A runs on.
  Offer("/b", "13");
  const DWORD oldB = PidOf(b);
  Run(dirB, " /_ZZ=99 /TEST=1");
  ASSERT_TRUE(WaitFor([&] { return VersionOf(originalB) == "13"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(Has(ReadAll(productB + ".log"), "close"));
  ASSERT_TRUE(WaitFor([&] { return AgentOf(dirB) && PidOf(AgentOf(dirB)) != oldB; }, 40000))
      << viewer.Text();
  EXPECT_EQ(AgentOf(dir), a);
  EXPECT_EQ(Gets("/a/Info.txt"), 1u);
  EXPECT_EQ(Gets("/a/Update.exe"), 0u);
  EXPECT_FALSE(Has(ProductLog(), "close"));
  EXPECT_EQ(VersionOf(original), "1");

  // And A does the same while B's new copy runs.
  Offer("/a", "2");
  b = AgentOf(dirB);
  Run(dir, " /_ZZ=99 /TEST=1");
  ASSERT_TRUE(WaitFor([&] { return VersionOf(original) == "2"; }, 60000)) << viewer.Text();
  ASSERT_TRUE(WaitFor([&] { return AgentOf(dir) && AgentOf(dir) != a; }, 40000)) << viewer.Text();
  EXPECT_EQ(AgentOf(dirB), b);
  EXPECT_EQ(VersionOf(originalB), "13");

  // A stop for B ends B's copy only.
  a = AgentOf(dir);
  Run(dirB, " /_ZZ=99 /STOP=0");
  ASSERT_TRUE(WaitFor([&] { return AgentOf(dirB) == nullptr; }, 15000)) << viewer.Text();
  EXPECT_TRUE(WaitFor([&] { return !FileExists(dirB / "X_Agent.exe"); }, 15000));
  PumpFor(2000);
  EXPECT_EQ(AgentOf(dir), a);
  EXPECT_TRUE(FileExists(dir / "X_Agent.exe"));
}

// An agent probing every five seconds (test mode) with its log on, the log
// just below its limit: the log is moved aside once, and the agent's lines
// go on whole in a new one.
TEST_F(AgentInstalls, TheLogOfAnAgentInTestModeStaysBounded) {
  InstallAgent(server.Url("/upd"), kFlagAgentLog);
  OfferUpdate(server.Url("/upd"));
  Ini(info, "NewSetup", "VersionNew", "1"); // nothing newer: a probe, and another
  UseTestFolder();
  const std::string log = dir / "X_Agent.log", old = dir / "X_Agent.log.1";
  const std::string earlier(size_t(kAgentLogMaxBytes - 2000), 'e');
  ASSERT_TRUE(WriteFileText(log, earlier));
  ASSERT_TRUE(WriteFileText(old, "older\r\n"));

  StartAgent("");
  constexpr size_t kProbes = 6;
  ASSERT_TRUE(WaitFor([&] { return Probes() >= kProbes; }, 60000)) << viewer.Text();
  WaitProbeDone(kProbes);
  StartAgent(" /_ZZ=99 /STOP=0");
  ASSERT_TRUE(WaitFor([&] { return !Agent() && !FileExists(dir / "X_Agent.exe"); }, 20000));

  const std::string moved = ReadAll(old), now = ReadAll(log);
  EXPECT_EQ(moved.compare(0, earlier.size(), earlier), 0);
  EXPECT_FALSE(Has(moved, "older"));
  EXPECT_LE(moved.size(), size_t(kAgentLogMaxBytes) + 1000); // moved at the first line past it
  EXPECT_LT(now.size(), size_t(kAgentLogMaxBytes));
  // Whole lines, the copy's among them, up to the plain agent's last.
  for (const std::string& line : Lines(moved.substr(earlier.size()) + now))
    EXPECT_TRUE(line.size() > 24 && line[2] == line[5]) << line;
  EXPECT_TRUE(Has(now, " X DeleteMySelf\r\n")) << now;
  EXPECT_EQ(now.substr(now.size() - 2), "\r\n");

  // The figure for the log's growth: bytes per probe of a test-mode agent.
  const size_t written = moved.size() - earlier.size() + now.size();
  std::cout << "agent log: " << written << " bytes for " << Probes() << " probes and a start ("
            << written / Probes() << " per probe); on disk now " << now.size() << " + "
            << moved.size() << " bytes\n";
}
