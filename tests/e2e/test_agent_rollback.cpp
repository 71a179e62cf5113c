// The health check after an update and the rollback under Wine: the fake
// product, restarted by the real agent after version 2 was installed, ends
// at once, reports that it started fine, or just runs; the agent keeps the
// new version or runs the kept setup of version 1 again, checked against
// the publisher's key as any update is. The rules and every branch run
// natively (AgentScenarios, HealthCheck); these show the real hand-overs:
// the product's word reaching the agent across its restart, the kept setup
// run again, the agent and the product started again, the box, the report.
#include "e2e/agent_cycle.h"
#include "support/Sha256.h"
#include "tools/velpack/InfoSigning.h"
#include "tools/velpack/Signing.h"

#include <ctime>

using namespace e2e;

namespace {

// The kept setup of version 1: a failing one launches nothing; a changed
// one has a byte of its program changed after signing.
enum class Kept { Good, Changed, Failing };

class AgentRollback : public AgentCycle {
protected:
  void SetUp() override {
    AgentCycle::SetUp();
    ASSERT_EQ(GenerateSigningKey(key), "");
    SetEnvironmentVariableA("VEL_PRODUCT_AGENT", kAgentClass);
  }
  void TearDown() override {
    SetEnvironmentVariableA("VEL_PRODUCT_AGENT", nullptr);
    SetEnvironmentVariableA("VEL_PRODUCT_HEALTH", nullptr);
    SetEnvironmentVariableA("VEL_ENGINE_INSTALL", nullptr);
    AgentCycle::TearDown();
  }
  // The product once restarted by the agent: the installed version bad
  // ends at once; any other reports that it started fine, or only runs.
  void ProductHealth(int bad, bool reports) {
    SetEnvironmentVariableA(
        "VEL_PRODUCT_HEALTH",
        (original + "|" + std::to_string(bad) + "|" + (reports ? "1" : "0")).c_str());
  }
  std::string Signature(const std::string& path, int64_t version) {
    std::string hex;
    EXPECT_EQ(SignFile(key, path, version, hex), "");
    return hex;
  }
  void ServeSigned(int64_t serial) {
    std::string text;
    ASSERT_EQ(SignInfoText(key, ReadAll(info), serial, std::time(nullptr) + 86400, text), "");
    server.Serve("/upd/Info.txt", {.body = text});
    server.Serve("/upd/Update.exe", {.body = ReadAll(update)});
  }
  void InstallSignedAgent() {
    PackageInput input = BaseInput();
    input.autoUpdateProg = 1;
    input.flags |= kFlagAgentLog;
    input.address[kUpdateLocation] = server.Url("/upd");
    input.address[kPublicKey] = HexLower(key.pub.data(), key.pub.size());
    MakePackage(dir, "Agent.exe", input);
  }
  // Version 1 installed by its own signed setup, kept as the agent keeps
  // one; version 2 offered, signed, with a health check of that many
  // seconds.
  void Prepare(int seconds, const std::string& mode, Kept kept = Kept::Good) {
    InstallSignedAgent();
    PackageInput setup1 = EngineInput();
    if (kept == Kept::Failing) setup1.files[0].launch = false;
    const std::string keptPath = MakePackage(dir, "I_Setup1.exe", setup1);
    Ini(original, "OriginalSetup", "KeptSetup", "I_Setup1.exe");
    Ini(original, "OriginalSetup", "KeptSetupVersion", "1");
    Ini(original, "OriginalSetup", "KeptSetupSignature", Signature(keptPath, 1));
    if (kept == Kept::Changed) {
      std::string bytes = ReadAll(keptPath);
      bytes[0x400] ^= 0x20;
      ASSERT_TRUE(WriteFileText(keptPath, bytes));
    }
    Offer(seconds, mode);
  }
  void Offer(int seconds, const std::string& mode) {
    // A later probe may look at the same offer again a second later.
    Ini(original, "OriginalSetup", "ReAskSecondsInterval", "1");
    OfferUpdate(server.Url("/upd"));
    Ini(info, "NewSetup", "SignatureOfUpdateFile", Signature(update, 2));
    Ini(info, "NewSetup", "RestartProcess", "1");
    Ini(info, "NewSetup", "HealthCheckSeconds", std::to_string(seconds));
    Ini(info, "NewSetup", "HealthCheck", mode);
    Ini(info, "NewSetup", "ReportURL", server.Url("/report"));
    server.Serve("/report", {.body = "noted"});
    ServeSigned(1);
  }
  std::string State(const char* key) const { return IniValue(original, "OriginalSetup", key); }
  size_t Reports() const {
    size_t n = 0;
    for (const std::string& r : server.Requests())
      n += r.rfind("GET /report?", 0) == 0;
    return n;
  }
  std::string Report(const char* from, const char* to, const char* reason) const {
    return "/report?install=" + State("InstallNumber") + "&from=" + from + "&to=" + to +
           "&reason=" + reason;
  }
  // The window of the n-th X_ copy, once it runs (each one starts after
  // the one before it ended).
  HWND NthAgent(size_t n) {
    HWND w = nullptr;
    WaitFor(
        [&] {
          return Count(viewer.Text(), " ==== Role=X_AutoUpdateExe\n") >= n &&
                 (w = Agent()) != nullptr;
        },
        40000);
    return w;
  }
  size_t EngineRuns(const EngineEnv& engine) const {
    return Count(ReadAll(engine.log), "cmdline=");
  }

  SigningKey key;
};

} // namespace

TEST_F(AgentRollback, AVersionThatEndsAtOnceIsRolledBackAndOnlyAHigherOneIsTakenAgain) {
  EngineEnv engine(dir, "0", "1");
  Prepare(6, "");
  ProductHealth(2, true);
  StartProduct();
  StartAgent("");

  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  ASSERT_TRUE(WaitFor([&] { return Has(ProductLog(), "crash 2"); }, 20000)) << ProductLog();
  // One box; behind it version 1 is installed again and runs, and so does
  // a new agent.
  Answer("was set back to its previous version", "&OK");
  EXPECT_EQ(Version(), "1");
  EXPECT_TRUE(Has(AgentLog(), "rolled back from 2 to 1: no report from the product within 6 s"))
      << AgentLog();
  EXPECT_EQ(State("BadVersion"), "2");
  EXPECT_EQ(State("HealthCheckVersion"), "0");
  EXPECT_EQ(State("KeptSetupVersion"), "1");
  EXPECT_TRUE(FileExists(dir / "I_Setup1.exe"));
  EXPECT_FALSE(FileExists(dir / "Update.exe"));
  EXPECT_EQ(EngineRuns(engine), 2u);
  ASSERT_TRUE(WaitFor([&] { return Count(ProductLog(), "start ") == 3; }, 20000)) << ProductLog();
  EXPECT_EQ(Count(ProductLog(), "crash"), 1u);
  const HWND rolledBack = NthAgent(3);
  ASSERT_NE(rolledBack, nullptr) << viewer.Text();
  // The publisher hears of it once, with the install and both versions.
  ASSERT_TRUE(WaitFor([&] { return Reports() == 1; }, 10000));
  EXPECT_EQ(server.RequestCount(Report("2", "1", "no-report")), 1u)
      << testing::PrintToString(server.Requests());

  // The same offer again: held back, nothing downloaded.
  const size_t decisions = Count(viewer.Text(), " GetOkToPerformAU=");
  PumpFor(1500);
  SendMessageA(rolledBack, wm_AgentMsg, arCheckNow, cnProbe);
  WaitProbeDone(decisions + 1);
  EXPECT_TRUE(Has(viewer.Text(), DecisionTrace(dcRolledBack))) << viewer.Text();
  EXPECT_EQ(server.RequestCount("/upd/Update.exe"), Gets("/upd/Update.exe") + 1)
      << "a HEAD for version 2 once, none since";
  EXPECT_EQ(Gets("/upd/Update.exe"), 1u);

  // Version 3 is taken, checked in turn and kept.
  Ini(info, "NewSetup", "VersionNew", "3");
  Ini(info, "NewSetup", "Stamp", "3");
  Ini(info, "NewSetup", "SignatureOfUpdateFile", Signature(update, 3));
  ServeSigned(2);
  SendMessageA(rolledBack, wm_AgentMsg, arCheckNow, cnProbe);
  ASSERT_TRUE(WaitFor([&] { return Version() == "3"; }, 60000)) << viewer.Text();
  ASSERT_TRUE(WaitFor([&] { return State("KeptSetupVersion") == "3"; }, 30000)) << AgentLog();
  EXPECT_TRUE(Has(AgentLog(), "Healthy: the product reported it started fine")) << AgentLog();
  EXPECT_EQ(State("KeptSetup"), "I_Update.exe");
  EXPECT_FALSE(FileExists(dir / "I_Setup1.exe"));
  EXPECT_EQ(EngineRuns(engine), 3u);
  EXPECT_EQ(Reports(), 1u);
}

// A first install whose package says so leaves its setup for the agent:
// its engine installs it with the files, named in the agent's settings file
// with its version and digest, and the first update that fails its check
// goes back to it.
TEST_F(AgentRollback, AFirstInstallLeavesItsSetupAndABadFirstUpdateGoesBackToIt) {
  EngineEnv engine(dir, "0", "1");
  InstallSignedAgent();
  TempDir downloads;
  PackageInput input = EngineInput("", kFlagLeaveSetup);
  PackFile settings;
  settings.name = "Info.original";
  settings.content = std::make_shared<MemReadFile>(ReadAll(original));
  input.files.push_back(settings);
  const std::string setup = MakePackage(downloads, "Setup 1.exe", input);
  ASSERT_TRUE(DeleteFileA(original.c_str()));
  SetEnvironmentVariableA("VEL_ENGINE_INSTALL", dir.Path().c_str());
  const StubRun run = RunStub(setup, "");
  // The agent writes the version itself here, and a setup it runs would
  // install the copy of the agent that setup writes.
  SetEnvironmentVariableA("VEL_ENGINE_INSTALL", nullptr);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(ReadAll(dir / "I_Setup 1.exe"), ReadAll(setup));
  EXPECT_EQ(State("KeptSetup"), "I_Setup 1.exe");
  EXPECT_EQ(State("KeptSetupVersion"), "1");
  EXPECT_EQ(State("KeptSetupSignature"), "sha256:" + Sha256OfFile(setup));
  EXPECT_EQ(Version(), "1");

  Offer(5, "");
  ProductHealth(2, false);
  StartProduct();
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Has(AgentLog(), "rolled back from 2 to 1"); }, 90000))
      << AgentLog();
  Answer("was set back to its previous version", "&OK");
  EXPECT_EQ(Version(), "1");
  EXPECT_EQ(EngineRuns(engine), 3u);
  EXPECT_EQ(State("KeptSetup"), "I_Setup 1.exe");
}

namespace {

struct Outcome {
  const char* name;
  const char* mode; // HealthCheck
  int bad;          // the version that ends at once, 0: none
  bool reports;
  int seconds;
  Kept kept;
  const char* log;      // the agent's line on how it ended
  const char* version;  // installed afterwards
  const char* reportTo; // the report's "to", "" when none is made
  const char* reason;
};

class AgentRollbackOutcome : public AgentRollback, public testing::WithParamInterface<Outcome> {};

const Outcome kOutcomes[] = {
    {"Reports", "", 0, true, 10, Kept::Good, "Healthy: the product reported it started fine", "2",
     "", ""},
    {"RunsWithoutAWord", "Running", 0, false, 5, Kept::Good, "Healthy: the product runs", "2", "",
     ""},
    {"EndsAtOnceWhereRunningCounts", "Running", 2, true, 5, Kept::Good,
     "rolled back from 2 to 1: the product was not running after 5 s", "1", "1", "not-running"},
    {"KeptSetupChanged", "", 2, true, 5, Kept::Changed,
     "No rollback from 2 to 1: the kept setup is missing or changed ", "2", "2", "no-report"},
    {"KeptSetupFails", "", 2, true, 5, Kept::Failing,
     "Rollback from 2 to 1 failed: its setup did not succeed", "2", "2", "no-report"},
};

} // namespace

TEST_P(AgentRollbackOutcome, IsLoggedRememberedAndReportedOnce) {
  const Outcome& c = GetParam();
  EngineEnv engine(dir, "0", "1");
  Prepare(c.seconds, c.mode, c.kept);
  ProductHealth(c.bad, c.reports);
  StartProduct();
  StartAgent("");

  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  ASSERT_TRUE(WaitFor([&] { return Has(AgentLog(), c.log); }, 60000)) << AgentLog();
  const bool rolledBack = std::string(c.version) == "1";
  if (rolledBack) Answer("was set back to its previous version", "&OK");
  // Never a second attempt, nor a check of the version gone back to.
  PumpFor(3000);
  EXPECT_EQ(Version(), c.version);
  EXPECT_EQ(State("HealthCheckVersion"), "0");
  EXPECT_EQ(Count(AgentLog(), "ollback from"), rolledBack || !*c.reportTo ? 0u : 1u) << AgentLog();
  EXPECT_EQ(Count(AgentLog(), "Health check begins"), 1u) << AgentLog();
  EXPECT_EQ(EngineRuns(engine), rolledBack ? 2u : 1u);
  if (!*c.reportTo) {
    // Kept: the new version's setup is the one kept now.
    EXPECT_EQ(State("KeptSetupVersion"), "2");
    EXPECT_EQ(State("KeptSetup"), "I_Update.exe");
    EXPECT_FALSE(FileExists(dir / "I_Setup1.exe"));
    EXPECT_EQ(State("BadVersion"), "");
    EXPECT_EQ(Reports(), 0u);
    return;
  }
  EXPECT_EQ(State("BadVersion"), "2");
  EXPECT_FALSE(FileExists(dir / "Update.exe"));
  // A changed kept setup is of no use any more.
  EXPECT_EQ(FileExists(dir / "I_Setup1.exe"), c.kept != Kept::Changed);
  ASSERT_TRUE(WaitFor([&] { return Reports() == 1; }, 10000));
  EXPECT_EQ(server.RequestCount(Report("2", c.reportTo, c.reason)), 1u)
      << testing::PrintToString(server.Requests());
  // The product comes back only with the version that runs.
  EXPECT_EQ(Count(ProductLog(), "start "), rolledBack ? 3u : 2u) << ProductLog();
}

INSTANTIATE_TEST_SUITE_P(, AgentRollbackOutcome, testing::ValuesIn(kOutcomes),
                         [](const testing::TestParamInfo<Outcome>& p) { return p.param.name; });
