// Whole agent probes over a scripted host: the decision, the update and
// inform cycles, the boxes and their answers, the product's shut-down and
// restart, failed and refused downloads, and a user's check with its report.
#include "autoupdate/ProbeTimer.h"
#include "autoupdate/Probe.h"
#include "autoupdate/AgentDownload.h"
#include "autoupdate/KeptSetup.h"
#include "support/Sha256.h"
#include "autoupdate/UpdateCycle.h"

#include "unit/agent_test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kOriginal =
    "[OriginalSetup]\n"
    "VersionOriginal=5\nStamp=1\nProbeSecondsInterval=86400\nProbeSpreadSeconds=0\n"
    "[Directories]\nTargetDir=C:\\App\n"
    "[AutoUpdate]\ns11=Get PROG_NAME?\ns12=Then install.\n"
    "s13=Then ask.\ns14=Install PROG_NAME?\ns15=Close PROG_NAME!\n"
    "s16=PROG_NAME done.\ns17= Restart?\ns18=Forced.\ns19=Forced, ask.\n"
    "s20=Forced install.\ns21=No update.\ns2=No connection.\n";

// An INFO file offering version 6 of Acme. A row's keys come first (the
// first of two equal keys counts), its other sections last.
std::string Info(const std::string& keys = "", const std::string& sections = "") {
  return "[NewSetup]\n" + keys +
         "DownloadURL_UPDATE=http://h/new\nNameOfUpdateFile=Setup.exe\n"
         "SizeOfUpdateFile=10\nVersionNew=6\nStamp=2\nProgramName=Acme\n"
         "RunningProcess=<InstallDir>\\app.exe\n" +
         sections;
}

struct TRun {
  TScriptHost host;
  TAgentState state;
  void Serve(const std::string& info) {
    host.Serve("http://h/upd/Product.info", info);
    host.Serve("http://h/new/Setup.exe", "0123456789");
    host.remoteSizes["http://h/new/Setup.exe"] = 10;
  }
  TRun() {
    host.originalText = kOriginal;
    state.AutoUpdateTimerCount = 0;
  }
  // One tick after the start-up delay, with a probe due.
  void Tick() { AutoUpdateTimerTick(host, state); }
  // The decision logged, none without a probe.
  std::optional<TDecisionCode> Code() const {
    for (const std::string& l : host.log)
      if (l.rfind("GetOkToPerformAU = ", 0) == 0)
        return static_cast<TDecisionCode>(std::stoi(l.substr(19)));
    return std::nullopt;
  }
};

TEST(AgentScenarios, DecisionCodes) {
  struct Row {
    const char* name;
    std::string info;
    bool unusableOriginal;
    TDecisionCode code;
    const char* badVersion = "";
  } rows[] = {
      {"no INFO file", "", false, dcInfoFailed},
      {"an HTML page", "<html><head><title>404</title></head></html>", false, dcInfoFailed},
      {"no usable .original", Info(), true, dcOriginalUnusable},
      {"same stamp, no re-ask", Info("Stamp=1\n"), false, dcTooEarly},
      {"not newer", Info("VersionNew=5\n"), false, dcNotNewer},
      {"not valid for 5", Info("ValidVersions=4, 5\n"), false, dcVersionMismatch},
      {"size off by 100", Info("SizeOfUpdateFile=110\n"), false, dcSizeMismatch},
      {"valid and sized", Info("ValidVersions=4,5\nSizeOfUpdateFile=109\n"), false, dcOk},
      {"rolled back before", Info(), false, dcRolledBack, "6"},
      {"a lower one rolled back", Info(), false, dcOk, "5"},
      {"higher than the one rolled back", Info("VersionNew=7\n"), false, dcOk, "6"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TRun run;
    if (!r.info.empty()) run.Serve(r.info);
    if (r.unusableOriginal)
      run.host.originalText = "[OriginalSetup]\nStamp=1\nProbeSpreadSeconds=0\n";
    run.host.written["BadVersion"] = r.badVersion;
    run.Tick();
    EXPECT_EQ(run.Code(), r.code);
    // A probe always stamps its time, whatever came of it.
    EXPECT_EQ(run.host.written["ProbeSecondsLast"], std::to_string(run.host.now));
    const bool yes = r.code == dcOk;
    EXPECT_EQ(run.host.written.count("ReAskSecondsLast") == 1, yes);
    EXPECT_EQ(run.host.HasPrefix("setup "), yes);
    // No probe result reaches the user outside a user's check.
    EXPECT_FALSE(run.host.HasPrefix("error ") || run.host.HasPrefix("attention "));
  }
}

TEST(AgentScenarios, SizeQueryIsAStepOnlyWhenTheRestPassed) {
  TRun run;
  run.Serve(Info("VersionNew=5\n"));
  run.Tick();
  EXPECT_EQ(run.Code(), dcNotNewer);
  EXPECT_FALSE(run.host.HasPrefix("size "));
  // A file beside the location is measured there; test mode never asks a
  // server and takes the test folder.
  TRun local;
  local.host.package.updateLocation = "D:\\upd";
  local.host.files["D:\\upd\\Product.info"] = Info("DownloadURL_UPDATE=D:\\upd\n");
  local.host.files["D:\\upd\\Setup.exe"] = "0123456789";
  local.Tick();
  EXPECT_EQ(local.Code(), dcOk);
  EXPECT_FALSE(local.host.HasPrefix("size ") || local.host.HasPrefix("download "));
  EXPECT_TRUE(local.host.Has("copy D:\\upd\\Setup.exe"));

  TRun test;
  test.host.testKeys = {"1", "13-DEC-2026", "T:\\test", "13-DEC-2026"};
  test.host.files["T:\\test\\Product.info"] = Info("SizeOfUpdateFile=0\n");
  test.Serve(Info());
  test.Tick();
  EXPECT_EQ(test.Code(), dcOk); // -1 against 0 passes
  EXPECT_FALSE(test.host.HasPrefix("size ") || test.host.HasPrefix("download "));
  // Nothing in the test folder to copy: the update cannot be had.
  EXPECT_FALSE(test.host.HasPrefix("setup "));
}

// Locations written with a "/" at their end (as many publishers write
// them) still give one "/" before each name: "//" is a 404 on many servers.
TEST(AgentScenarios, LocationsEndingInASlashTakeNoSecondOne) {
  TRun run;
  run.host.package.updateLocation = "http://h/upd/";
  run.Serve(Info("DownloadURL_UPDATE=http://h/new/\n"));
  run.Tick();
  EXPECT_EQ(run.Code(), dcOk);
  for (const char* e : {"download http://h/upd/Product.info", "size http://h/new/Setup.exe",
                        "download http://h/new/Setup.exe"})
    EXPECT_TRUE(run.host.Has(e)) << e;
  // The log names the address asked for, as its END line does.
  for (const char* url : {"http://h/upd/Product.info", "http://h/new/Setup.exe"})
    for (const char* line : {"Download START: ", "Download END:   "})
      EXPECT_EQ(std::count(run.host.log.begin(), run.host.log.end(), line + std::string(url)), 1)
          << line << url;
  EXPECT_TRUE(run.host.HasPrefix("setup "));
}

TEST(AgentScenarios, ConfirmationsAndTheirAnswers) {
  struct Row {
    const char* name;
    std::string keys;
    std::vector<bool> answers;
    std::vector<std::string> boxes; // in order
    bool setupRuns;
  } rows[] = {
      {"no questions", "", {}, {}, true},
      {"asked, yes",
       "RequestConfirmationBeforeDownload=1\n",
       {true},
       {"confirm 0 Get Acme?Then install."},
       true},
      {"asked, no (or Escape)",
       "RequestConfirmationBeforeDownload=1\n",
       {false},
       {"confirm 0 Get Acme?Then install."},
       false},
      {"both asked, install refused",
       "RequestConfirmationBeforeDownload=1\nRequestConfirmationBeforeInstall=1\n",
       {true, false},
       {"confirm 0 Get Acme?Then ask.", "confirm 0 Install Acme?"},
       false},
      {"forced download, asked install",
       "RequestConfirmationBeforeDownload=1\nRequestConfirmationBeforeDownloadForce=1\n"
       "RequestConfirmationBeforeInstall=1\n",
       {true},
       {"attention 2 Get Acme?Forced, ask.", "confirm 0 Install Acme?"},
       true},
      {"forced both",
       "RequestConfirmationBeforeDownload=1\nRequestConfirmationBeforeDownloadForce=1\n"
       "RequestConfirmationBeforeInstall=1\nRequestConfirmationBeforeInstallForce=1\n",
       {},
       {"attention 2 Get Acme?Forced, ask.", "attention 2 Forced install."},
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TRun run;
    run.Serve(Info(r.keys));
    for (bool a : r.answers)
      run.host.confirms.push_back(a);
    run.Tick();
    std::vector<std::string> boxes;
    for (const std::string& e : run.host.events)
      if (e.rfind("confirm ", 0) == 0 || e.rfind("attention ", 0) == 0) boxes.push_back(e);
    EXPECT_EQ(boxes, r.boxes);
    EXPECT_EQ(run.host.HasPrefix("setup "), r.setupRuns);
    // Refused before the download: nothing fetched; after it: deleted.
    const bool fetched = run.host.Has("download http://h/new/Setup.exe");
    EXPECT_EQ(fetched, r.answers.empty() || r.answers[0]);
    EXPECT_EQ(run.host.files.count("C:\\Agent\\Setup.exe"), 0u);
    EXPECT_EQ(run.host.written.count("VersionOriginal") == 1, r.setupRuns);
  }
}

TEST(AgentScenarios, ShutDownMethodsAndTheRestart) {
  struct Row {
    const char* method;
    bool obeys;
    std::string stop; // "" = no stop event
    bool waits;
    bool restarted;
  } rows[] = {
      {"Using WM_CLOSE", true, "stop close C:\\App\\app.exe", true, true},
      {"Using WM_QUIT", true, "stop quit C:\\App\\app.exe", true, true},
      {"Using Terminate Process", true, "stop terminate C:\\App\\app.exe", true, true},
      {"Using WM_CLOSE", false, "stop close C:\\App\\app.exe", true, false}, // ignores it
      {"Don't Shut Down", true, "stop dont C:\\App\\app.exe", false, false},
      {"", true, "stop wait C:\\App\\app.exe", true, false},
      {"Issue a Message Box", true, "", true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.method) + (r.obeys ? "" : ", ignored"));
    TRun run;
    run.Serve(Info("ShutDownMethod=" + std::string(r.method) + "\nRestartProcess=1\n"));
    run.host.productRunning = true;
    run.host.productObeys = r.obeys;
    run.host.attentionsUntilClosed = 2;
    run.Tick();
    if (!r.stop.empty()) {
      EXPECT_TRUE(run.host.Has(r.stop));
    }
    EXPECT_EQ(run.host.Has("wait 1000"), r.waits);
    EXPECT_TRUE(run.host.HasPrefix("setup "));
    EXPECT_EQ(run.host.Has("start C:\\App\\app.exe"), r.restarted);
  }
  // The box comes again until the user closed the product.
  TRun ask;
  ask.Serve(Info("ShutDownMethod=Issue a Message Box\n"));
  ask.host.productRunning = true;
  ask.host.attentionsUntilClosed = 3;
  ask.Tick();
  int boxes = 0;
  for (const std::string& e : ask.host.events)
    boxes += e == "attention 0 Close app.exe!";
  EXPECT_EQ(boxes, 3);
  // A product that was not running is not started afterwards.
  TRun idle;
  idle.Serve(Info("ShutDownMethod=Using WM_CLOSE\nRestartProcess=1\n"));
  idle.Tick();
  EXPECT_FALSE(idle.host.HasPrefix("start "));
}

TEST(AgentScenarios, SetupRunReportAndAgentRestart) {
  TRun run;
  run.Serve(Info("InformFinish=1\nRestartProcess=1\nShutDownMethod=Using WM_CLOSE\n"
                 "BackgroundUpdate=1\n"));
  run.host.productRunning = true;
  run.host.confirms = {true};
  run.state.Overrides[ovAnnounceProbe] = 0;
  run.Tick();
  EXPECT_TRUE(run.host.Has("setup C:\\Agent\\Setup.exe Agent.exe bg "
                           "/OriginalInfoFile=\"C:\\Agent\\Product.info\""));
  EXPECT_TRUE(run.host.Has("confirm 1 Acme done.Restart?"));
  EXPECT_TRUE(run.host.Has("start C:\\App\\app.exe"));
  // The setup that ran is kept as the installed version's.
  EXPECT_TRUE(run.host.Has("rename C:\\Agent\\Setup.exe C:\\Agent\\I_Setup.exe"));
  EXPECT_EQ(run.host.written["VersionOriginal"], "6");
  EXPECT_EQ(run.host.written["Stamp"], "2");
  // The agent hands its override bytes to its successor and goes.
  EXPECT_TRUE(run.host.Has("run hidden \"C:\\Agent\\Agent.exe\" /_ZZ=99 /WAIT=10 "
                           "/TRANSIENT=|0|255|255|255|255|255|255|255|"));
  EXPECT_TRUE(run.host.Has("close agent"));
  const std::vector<std::string> notes = {
      NoticeEvent(anInfoDownload, kNoticeBegin), NoticeEvent(anInfoDownload, kNoticeEnd),
      NoticeEvent(anFileDownload, kNoticeBegin), NoticeEvent(anFileDownload, kNoticeEnd),
      NoticeEvent(anSetupRun, kNoticeBegin),     NoticeEvent(anSetupRun, kNoticeEnd)};
  std::vector<std::string> seen;
  for (const std::string& e : run.host.events)
    if (e.rfind("notify ", 0) == 0) seen.push_back(e);
  EXPECT_EQ(seen, notes);
  EXPECT_TRUE(run.host.Logged("PerformAutoUpdate() - END    Result=TRUE"));
  // The cycle's points, as watchers of the trace know them.
  std::vector<std::string> points;
  for (int n = 4; n <= 13; ++n)
    points.push_back(" ==== PerformAutoUpdate-" + std::to_string(n) + " ====");
  EXPECT_EQ(run.host.TracedPoints(), points);

  // A failed setup: no version, no report, the setup file still goes, and a
  // stopped product is still started again; the agent stays.
  TRun failed;
  failed.Serve(Info("InformFinish=1\nRestartProcess=1\nShutDownMethod=Using WM_CLOSE\n"));
  failed.host.productRunning = true;
  failed.host.setupOk = false;
  failed.Tick();
  EXPECT_EQ(failed.host.written.count("VersionOriginal"), 0u);
  EXPECT_FALSE(failed.host.HasPrefix("confirm 1") || failed.host.HasPrefix("attention 1"));
  EXPECT_TRUE(failed.host.Has("delete C:\\Agent\\Setup.exe"));
  EXPECT_TRUE(failed.host.Has("start C:\\App\\app.exe"));
  EXPECT_FALSE(failed.host.Has("close agent"));

  // The setup may rewrite the INFO file: what follows reads it again.
  TRun rewritten;
  rewritten.Serve(Info());
  rewritten.host.duringSetup = [](TScriptHost& h) {
    h.files[TScriptHost::kInfoPath] = Info("VersionNew=7\nInformFinish=1\n");
  };
  rewritten.Tick();
  EXPECT_EQ(rewritten.host.written["VersionOriginal"], "7");
  EXPECT_TRUE(rewritten.host.Has("attention 1 Acme done."));
  // With a lifetime set, the agent does not restart itself.
  TRun bounded;
  bounded.Serve(Info());
  bounded.state.LifetimeTicks = 100;
  bounded.Tick();
  EXPECT_FALSE(bounded.host.HasPrefix("run hidden "));
}

// After each good update one setup is kept, the one of the version it
// installed, with the signature it was checked with; it replaces the one
// kept before.
TEST(AgentScenarios, TheInstalledVersionsSetupIsKept) {
  TRun run;
  run.Serve(Info("SignatureOfUpdateFile=k1:abcd\n"));
  run.host.written["KeptSetup"] = "I_Old.exe";
  run.host.written["KeptSetupVersion"] = "5";
  run.host.files["C:\\Agent\\I_Old.exe"] = "old";
  run.Tick();
  EXPECT_TRUE(run.host.Has("delete C:\\Agent\\I_Old.exe"));
  EXPECT_EQ(run.host.files.count("C:\\Agent\\Setup.exe"), 0u);
  EXPECT_EQ(run.host.files["C:\\Agent\\I_Setup.exe"], "0123456789");
  EXPECT_EQ(run.host.written["KeptSetup"], "I_Setup.exe");
  EXPECT_EQ(run.host.written["KeptSetupVersion"], "6");
  EXPECT_EQ(run.host.written["KeptSetupSignature"], "k1:abcd");
  const TOriginalSettings o = run.host.LoadOriginal();
  const TKeptSetup kept = InstalledSetup(run.host, o);
  EXPECT_EQ(kept.path, "C:\\Agent\\I_Setup.exe");
  EXPECT_EQ(kept.version, 6);
  EXPECT_EQ(kept.signature, "k1:abcd");

  // The installed version's only: another version installed by hand, a
  // file gone, or a name that leads out of the agent's folder gives none.
  struct Row {
    const char* name;
    const char* file;
    const char* version;
    bool installed;
  } rows[] = {{"kept", "I_Setup.exe", "6", true},
              {"other version", "I_Setup.exe", "5", false},
              {"file gone", "I_Gone.exe", "6", false},
              {"a path", "..\\I_Setup.exe", "6", false},
              {"none", "", "6", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TScriptHost h = run.host;
    h.written["KeptSetup"] = r.file;
    h.written["VersionOriginal"] = r.version;
    EXPECT_EQ(InstalledSetup(h, h.LoadOriginal()).Present(), r.installed);
  }

  // A failed setup keeps nothing new; a file that cannot be moved is not
  // kept.
  TRun failed;
  failed.Serve(Info());
  failed.host.setupOk = false;
  failed.Tick();
  EXPECT_EQ(failed.host.written.count("KeptSetup"), 0u);
  EXPECT_TRUE(failed.host.Has("delete C:\\Agent\\Setup.exe"));
  TRun stuck;
  stuck.Serve(Info());
  stuck.host.renameOk = false;
  stuck.Tick();
  EXPECT_EQ(stuck.host.written.count("KeptSetup"), 0u);
  EXPECT_TRUE(stuck.host.Has("delete C:\\Agent\\Setup.exe"));
  EXPECT_TRUE(stuck.host.Logged("Setup not kept: Access is denied."));
}

// An update with a health check: the product restarted, the setup of the
// version before kept. The successor agent's ticks follow (a fresh state).
struct THealthRun : TRun {
  explicit THealthRun(const std::string& keys = "") {
    Serve(Info("HealthCheckSeconds=60\nRestartProcess=1\nShutDownMethod=Using WM_CLOSE\n"
               "ReportURL=http://h/report\nSignatureOfUpdateFile=k1:new\n" +
               keys));
    host.written["InstallNumber"] = "77";
    host.productRunning = true;
    host.written["KeptSetup"] = "I_Old.exe";
    host.written["KeptSetupVersion"] = "5";
    host.written["KeptSetupSignature"] = "k0:old";
    host.files["C:\\Agent\\I_Old.exe"] = "old setup";
  }
  // The next agent's tick, some seconds after the update.
  void TickAfter(int seconds) {
    host.now += seconds;
    state = TAgentState{};
    state.AutoUpdateTimerCount = 0;
    from = host.events.size();
    Tick();
  }
  bool HasSince(const std::string& prefix) const {
    for (size_t i = from; i < host.events.size(); ++i)
      if (host.events[i].rfind(prefix, 0) == 0) return true;
    return false;
  }
  size_t from = 0;
};

TEST(AgentScenarios, AHealthCheckKeepsAReportingVersion) {
  THealthRun run;
  const int64_t start = run.host.now;
  run.Tick();
  // Armed before the product starts; the new setup waits beside the kept one.
  EXPECT_EQ(run.host.written["HealthCheckVersion"], "6");
  EXPECT_EQ(run.host.written["HealthCheckUntil"], std::to_string(start + 60));
  EXPECT_EQ(run.host.written["HealthReported"], "0");
  EXPECT_EQ(run.host.written["HealthCheckSetup"], "Setup.exe");
  EXPECT_EQ(run.host.written["KeptSetup"], "I_Old.exe");
  EXPECT_TRUE(run.host.FileExists("C:\\Agent\\Setup.exe"));
  EXPECT_TRUE(run.host.Has("start C:\\App\\app.exe"));
  EXPECT_TRUE(run.host.Logged("Health check begins"));

  // While it runs, nothing is probed.
  run.TickAfter(10);
  EXPECT_FALSE(run.HasSince("download "));
  EXPECT_FALSE(run.HasSince("setup "));
  // The product's word (arStartedFine): the new setup becomes the kept one.
  run.host.written["HealthReported"] = "1";
  run.TickAfter(1);
  EXPECT_TRUE(run.host.Logged("Healthy: the product reported it started fine"));
  EXPECT_EQ(run.host.written["KeptSetup"], "I_Setup.exe");
  EXPECT_EQ(run.host.written["KeptSetupVersion"], "6");
  EXPECT_EQ(run.host.written["KeptSetupSignature"], "k1:new");
  EXPECT_FALSE(run.host.FileExists("C:\\Agent\\I_Old.exe"));
  EXPECT_EQ(run.host.written["HealthCheckVersion"], "0");
  EXPECT_FALSE(run.HasSince("setup ") || run.HasSince("attention "));
  // Probes go on as before.
  run.TickAfter(86400);
  EXPECT_TRUE(run.HasSince("download http://h/upd/Product.info"));
}

TEST(AgentScenarios, NoReportInTimeRollsBackOnceAndRemembersTheVersion) {
  THealthRun run;
  run.Tick();
  run.TickAfter(59);
  EXPECT_FALSE(run.HasSince("setup "));
  run.host.productRunning = false; // version 6 ended at once
  run.TickAfter(1);
  // The kept setup is checked again for its version, then runs as an update.
  EXPECT_TRUE(run.HasSince("signature 5 k0:old"));
  EXPECT_TRUE(run.HasSince("setup C:\\Agent\\I_Old.exe Agent.exe fg "
                           "/OriginalInfoFile=\"C:\\Agent\\Product.info\""));
  EXPECT_EQ(run.host.written["VersionOriginal"], "5");
  EXPECT_EQ(run.host.written["BadVersion"], "6");
  EXPECT_EQ(run.host.written["HealthCheckVersion"], "0");
  EXPECT_TRUE(run.host.Logged("rolled back from 6 to 5: no report from the product within 60 s"));
  EXPECT_FALSE(run.host.FileExists("C:\\Agent\\Setup.exe"));
  EXPECT_EQ(run.host.written["KeptSetup"], "I_Old.exe");
  // Reported once, bounded as an INFO file is; the product back; one box.
  const std::string report = "http://h/report?install=77&from=6&to=5&reason=no-report";
  EXPECT_TRUE(run.HasSince("download " + report));
  EXPECT_EQ(run.host.limitsAsked[report].totalMs, TransferLimitsFor(TAgentFile::Info).totalMs);
  EXPECT_EQ(run.host.limitsAsked[report].maxBytes, TransferLimitsFor(TAgentFile::Info).maxBytes);
  EXPECT_TRUE(run.HasSince("start C:\\App\\app.exe"));
  EXPECT_TRUE(run.HasSince("attention 1 <B>Acme was set back to its previous version.</B>"));
  EXPECT_TRUE(run.HasSince("run hidden "));

  // Not checked again, not offered again: the same INFO file, even asked
  // for by the user, installs nothing.
  run.TickAfter(5);
  EXPECT_FALSE(run.HasSince("setup "));
  RequestCheckNow(run.state, cnUserCheck);
  run.from = run.host.events.size();
  run.Tick();
  EXPECT_TRUE(run.host.Logged("GetOkToPerformAU = 8 - Version was rolled back here"));
  EXPECT_FALSE(run.HasSince("setup ") || run.HasSince("download http://h/new"));
}

TEST(AgentScenarios, HealthCheckWhenTheProductRuns) {
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "still running" : "ended");
    THealthRun run("HealthCheck=Running\n");
    run.Tick();
    run.host.productRunning = running;
    run.TickAfter(30);
    EXPECT_FALSE(run.HasSince("setup "));
    run.TickAfter(30);
    EXPECT_EQ(run.host.Logged("Healthy: the product runs"), running);
    EXPECT_EQ(run.host.Logged("rolled back from 6 to 5: the product was not running after 60 s"),
              !running);
    EXPECT_EQ(run.host.written["KeptSetupVersion"], running ? "6" : "5");
  }
}

// The setup a first install left for the agent has no signature: its
// digest from then stands in, wherever it was left (beside the agent, or in
// an install folder for the machine that its user's agent cannot write).
TEST(AgentScenarios, ASetupLeftByAFirstInstallIsCheckedByItsDigest) {
  const std::string digest = "sha256:" + Sha256Hex("old setup");
  const struct {
    const char* what;
    const char* folder; // where it was left
    std::string signature;
    const char* setupRun; // "" when no rollback
  } cases[] = {
      {"beside the agent", "C:\\Agent\\", digest, "setup C:\\Agent\\I_Old.exe "},
      {"in the install folder", "C:\\Machine\\", digest, "setup C:\\Machine\\I_Old.exe "},
      {"changed since", "C:\\Agent\\", "sha256:" + Sha256Hex("other setup"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    THealthRun run;
    run.host.files.erase("C:\\Agent\\I_Old.exe");
    run.host.files[c.folder + std::string("I_Old.exe")] = "old setup";
    if (std::string(c.folder) != "C:\\Agent\\") run.host.installFolder = c.folder;
    run.host.written["KeptSetupSignature"] = c.signature;
    run.Tick();
    run.TickAfter(60);
    EXPECT_FALSE(run.HasSince("signature 5"));
    EXPECT_EQ(run.HasSince("setup "), *c.setupRun != 0);
    if (*c.setupRun) {
      EXPECT_TRUE(run.HasSince(c.setupRun));
    }
    EXPECT_EQ(run.host.Logged("rolled back from 6 to 5: no report from the product within 60 s"),
              *c.setupRun != 0);
    EXPECT_EQ(run.host.Logged("No rollback from 6 to 5: the kept setup is missing or changed "
                              "the digest does not match the file"),
              *c.setupRun == 0);
  }
}

// Never a loop, never a guess.
TEST(AgentScenarios, ARollbackThatCannotBeDoneOrFailsStops) {
  // A kept setup that no longer passes its check does not run, and goes.
  THealthRun changed;
  changed.Tick();
  changed.host.signatureOk = false;
  changed.TickAfter(60);
  EXPECT_TRUE(changed.host.Logged("No rollback from 6 to 5: the kept setup is missing or changed "
                                  "the signature does not match"));
  EXPECT_FALSE(changed.HasSince("setup "));
  EXPECT_FALSE(changed.host.FileExists("C:\\Agent\\I_Old.exe"));
  EXPECT_EQ(changed.host.written["BadVersion"], "6");
  EXPECT_FALSE(changed.HasSince("attention "));
  EXPECT_TRUE(changed.HasSince("download http://h/report?install=77&from=6&to=6&reason=no-report"));

  // A rollback whose setup fails: one attempt, said so, then probes as usual.
  THealthRun failing;
  failing.Tick();
  failing.host.setupOk = false;
  failing.TickAfter(60);
  EXPECT_TRUE(failing.host.Logged("Rollback from 6 to 5 failed: its setup did not succeed"));
  EXPECT_EQ(failing.host.written["VersionOriginal"], "6");
  failing.TickAfter(86400);
  EXPECT_FALSE(failing.HasSince("setup "));
  EXPECT_FALSE(failing.HasSince("signature 5"));

  // No setup of the version before: no check, the update stands and its
  // setup is kept.
  THealthRun none;
  none.host.written["KeptSetup"] = "";
  none.Tick();
  EXPECT_TRUE(none.host.Logged("No health check: no setup of the version before is kept"));
  EXPECT_EQ(none.host.written["HealthCheckVersion"], "");
  EXPECT_EQ(none.host.written["KeptSetup"], "I_Setup.exe");
  // A product that was not running is not started, and not checked.
  THealthRun idle;
  idle.host.productRunning = false;
  idle.Tick();
  EXPECT_TRUE(idle.host.Logged("No health check: the product was not restarted"));

  // Another version installed by hand meanwhile is left alone.
  THealthRun byHand;
  byHand.Tick();
  byHand.host.written["VersionOriginal"] = "7";
  byHand.TickAfter(60);
  EXPECT_TRUE(byHand.host.Logged("Health check ended: another version was installed"));
  EXPECT_FALSE(byHand.HasSince("setup "));
  EXPECT_EQ(byHand.host.written["BadVersion"], "");
}

// An install the agent cannot write: it works in a folder of its own, the
// setup is told where the product is, and the successor starts from there.
TEST(AgentScenarios, AnAgentInAFolderOfItsOwn) {
  TRun run;
  run.host.installFolder = "C:\\Program Files\\Acme\\";
  run.Serve(Info());
  run.Tick();
  EXPECT_TRUE(run.host.Has("setup C:\\Agent\\Setup.exe Agent.exe fg "
                           "/OriginalInfoFile=\"C:\\Agent\\Product.info\" "
                           "/InstallFolder=\"C:\\Program Files\\Acme\""));
  EXPECT_TRUE(run.host.HasPrefix("run hidden \"C:\\Program Files\\Acme\\Agent.exe\" /_ZZ=99 "));
}

TEST(AgentScenarios, FailedAndRefusedDownloads) {
  struct Row {
    const char* name;
    TNetFail net;     // None: the file arrives
    std::string body; // what arrives
    bool signatureOk;
    bool confirm; // RequestConfirmationBeforeDownload
    std::string box;
  } rows[] = {
      {"cut short, not asked", TNetFail::Short, "", true, false, ""},
      // The box says what went wrong after its text.
      {"cut short, asked", TNetFail::Short, "", true, true,
       "attention 0 Unable to Download File!<P><P>http://h/new/Setup.exe<P><P>net's cause"},
      {"aborted, asked", TNetFail::Aborted, "", true, true, "attention 0 File Download Aborted!"},
      {"a foreign package", TNetFail::None, "FOREIGN", true, false, "error 0 Bad Secret Token!"},
      {"an error page", TNetFail::None, "<html><head><title>x</title></head>", true, false,
       "error 0 <B>404 File Not Found...</B>"},
      {"a bad signature", TNetFail::None, "0123456789", false, false,
       "error 0 Bad Signature! http://h/new/Setup.exe: the signature does not match"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TRun run;
    run.Serve(Info(r.confirm ? "RequestConfirmationBeforeDownload=1\n" : ""));
    run.host.Serve("http://h/new/Setup.exe", r.body, r.net);
    run.host.signatureOk = r.signatureOk;
    run.Tick();
    EXPECT_FALSE(run.host.HasPrefix("setup "));
    EXPECT_FALSE(run.host.HasPrefix("stop "));
    EXPECT_EQ(run.host.files.count("C:\\Agent\\Setup.exe"), 0u);
    std::string box;
    for (const std::string& e : run.host.events)
      if (e.rfind("error ", 0) == 0 || e.rfind("attention 0", 0) == 0) box = e;
    EXPECT_EQ(box.substr(0, r.box.size()), r.box);
    EXPECT_EQ(box.empty(), r.box.empty());
    // A download the network cut leaves the offer open for the next probe;
    // one the user stopped, or a refused file, does not.
    const bool open = r.net != TNetFail::None && r.net != TNetFail::Aborted;
    EXPECT_EQ(run.host.written.count("Stamp"), open ? 0u : 1u);
  }
  // The signature is checked for the version on offer.
  TRun signedRun;
  signedRun.Serve(Info("SignatureOfUpdateFile=abcd\n"));
  signedRun.Tick();
  EXPECT_TRUE(signedRun.host.Has("signature 6 abcd"));
}

TEST(AgentScenarios, AutoInform) {
  const std::string info =
      Info("", "[General]\nAutoInform=1\n[AutoInform]\nNameOfInformFile=News.rtf\n"
               "SizeOfInformFile=0\nDownloadURL_INFORM=http://h/buy\n"
               "AutoInformW=500\n");
  TRun run;
  run.Serve(info);
  run.host.Serve("http://h/new/News.rtf", "hdr|tok|a|b|Big news | today");
  run.Tick();
  EXPECT_TRUE(run.host.Has("inform New Version|Download|http://h/buy|500x360|Big news | today"));
  const std::vector<std::string> points = {
      " ==== PerformAutoInform-1 ====", " ==== PerformAutoInform-2 ====",
      " ==== PerformAutoInform-3 ====", " ==== PerformAutoInform-4 ===="};
  EXPECT_EQ(run.host.TracedPoints(), points);
  EXPECT_EQ(run.host.written["VersionOriginal"], "6");
  EXPECT_FALSE(run.host.HasPrefix("setup ") || run.host.HasPrefix("run hidden"));

  // A foreign file: deleted, an error box, no version change.
  TRun foreign;
  foreign.Serve(info);
  foreign.host.Serve("http://h/new/News.rtf", "FOREIGN|x|a|b|c");
  foreign.Tick();
  EXPECT_FALSE(foreign.host.HasPrefix("inform "));
  EXPECT_TRUE(foreign.host.Has("error 0 Bad Secret Token!"));
  EXPECT_TRUE(foreign.host.Has("delete C:\\Agent\\News.rtf"));
  EXPECT_EQ(foreign.host.written.count("VersionOriginal"), 0u);
  // Nothing shown: the version still counts as new.
  TRun unseen;
  unseen.Serve(info);
  unseen.host.Serve("http://h/new/News.rtf", "hdr|tok|a|b|");
  unseen.host.informShown = false;
  unseen.Tick();
  EXPECT_EQ(unseen.host.written.count("VersionOriginal"), 0u);
}

TEST(AgentScenarios, UserCheckAndItsReports) {
  struct Row {
    const char* name;
    bool serve;
    bool connected;
    std::string info;
    std::string report; // the last box
  } rows[] = {
      {"no update", true, true, Info("VersionNew=5\n"), "attention 1 No update."},
      {"offline", false, false, "", "error 0 No connection.<P><P>offline"},
      {"server unreachable", false, true, "",
       "error 0 Unable to open Internet Connection: http://h/upd/Product.info"},
      {"an update: no questions, a finish report", true, true,
       Info("RequestConfirmationBeforeDownload=1\nRequestConfirmationBeforeInstall=1\n"),
       "attention 1 Acme done."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TRun run;
    if (r.serve) run.Serve(r.info);
    run.host.connected = r.connected;
    run.state.AutoUpdateTimerCount = -20;
    RequestCheckNow(run.state, cnUserCheck);
    run.host.originalText = "[OriginalSetup]\nProgramName=Acme\n" +
                            run.host.originalText.substr(16) + "s22=Check PROG_NAME?\n";
    run.Tick();
    ASSERT_FALSE(run.host.events.empty());
    // The notice first, then the check; the downloads show the window.
    EXPECT_TRUE(run.host.Has("confirm 1 Check Acme?"));
    std::string last;
    for (const std::string& e : run.host.events)
      if (e.rfind("error ", 0) == 0 || e.rfind("attention ", 0) == 0 || e.rfind("confirm ", 0) == 0)
        last = e;
    EXPECT_EQ(last, r.report);
    EXPECT_EQ(run.state.InteractiveCheck, ucNone);
  }
  // Declining the notice: no probe at all.
  TRun declined;
  declined.Serve(Info());
  RequestCheckNow(declined.state, cnUserCheck);
  declined.host.confirms = {false};
  declined.Tick();
  EXPECT_FALSE(declined.Code().has_value());
  EXPECT_EQ(declined.host.written.count("ProbeSecondsLast"), 0u);
}

TEST(AgentScenarios, ScheduleAcrossTicks) {
  // The start-up delay, then one probe; the next is a day later.
  TRun run;
  run.Serve(Info("VersionNew=5\n"));
  run.state.AutoUpdateTimerCount = -3;
  int probes = 0;
  for (int tick = 0; tick < 10; ++tick) {
    run.host.log.clear();
    run.Tick();
    run.host.now += 1;
    probes += run.Code().has_value();
    EXPECT_EQ(run.Code().has_value(), tick == 3) << tick;
  }
  run.host.now += 86400;
  run.host.log.clear();
  run.Tick();
  EXPECT_EQ(run.Code(), dcNotNewer);
  // Interval 0 probes once; -1 never, until the product asks.
  TRun once;
  once.Serve(Info("VersionNew=5\n"));
  once.host.originalText =
      "[OriginalSetup]\nProbeSecondsInterval=0\nVersionOriginal=5\nProbeSpreadSeconds=0\n";
  once.Tick();
  EXPECT_FALSE(once.state.AutomaticProbing);
  once.host.log.clear();
  once.host.now += 100000;
  once.Tick();
  EXPECT_FALSE(once.Code().has_value());
  RequestCheckNow(once.state, cnProbe);
  once.Tick();
  EXPECT_EQ(once.Code(), dcNotNewer);
  // The lifetime counter: quit on the tick that finds it at 0.
  TRun lifetime;
  lifetime.host.originalText = "[OriginalSetup]\nProbeSecondsInterval=-1\n";
  lifetime.state.LifetimeTicks = 2;
  for (int i = 0; i < 3; ++i)
    lifetime.Tick();
  EXPECT_EQ(lifetime.host.events.back(), "load original");
  EXPECT_TRUE(lifetime.host.Has("quit"));
  // A tick while one runs returns at once.
  TRun busy;
  busy.state.TickRunning = true;
  busy.Tick();
  EXPECT_TRUE(busy.host.events.empty());
}

TEST(AgentScenarios, AQuietTickReadsNoSettings) {
  // Nothing due for a day, the files as they were: no read, the verdict is
  // traced; a changed file, a request or the due time read again.
  TRun run;
  run.Serve(Info("VersionNew=5\n"));
  run.host.written["ProbeSecondsLast"] = std::to_string(run.host.now - 100);
  const auto loadsAfterTick = [&run] {
    run.host.events.clear();
    run.host.trace.clear();
    run.Tick();
    return std::count(run.host.events.begin(), run.host.events.end(), "load original");
  };
  EXPECT_EQ(loadsAfterTick(), 1);
  run.host.originalChanged = false;
  EXPECT_EQ(loadsAfterTick(), 0);
  EXPECT_TRUE(std::any_of(run.host.trace.begin(), run.host.trace.end(),
                          [](const std::string& t) { return t.ends_with(" ShotTimeStatus=0"); }));
  run.host.originalChanged = true;
  EXPECT_EQ(loadsAfterTick(), 1);
  run.host.originalChanged = false;
  RequestCheckNow(run.state, cnProbe);
  EXPECT_EQ(loadsAfterTick(), 1);
  EXPECT_EQ(run.Code(), dcNotNewer);
  run.host.log.clear();
  EXPECT_EQ(loadsAfterTick(), 0);
  run.host.now += 86400;
  EXPECT_EQ(loadsAfterTick(), 1);
  EXPECT_EQ(run.Code(), dcNotNewer) << "probed once due";
}

TEST(AgentScenarios, TestModeForTodayOnly) {
  struct Row {
    TTestModeKeys keys;
    bool on;
  } rows[] = {
      {{"1", "13-DEC-2026", "T:\\t", "13-DEC-2026"}, true},
      {{"1", "13-dec-2026", "T:\\t", "13-DEC-2026"}, false},
      {{"1", "12-DEC-2026", "T:\\t", "13-DEC-2026"}, false},
      {{"0", "13-DEC-2026", "T:\\t", "13-DEC-2026"}, false},
  };
  for (const Row& r : rows) {
    TScriptHost host;
    TAgentState state;
    host.testKeys = r.keys;
    EXPECT_EQ(CheckTestMode(host, state, true), r.on);
    EXPECT_EQ(state.TestFolder, "T:\\t"); // read even when off
  }
  // Unforced, the registry is asked again only after 30 s without a call.
  TScriptHost host;
  TAgentState state;
  CheckTestMode(host, state, true);
  host.tickMs += 20000;
  CheckTestMode(host, state, false);
  host.tickMs += 20000;
  CheckTestMode(host, state, false);
  host.tickMs += 30001;
  CheckTestMode(host, state, false);
  int reads = 0;
  for (const std::string& e : host.events)
    reads += e == "registry";
  EXPECT_EQ(reads, 2);
}

TEST(AgentScenarios, JustDownloadInfoFile) {
  TRun run;
  run.Serve(Info());
  run.state.JustDownloadInfoFileRequest = true;
  run.Tick();
  EXPECT_EQ(run.host.files[TScriptHost::kInfoPath], Info());
  EXPECT_FALSE(run.Code().has_value());
  EXPECT_EQ(run.host.written.count("ProbeSecondsLast"), 0u);
  EXPECT_FALSE(run.state.JustDownloadInfoFileRequest);
}

} // namespace

TEST(AgentScenarios, TransfersPastTheirLimitsKeepNothing) {
  // The INFO file is small, the setup is not.
  TRun normal;
  normal.Serve(Info());
  normal.Tick();
  const TTransferLimits& info = normal.host.limitsAsked["http://h/upd/Product.info"];
  EXPECT_EQ(info.maxBytes, kInfoFileMaxBytes);
  EXPECT_EQ(info.totalMs, kSmallFileTotalMs);
  const TTransferLimits& setup = normal.host.limitsAsked["http://h/new/Setup.exe"];
  EXPECT_EQ(setup.maxBytes, 0u);
  EXPECT_EQ(setup.totalMs, 0u);
  EXPECT_EQ(setup.stallMs, kStallLimitMs);
  EXPECT_EQ(TransferLimitsFor(TAgentFile::Inform).maxBytes, kInformFileMaxBytes);

  // An INFO file past a limit: the log says which, the INFO file kept for
  // the engine is empty, and nothing else happens.
  TRun refused;
  refused.Serve(Info());
  refused.host.Serve("http://h/upd/Product.info", Info(), TNetFail::Limit);
  refused.host.web["http://h/upd/Product.info"].result.message =
      "Product.info --- Error downloading file (larger than 65536 bytes (size limit))";
  refused.Tick();
  EXPECT_TRUE(
      refused.host.Logged("Download FAILED: Product.info --- Error downloading file (larger "
                          "than 65536 bytes (size limit))"));
  EXPECT_EQ(refused.host.files[TScriptHost::kInfoPath], "");
  EXPECT_FALSE(refused.host.HasPrefix("download http://h/new/"));
}

namespace {
std::string WithSpread(int seconds) {
  std::string text = kOriginal;
  const std::string key = "ProbeSpreadSeconds=0";
  return text.replace(text.find(key), key.size(), "ProbeSpreadSeconds=" + std::to_string(seconds));
}
} // namespace

TEST(AgentScenarios, SpreadBusyServerUnchangedFileAndRollout) {
  // The spread: the first automatic probe waits; a user's check does not.
  TRun spread;
  spread.Serve(Info("VersionNew=5\n"));
  spread.host.originalText = WithSpread(600);
  spread.Tick();
  EXPECT_FALSE(spread.Code().has_value());
  ASSERT_GT(spread.state.SpreadUntil, spread.host.now);
  EXPECT_LE(spread.state.SpreadUntil, spread.host.now + 600);
  EXPECT_TRUE(spread.host.Logged("First automatic probe not before " +
                                 ReadableStamp(spread.state.SpreadUntil)));
  EXPECT_NE(spread.host.written["InstallNumber"], "");
  spread.host.now = spread.state.SpreadUntil;
  spread.Tick();
  EXPECT_EQ(spread.Code(), dcNotNewer);
  TRun asked;
  asked.Serve(Info("VersionNew=5\n"));
  asked.host.originalText = WithSpread(600);
  RequestCheckNow(asked.state, cnUserCheck);
  asked.Tick();
  EXPECT_EQ(asked.Code(), dcNotNewer);

  // Without the key: a probe that fell due while the agent was not running
  // waits up to 6 hours (a fourth of the day); a new install's first probe
  // and a user's check do not wait.
  const std::string byInterval = [] {
    std::string text = kOriginal;
    const std::string key = "ProbeSpreadSeconds=0\n";
    return text.erase(text.find(key), key.size());
  }();
  TRun overNight;
  overNight.Serve(Info("VersionNew=5\n"));
  overNight.host.originalText = byInterval;
  overNight.host.written["ProbeSecondsLast"] = std::to_string(overNight.host.now - 2 * 86400);
  overNight.Tick();
  EXPECT_FALSE(overNight.Code().has_value());
  ASSERT_GT(overNight.state.SpreadUntil, overNight.host.now);
  EXPECT_LE(overNight.state.SpreadUntil, overNight.host.now + 21600);
  EXPECT_TRUE(overNight.host.Logged("First automatic probe not before " +
                                    ReadableStamp(overNight.state.SpreadUntil)));
  overNight.host.now = overNight.state.SpreadUntil;
  overNight.Tick();
  EXPECT_EQ(overNight.Code(), dcNotNewer);
  for (const bool userCheck : {false, true}) {
    SCOPED_TRACE(userCheck ? "a user's check" : "a new install");
    TRun first;
    first.Serve(Info("VersionNew=5\n"));
    first.host.originalText = byInterval;
    if (userCheck) {
      first.host.written["ProbeSecondsLast"] = std::to_string(first.host.now - 2 * 86400);
      RequestCheckNow(first.state, cnUserCheck);
    }
    first.Tick();
    EXPECT_EQ(first.Code(), dcNotNewer);
  }

  // A busy server: no automatic probe before its time, kept in the
  // `.original` file; a user's check asks and hears that it is busy.
  TRun busy;
  busy.Serve(Info());
  TNetResult& answer = busy.host.web["http://h/upd/Product.info"].result;
  answer.fail = TNetFail::HttpStatus;
  answer.message = "http://h/upd/Product.info --- HTTP error 503";
  answer.status = 503;
  answer.retryAfter = "3600";
  busy.Tick();
  EXPECT_EQ(busy.host.written["ProbeNotBefore"], std::to_string(busy.host.now + 3600));
  EXPECT_TRUE(busy.host.Logged("Server busy (HTTP 503): no automatic probe before " +
                               ReadableStamp(busy.host.now + 3600)));
  busy.host.now += 86400 - 1000; // the interval has passed, the server's time not
  busy.host.written["ProbeSecondsLast"] = std::to_string(busy.host.now - 86400);
  busy.host.log.clear();
  busy.host.written["ProbeNotBefore"] = std::to_string(busy.host.now + 10);
  busy.Tick();
  EXPECT_FALSE(busy.Code().has_value());
  RequestCheckNow(busy.state, cnUserCheck);
  busy.Tick();
  EXPECT_EQ(busy.Code(), dcInfoFailed);
  EXPECT_TRUE(busy.host.HasPrefix("error 0 <B>The update server is busy.</B><P><P>Please try "
                                  "again after "));
  // The user's check met the busy server again, which set a new time.
  EXPECT_EQ(busy.host.written["ProbeNotBefore"], std::to_string(busy.host.now + 3600));
  busy.Serve(Info("VersionNew=5\n"));
  busy.host.now += 3600;
  busy.host.written["ProbeSecondsLast"] = std::to_string(busy.host.now - 86400);
  busy.host.log.clear();
  busy.Tick();
  EXPECT_EQ(busy.Code(), dcNotNewer) << "asked again once the time came";

  // An unchanged INFO file: asked for with its ETag, the kept copy decides.
  TRun cached;
  cached.Serve(Info("VersionNew=5\n"));
  cached.host.web["http://h/upd/Product.info"].result.validators = {"Tue, 01 Dec 2026", "\"v1\""};
  cached.Tick();
  EXPECT_EQ(cached.host.written["InfoETag"], "\"\"v1\"\"");
  EXPECT_EQ(cached.host.written["InfoLastModified"], "\"Tue, 01 Dec 2026\"");
  RequestCheckNow(cached.state, cnProbe);
  cached.host.log.clear();
  cached.Tick();
  EXPECT_TRUE(cached.host.Has("download http://h/upd/Product.info if changed since \"v1\""));
  EXPECT_TRUE(cached.host.Logged("INFO file not modified (HTTP 304): the copy kept is used"));
  EXPECT_EQ(cached.Code(), dcNotNewer);

  // The rollout: 0 % stops a release; a user's check takes it all the same.
  for (const bool user : {false, true}) {
    SCOPED_TRACE(user ? "a user's check" : "automatic");
    TRun staged;
    staged.Serve(Info("RolloutPercent=0\n"));
    if (user) RequestCheckNow(staged.state, cnUserCheck);
    staged.Tick();
    EXPECT_EQ(staged.Code(), user ? dcOk : dcNotInRollout);
    EXPECT_EQ(staged.host.HasPrefix("download http://h/new/Setup.exe"), user);
    if (!user) {
      EXPECT_TRUE(staged.host.Logged("GetOkToPerformAU = 7 - Not in this release's rollout yet"));
    }
  }
}
