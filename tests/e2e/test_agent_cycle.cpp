// The agent's working end under Wine: an installed product (a fake one that
// keeps a titled window and registers as the agent's client) is updated by
// the real agent, from a test folder or from the loopback HTTP server, with
// the fake setup engine standing in for the new setup. The cycle's rules
// (every decision, box, answer, method and failure) run natively over a
// scripted host (AgentScenarios); these prove what needs real processes:
// the hand-overs, the product's window, the boxes, the restarts.
#include "e2e/agent_cycle.h"

using namespace e2e;

TEST_F(AgentCycle, TestModeUpdatesFromTheFolderRestartsTheProductAndTheAgent) {
  EngineEnv engine(dir, "0", "1");
  // Nothing may ask the server: the update location is only named.
  InstallAgent(server.Url("/upd"));
  OfferUpdate(server.Url("/upd"));
  Ini(info, "NewSetup", "RestartProcess", "0"); // the carried-over override turns it on
  UseTestFolder();
  StartProduct();
  StartMonitor();
  StartAgent(" /TRANSIENT=|255|255|255|255|255|1|255|255|");

  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  // The setup ran with the INFO file and as an agent's update.
  auto run = engine.Read();
  EXPECT_TRUE(Has(run["cmdline"], " /OriginalInfoFile=\"" + (dir / "Info.txt") + "\""))
      << run["cmdline"];
  EXPECT_TRUE(Has(run["cmdline"], " /AutoUpdateProg")) << run["cmdline"];
  EXPECT_EQ(run["show"], "5");
  // The product was closed and started again.
  ASSERT_TRUE(WaitFor([&] { return Count(ProductLog(), "start ") == 2; }, 20000))
      << ProductLog() << viewer.Text();
  EXPECT_TRUE(Has(ProductLog(), "close"));
  // The setup that ran is kept as the installed version's, under its own name.
  EXPECT_FALSE(FileExists(dir / "Update.exe"));
  EXPECT_EQ(ReadAll(dir / "I_Update.exe"), ReadAll(update));
  EXPECT_EQ(IniValue(original, "OriginalSetup", "KeptSetup"), "I_Update.exe");
  EXPECT_EQ(IniValue(original, "OriginalSetup", "KeptSetupVersion"), "2");
  // A new agent runs after the old one ended, with the override bytes.
  ASSERT_TRUE(
      WaitFor([&] { return Count(viewer.Text(), " ==== Role=X_AutoUpdateExe\n") == 2; }, 30000))
      << viewer.Text();
  EXPECT_TRUE(WaitFor([&] { return FindWindowA(kAgentClass, nullptr) != nullptr; }, 10000));
  EXPECT_EQ(Count(viewer.Text(), " ==== Override bytes |255|255|255|255|255|1|255|255|"), 2u);
  EXPECT_TRUE(server.Requests().empty());

  // The client heard the whole cycle, in order, up to the agent's end.
  std::vector<std::string> notes;
  for (const std::string& line : Lines(ReadAll(monitorLog))) {
    if (line == "note 43 0") break;
    if (line.rfind("note 4", 0) == 0) notes.push_back(line);
  }
  const std::vector<std::string> want = {"note 40 1", "note 40 2", "note 41 1",
                                         "note 41 2", "note 42 1", "note 42 2"};
  EXPECT_EQ(notes, want) << ReadAll(monitorLog);
}

// The UPDATE file is held from its check until its setup ran: another
// process (here the setup engine itself) can neither change nor replace it.
// Its engine and the agent's relaunches start as an engine that requires
// administrator rights starts on Windows: through the shell.
TEST_F(AgentCycle, TheCheckedUpdateFileCannotBeChangedUntilItsSetupRan) {
  EngineEnv engine(dir, "0", "1");
  const std::string held = dir / "Update.exe";
  SetEnvironmentVariableA("VEL_ENGINE_TAMPER", held.c_str());
  SetEnvironmentVariableA("VELSTUB_START_TEST", "740");
  struct Restore {
    ~Restore() {
      SetEnvironmentVariableA("VEL_ENGINE_TAMPER", nullptr);
      SetEnvironmentVariableA("VELSTUB_START_TEST", nullptr);
    }
  } restore;
  InstallAgent(server.Url("/upd"));
  OfferUpdate(server.Url("/upd"));
  UseTestFolder();
  StartProduct();
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  auto run = engine.Read();
  EXPECT_EQ(run["write"], "0");
  EXPECT_EQ(run["replace"], "0");
  EXPECT_EQ(run["delete"], "0");
  EXPECT_EQ(run["rename"], "0");
  EXPECT_FALSE(FileExists(held + ".away"));
  EXPECT_TRUE(Has(viewer.Text(), " ==== ShellExecuteEx: " + (dir / "X_Agent.exe") + "\n"))
      << viewer.Text();
  bool engineByShell = false;
  for (const std::string& line : Lines(viewer.Text()))
    engineByShell |= Has(line, " ==== ShellExecuteEx: ") && Has(line, "\\SETUP_") &&
                     line.size() > 11 && line.compare(line.size() - 11, 11, "\\Engine.exe") == 0;
  EXPECT_TRUE(engineByShell) << viewer.Text();
  // Released after the setup: the agent moves it to the kept setup's name.
  EXPECT_TRUE(
      WaitFor([&] { return !FileExists(held) && FileExists(dir / "I_Update.exe"); }, 10000));
}

TEST_F(AgentCycle, OverHttpTheUserDecidesBeforeDownloadAndInstall) {
  EngineEnv engine(dir, "0", "1");
  InstallAgent(server.Url("/upd"));
  OfferUpdate(server.Url("/upd"));
  Ini(info, "NewSetup", "RequestConfirmationBeforeDownload", "1");
  Ini(info, "NewSetup", "RequestConfirmationBeforeInstall", "1");
  // An offer already made may be made again one second later.
  Ini(original, "OriginalSetup", "ReAskSecondsInterval", "1");
  ServeOffer();
  StartProduct();
  StartAgent("");

  // No to the download: nothing is fetched or stopped.
  // (INI values lose their trailing blanks.)
  Answer("A new version of Fake Product is there.Download it? You will be asked", "&No");
  WaitProbeDone(1);
  EXPECT_EQ(Gets("/upd/Update.exe"), 0u);
  EXPECT_EQ(Version(), "1");
  EXPECT_EQ(Count(ProductLog(), "close"), 0u);

  // Yes, then Escape before the install: downloaded, not installed, not kept.
  PumpFor(1500);
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
  Answer("Download it?", "&Yes");
  Answer("Install Fake Product now?", "Escape");
  WaitProbeDone(2);
  EXPECT_EQ(Gets("/upd/Update.exe"), 1u);
  EXPECT_FALSE(engine.Ran());
  EXPECT_FALSE(FileExists(dir / "Update.exe"));
  EXPECT_EQ(Version(), "1");

  // Yes and Yes: the update runs.
  PumpFor(1500);
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
  Answer("Download it?", "&Yes");
  Answer("Install Fake Product now?", "&Yes");
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(engine.Ran());
  EXPECT_TRUE(Has(ProductLog(), "close"));
  // The INFO file is fetched whole; the setup file is asked for its size
  // with one HEAD a probe, and fetched once.
  EXPECT_EQ(Gets("/upd/Info.txt"), 3u);
  EXPECT_EQ(server.RequestCount("/upd/Update.exe") - Gets("/upd/Update.exe"), 3u)
      << testing::PrintToString(server.Requests());
}

TEST_F(AgentCycle, ForcedConfirmationsOnlyTellTheDownloadAlwaysFollows) {
  EngineEnv engine(dir, "0", "1");
  InstallAgent(server.Url("/upd"));
  OfferUpdate(server.Url("/upd"));
  for (const char* key :
       {"RequestConfirmationBeforeDownload", "RequestConfirmationBeforeDownloadForce",
        "RequestConfirmationBeforeInstall", "RequestConfirmationBeforeInstallForce"})
    Ini(info, "NewSetup", key, "1");
  Ini(original, "AutoUpdate", "s19", "It will be downloaded now.");
  Ini(original, "AutoUpdate", "s20", "It will be installed now.");
  ServeOffer();
  StartProduct();
  StartAgent("");
  // Escape cannot refuse: the boxes only tell.
  Answer("It will be downloaded now.", "Escape");
  Answer("It will be installed now.", "Escape");
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(engine.Ran());
}

TEST_F(AgentCycle, AnUpdateFileOfAnotherPublisherIsRefused) {
  EngineEnv engine(dir, "0", "1");
  InstallAgent(server.Url("/upd"));
  OfferUpdate(server.Url("/upd"));
  Ini(original, "OriginalSetup", "ReAskSecondsInterval", "1");
  PackageInput other = EngineInput();
  other.address[3] = "zyxwvutsrqponmlkjihgfedcbazyxwvutsrq";
  MakePackage(updates, "Update.exe", other);
  ServeOffer();
  StartProduct();
  StartAgent("");
  Answer("Bad Secret Token!", "&OK");
  WaitProbeDone(1);
  EXPECT_FALSE(FileExists(dir / "Update.exe"));
  EXPECT_EQ(Version(), "1");
  EXPECT_EQ(Count(ProductLog(), "close"), 0u);
  EXPECT_FALSE(engine.Ran());

  // A web page sent in its place is named as such.
  const std::string page =
      "<html><head><title>404 Not Found</title></head><body>gone</body></html>";
  Ini(info, "NewSetup", "SizeOfUpdateFile", std::to_string(page.size()));
  ServeOffer();
  server.Serve("/upd/Update.exe", {.body = page});
  PumpFor(1500);
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
  Answer("<B>404 File Not Found...</B>", "&OK");
  WaitProbeDone(2);
  EXPECT_FALSE(FileExists(dir / "Update.exe"));
  EXPECT_EQ(Version(), "1");
}

TEST_F(AgentCycle, ShutDownMethods) {
  struct Case {
    const char* method;
    const char* productSwitch;
    bool ended; // the product was gone when the setup ran
  };
  const Case cases[] = {
      {"Using WM_CLOSE", " /ignoreclose", false},
      {"Using Terminate Process", " /ignoreclose", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    TempDir run;
    EngineEnv engine(run, "0", "1");
    InstallAgent(server.Url("/upd"));
    OfferUpdate(server.Url("/upd"));
    Ini(info, "NewSetup", "ShutDownMethod", c.method);
    Ini(info, "NewSetup", "RestartProcess", "1");
    Ini(original, "OriginalSetup", "VersionOriginal", "1");
    Ini(original, "OriginalSetup", "Stamp", "1");
    DeleteFileA(productLog.c_str());
    UseTestFolder();
    StartProduct(c.productSwitch);
    StartAgent("");
    ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
    ASSERT_TRUE(WaitFor([&] { return !Agent(); }, 30000));
    // A product that was not stopped is not started again.
    PumpFor(1000);
    EXPECT_EQ(Count(ProductLog(), "start "), c.ended ? 2u : 1u) << ProductLog();
    if (!c.ended) {
      HWND w = FindWindowA("VelkorFakeProduct", nullptr);
      ASSERT_NE(w, nullptr);
      SendMessageA(w, WM_DESTROY, 0, 0);
    }
    // Whatever runs now (a restarted product, the new agent) ends here.
    ProcessReaper end;
    for (const std::string& p : {dir / "Agent.exe", dir / "X_Agent.exe", product})
      end.Watch(p);
  }
}

TEST_F(AgentCycle, ProbeTimerOneProbeNoneAndOnRequest) {
  InstallAgent(server.Url("/upd"));
  // Interval 0: one probe, then none; a failed INFO download still stamps.
  Ini(original, "OriginalSetup", "ProbeSecondsInterval", "0");
  server.Serve("/upd/Info.txt", {.mode = testhttp::Mode::NotFoundHtml});
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Has(viewer.Text(), ShotTrace(shLastProbe)); }, 20000))
      << viewer.Text();
  ASSERT_TRUE(WaitFor([&] { return Count(viewer.Text(), ShotTrace(shNone)) >= 2; }, 10000));
  EXPECT_EQ(Probes(), 1u);
  EXPECT_TRUE(Has(viewer.Text(), DecisionTrace(dcInfoFailed)));
  EXPECT_NE(IniValue(original, "OriginalSetup", "ProbeSecondsLast"), "");
  EXPECT_NE(IniValue(original, "OriginalSetup", "__ProbeSecondsLast"), "");

  // -1: never by itself, but on request.
  SendMessageA(Agent(), wm_AgentMsg, arSetProbeInterval, -1);
  PumpFor(2000);
  EXPECT_EQ(Probes(), 1u);
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
  ASSERT_TRUE(WaitFor([&] { return Probes() == 2; }, 5000)) << viewer.Text();

  // The lifetime counter: 3 more ticks, the quit on the fourth.
  const DWORD start = GetTickCount();
  SendMessageA(Agent(), wm_AgentMsg, arLifetime, 3);
  ASSERT_TRUE(WaitFor([&] { return !Agent(); }, 15000));
  EXPECT_GE(GetTickCount() - start, 2500u);
}

TEST_F(AgentCycle, AUsersCheckDuringTheStartUpDelayReportsNoUpdate) {
  InstallAgent(server.Url("/upd"));
  OfferUpdate(server.Url("/upd"));
  Ini(info, "NewSetup", "VersionNew", "1"); // nothing newer
  Ini(original, "AutoUpdate", "s22", "Look for a new PROG_NAME?");
  ServeOffer();
  SetEnvironmentVariableA("DVX", "582");
  StartAgent(" /DELAY=60");
  SetEnvironmentVariableA("DVX", nullptr);
  ASSERT_TRUE(WaitFor([&] { return Agent() != nullptr; }, 15000));
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnUserCheck);
  Answer("Look for a new Fake Product?", "&Yes");
  Answer("There is no update.<P><P>(3 - New version is not higher then old version)   ", "&OK");
}

namespace {
// Runs only where the system reports no internet connection (tests/e2e/
// offline.sh puts the tests in a network namespace with loopback alone).
class AgentOffline : public AgentCycle {
protected:
  void SetUp() override {
    SkipUnlessOffline();
    if (IsSkipped() || HasFailure()) return;
    AgentCycle::SetUp();
  }
};
} // namespace

TEST_F(AgentOffline, AUsersCheckWithoutAConnectionSaysSoWithTheSystemsReason) {
  InstallAgent(server.Url("/upd"));
  Ini(original, "AutoUpdate", "s2", "No connection to the Internet.");
  Ini(original, "AutoUpdate", "s22", "Look for updates?");
  StartAgent(" /DELAY=60");
  ASSERT_TRUE(WaitFor([&] { return Agent() != nullptr; }, 15000));
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnUserCheck);
  Answer("Look for updates?", "&Yes");
  // Not in test mode and no connection: nothing is asked of any server.
  Answer("No connection to the Internet.<P><P>", "&OK");
  EXPECT_TRUE(server.Requests().empty());
}
