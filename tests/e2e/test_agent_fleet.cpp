// The real agent as one of a fleet on a static file host: a busy server's
// Retry-After holds it back (also across a restart), an unchanged INFO
// file costs a 304, and a staged release waits for the install's turn
// unless the user asks. The rules themselves run natively (ProbeSchedule,
// AgentScenarios); these prove the headers on the wire and the hand-overs.
#include "e2e/agent_cycle.h"

using namespace e2e;

namespace {

class AgentFleet : public AgentCycle {
protected:
  void SetUp() override {
    AgentCycle::SetUp();
    // A probe every 5 s, were it not for what the server says.
    Ini(original, "OriginalSetup", "ProbeSecondsInterval", "5");
    Ini(original, "AutoUpdate", "s22", "Look for updates?");
  }
  void Restart() {
    ASSERT_TRUE(CloseStubWindow(dir / "X_Agent.exe"));
    ASSERT_TRUE(WaitFor([&] { return Agent() == nullptr; }, 15000));
    StartAgent("");
    ASSERT_TRUE(WaitFor([&] { return Agent() != nullptr; }, 15000)) << viewer.Text();
  }
};

} // namespace

TEST_F(AgentFleet, ABusyServerIsLeftAloneUntilItsTimeEvenAfterARestart) {
  InstallAgent(server.Url("/upd"), kFlagAgentLog);
  server.Serve("/upd/Info.txt",
               {.body = "busy", .status = 503, .headers = "Retry-After: 3600\r\n"});
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Gets("/upd/Info.txt") == 1; }, 30000)) << viewer.Text();
  ASSERT_TRUE(WaitFor([&] { return Has(AgentLog(), "Server busy (HTTP 503)"); }, 10000))
      << AgentLog();
  EXPECT_NE(IniValue(original, "OriginalSetup", "ProbeNotBefore"), "");
  PumpFor(12000); // two intervals and more
  EXPECT_EQ(Gets("/upd/Info.txt"), 1u);
  Restart();
  PumpFor(12000);
  EXPECT_EQ(Gets("/upd/Info.txt"), 1u) << "the time is kept across a restart";
  // A user who asks gets an answer, and it says why.
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnUserCheck);
  Answer("Look for updates?", "&Yes");
  Answer("The update server is busy.", "&OK");
  EXPECT_EQ(Gets("/upd/Info.txt"), 2u);
}

TEST_F(AgentFleet, AnUnchangedInfoFileCostsA304AndDecidesAsBefore) {
  InstallAgent(server.Url("/upd"), kFlagAgentLog);
  OfferUpdate(server.Url("/upd"));
  Ini(info, "NewSetup", "VersionNew", "1"); // nothing newer: decision 3
  server.Serve("/upd/Info.txt", {.body = ReadAll(info), .etag = "\"info-1\""});
  StartAgent("");
  WaitProbeDone(2);
  EXPECT_GE(server.NotModifiedCount(), 1u);
  EXPECT_EQ(IniValue(original, "OriginalSetup", "InfoETag"), "\"info-1\"");
  EXPECT_TRUE(Has(AgentLog(), "INFO file not modified (HTTP 304)")) << AgentLog();
  EXPECT_EQ(Count(viewer.Text(), DecisionTrace(dcNotNewer)),
            Count(viewer.Text(), " GetOkToPerformAU="));
  // The engine still finds the whole INFO file.
  EXPECT_EQ(ReadAll(dir / "Info.txt"), ReadAll(info));
}

TEST_F(AgentFleet, AStagedReleaseWaitsForItsTurnUnlessTheUserAsks) {
  EngineEnv engine(dir, "0", "1");
  InstallAgent(server.Url("/upd"), kFlagAgentLog);
  OfferUpdate(server.Url("/upd"));
  Ini(info, "NewSetup", "RolloutPercent", "0");
  ServeOffer();
  StartAgent("");
  WaitProbeDone(1);
  EXPECT_TRUE(Has(viewer.Text(), DecisionTrace(dcNotInRollout))) << viewer.Text();
  // (the log's line follows the trace's)
  EXPECT_TRUE(WaitFor([&] { return Has(AgentLog(), "Not in this release's rollout yet"); }, 5000))
      << AgentLog();
  EXPECT_EQ(server.RequestCount("/upd/Update.exe"), 0u);
  EXPECT_EQ(Version(), "1");
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnUserCheck);
  Answer("Look for updates?", "&Yes");
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(engine.Ran());
}
