// The agent's working end under Wine: an installed product (a fake one that
// keeps a titled window and registers as the agent's client) is updated by
// the real agent, from a test folder or from the loopback HTTP server, with
// the fake setup engine standing in for the new setup.
#include "e2e/packages.h"
#include "e2e/stubrun.h"
#include "http/TestHttpServer.h"
#include "net/InetHTTP.h"
#include "ui/StubWin.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace e2e;

namespace {

constexpr const char* kAgentClass = ".AutoUpdate.X_Agent";
constexpr const char* kTestModeKey = "Software\\Orlintec\\Velkor\\AutoUpdate";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Today() {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  SYSTEMTIME t;
  GetLocalTime(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d", t.wDay, kMonths[t.wMonth - 1], t.wYear);
  return buf;
}

void SetRegValue(const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestModeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

void Ini(const std::string& file, const char* section, const char* key, const std::string& v) {
  WritePrivateProfileStringA(section, key, v.c_str(), file.c_str());
}

std::string IniValue(const std::string& file, const char* section, const char* key) {
  char buf[512] = {};
  GetPrivateProfileStringA(section, key, "", buf, sizeof buf, file.c_str());
  return buf;
}

// An installed product with its agent: the agent folder holds Agent.exe,
// its Info.original and the product; updates come from a second folder
// (test mode) or from the loopback server.
class AgentCycle : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Ok());
    product = dir / "Product.exe";
    productLog = product + ".log";
    monitor = dir / "Monitor.exe";
    monitorLog = monitor + ".log";
    ASSERT_TRUE(CopyFileTo(FixturePath("fakeproduct"), product));
    ASSERT_TRUE(CopyFileTo(FixturePath("fakeproduct"), monitor));
    for (const std::string& p : {dir / "Agent.exe", dir / "X_Agent.exe", product, monitor})
      reaper.Watch(p);
    original = dir / "Info.original";
    Ini(original, "OriginalSetup", "VersionOriginal", "1");
    Ini(original, "OriginalSetup", "Stamp", "1");
    Ini(original, "OriginalSetup", "ProbeSecondsInterval", "3600");
    Ini(original, "OriginalSetup", "ProgramName", "Fake Product");
    Ini(original, "Directories", "TargetDir", dir.Path());
    Ini(original, "AutoUpdate", "s11", "A new version of PROG_NAME is there. ");
    Ini(original, "AutoUpdate", "s12", "Download it?");
    Ini(original, "AutoUpdate", "s13", "Download it? You will be asked before it installs.");
    Ini(original, "AutoUpdate", "s14", "Install PROG_NAME now?");
    Ini(original, "AutoUpdate", "s16", "PROG_NAME is up to date.");
    Ini(original, "AutoUpdate", "s21", "There is no update.");
    info = updates / "Info.txt";
    update = updates / "Update.exe";
  }
  void TearDown() override {
    SetRegValue("TestMode", "0");
    SetRegValue("TestModeURL", "");
  }

  // The offered setup: the fake engine, which reports success.
  void OfferUpdate(const std::string& updateUrl) {
    MakePackage(updates, "Update.exe", EngineInput());
    Ini(info, "NewSetup", "DownloadURL_UPDATE", updateUrl);
    Ini(info, "NewSetup", "NameOfUpdateFile", "Update.exe");
    Ini(info, "NewSetup", "SizeOfUpdateFile", std::to_string(ReadAll(update).size()));
    Ini(info, "NewSetup", "VersionNew", "2");
    Ini(info, "NewSetup", "Stamp", "2");
    // The product's path as an installation writes it.
    Ini(info, "NewSetup", "RunningProcess", "<InstallDir>Product.exe");
    Ini(info, "NewSetup", "ShutDownMethod", "Using WM_CLOSE");
    Ini(info, "NewSetup", "ProgramName", "Fake Product");
  }
  void UseTestFolder() {
    SetRegValue("TestMode", "1");
    SetRegValue("TestModeDate", Today());
    SetRegValue("TestModeURL", updates.Path());
  }
  void InstallAgent(const std::string& location) {
    PackageInput input = BaseInput();
    input.autoUpdateProg = 1;
    input.address[0] = location;
    MakePackage(dir, "Agent.exe", input);
  }
  void StartProduct(const std::string& extra = "") {
    ASSERT_NE(StartProgram("\"" + product + "\"" + extra), 0u);
    ASSERT_TRUE(WaitFor([&] { return Has(ProductLog(), "start"); }, 10000));
  }
  // A client of the agent that outlives the product: it hears the whole
  // cycle (the product's own window is gone before the setup runs).
  void StartMonitor() {
    ASSERT_NE(StartProgram("\"" + monitor + "\" /agent=" + kAgentClass), 0u);
    ASSERT_TRUE(WaitFor([&] { return Has(ReadAll(monitorLog), "start"); }, 10000));
  }
  void StartAgent(const std::string& args) {
    const RunResult r = RunProgram("\"" + (dir / "Agent.exe") + "\"" + args, 60000);
    ASSERT_TRUE(r.started);
  }
  std::string ProductLog() const { return ReadAll(productLog); }
  // The running agent's window and process.
  HWND Agent() const { return FindWindowA(kAgentClass, nullptr); }
  DWORD AgentPid() const {
    DWORD pid = 0;
    if (HWND w = Agent()) GetWindowThreadProcessId(w, &pid);
    return pid;
  }
  // Waits for the agent's next box whose text holds part; nullptr when none
  // came. Boxes are traced as " MsgBox [caption] text".
  HWND NextBox(const std::string& part, DWORD ms = 30000) {
    HWND box = nullptr;
    WaitFor(
        [&] {
          const size_t at = viewer.Text().find(" MsgBox [", seen_);
          if (at == std::string::npos) return false;
          const size_t end = viewer.Text().find('\n', at);
          if (end == std::string::npos) return false;
          const std::string line = viewer.Text().substr(at, end - at);
          box = BoxOf(AgentPid());
          // Not the box answered last, which may still be on its way out.
          if (!box || box == lastBox_) return false;
          lastBox_ = box;
          seen_ = end;
          if (Has(line, part)) return true;
          // Out of the way, or the agent would wait for it forever.
          ADD_FAILURE() << "unexpected box: " << line;
          PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 1);
          box = nullptr;
          return false;
        },
        ms);
    return box;
  }
  void Answer(const std::string& part, const std::string& button) {
    HWND box = NextBox(part);
    ASSERT_NE(box, nullptr) << "no box with " << part << "\n" << viewer.Text();
    // A box that just turned up may not have its buttons yet.
    EXPECT_TRUE(
        WaitFor([&] { return FindWindowExA(box, nullptr, "Button", nullptr) != nullptr; }, 10000));
    if (button == "Escape")
      PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 1);
    else
      EXPECT_TRUE(WaitFor([&] { return ClickButton(box, button); }, 10000)) << button;
  }
  // The agent traced that many probes so far.
  size_t Probes() const { return Count(viewer.Text(), " Fire  "); }
  void WaitProbeDone(size_t n) {
    // The n-th decision was taken, and a yes has run its course.
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::string& t = viewer.Text();
          return Count(t, " GetOkToPerformAU=") >= n &&
                 Count(t, " GetOkToPerformAU=6") == Count(t, " ==== PerformShot-2 ====");
        },
        60000))
        << viewer.Text();
  }
  void ServeOffer() {
    server.Serve("/upd/Info.txt", {.body = ReadAll(info)});
    server.Serve("/upd/Update.exe", {.body = ReadAll(update)});
  }
  size_t Gets(const std::string& path) const {
    size_t n = 0;
    for (const std::string& r : server.Requests())
      n += r == "GET " + path;
    return n;
  }
  std::string Version() const { return IniValue(original, "OriginalSetup", "VersionOriginal"); }

  DebugViewer viewer;
  TempDir dir, updates;
  ProcessReaper reaper;
  testhttp::Server server;
  std::string product, productLog, monitor, monitorLog, original, info, update;
  size_t seen_ = 0;
  HWND lastBox_ = nullptr;
};

} // namespace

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
  EXPECT_FALSE(FileExists(dir / "Update.exe"));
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
  SendMessageA(Agent(), wm_AgentMsg, 31, 1);
  Answer("Download it?", "&Yes");
  Answer("Install Fake Product now?", "Escape");
  WaitProbeDone(2);
  EXPECT_EQ(Gets("/upd/Update.exe"), 1u);
  EXPECT_FALSE(engine.Ran());
  EXPECT_FALSE(FileExists(dir / "Update.exe"));
  EXPECT_EQ(Version(), "1");

  // Yes and Yes: the update runs.
  PumpFor(1500);
  SendMessageA(Agent(), wm_AgentMsg, 31, 1);
  Answer("Download it?", "&Yes");
  Answer("Install Fake Product now?", "&Yes");
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(engine.Ran());
  EXPECT_TRUE(Has(ProductLog(), "close"));
  // The INFO file is fetched whole; the setup file is asked for its size
  // with HEAD and fetched once.
  EXPECT_EQ(Gets("/upd/Info.txt"), 3u);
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

TEST_F(AgentCycle, AFailedDownloadIsToldOnlyWhenTheUserIsAsked) {
  EngineEnv engine(dir, "0", "1");
  InstallAgent(server.Url("/upd"));
  OfferUpdate(server.Url("/upd"));
  Ini(original, "OriginalSetup", "ReAskSecondsInterval", "1");
  ServeOffer();
  server.Serve("/upd/Update.exe", {.body = ReadAll(update), .mode = testhttp::Mode::CutShort});
  StartProduct();
  StartAgent("");
  WaitProbeDone(1);
  PumpFor(1000);
  EXPECT_FALSE(Has(viewer.Text(), " MsgBox [")) << viewer.Text();
  EXPECT_EQ(Version(), "1");
  EXPECT_EQ(Count(ProductLog(), "close"), 0u);

  Ini(info, "NewSetup", "RequestConfirmationBeforeDownload", "1");
  ServeOffer();
  server.Serve("/upd/Update.exe", {.body = ReadAll(update), .mode = testhttp::Mode::CutShort});
  SendMessageA(Agent(), wm_AgentMsg, 31, 1);
  Answer("Download it?", "&Yes");
  Answer("Unable to Download File!<P><P>" + server.Url("/upd/Update.exe"), "&OK");
  WaitProbeDone(2);
  EXPECT_EQ(Version(), "1");
  EXPECT_FALSE(engine.Ran());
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
  SendMessageA(Agent(), wm_AgentMsg, 31, 1);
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
      {"Using WM_QUIT", " /ignoreclose", true},
      {"Using Terminate Process", " /ignoreclose", true},
      {"Don't Shut Down", "", false},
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

TEST_F(AgentCycle, AMessageBoxAsksUntilTheProductIsClosed) {
  EngineEnv engine(dir, "0", "1");
  InstallAgent(server.Url("/upd"));
  OfferUpdate(server.Url("/upd"));
  Ini(info, "NewSetup", "ShutDownMethod", "Issue a Message Box");
  Ini(original, "AutoUpdate", "s15", "Please close PROG_NAME.");
  UseTestFolder();
  StartProduct(" /ignoreclose");
  StartAgent("");
  Answer("Please close Product.exe.", "&OK");
  Answer("Please close Product.exe.", "&OK"); // still running: asked again
  HWND w = FindWindowA("VelkorFakeProduct", nullptr);
  ASSERT_NE(w, nullptr);
  SendMessageA(w, WM_DESTROY, 0, 0);
  // The box of that moment is the last one.
  if (HWND box = NextBox("Please close Product.exe.", 3000))
    WaitFor([&] { return ClickButton(box, "&OK"); }, 5000);
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(engine.Ran());
}

TEST_F(AgentCycle, ProbeTimerOneProbeNoneAndOnRequest) {
  InstallAgent(server.Url("/upd"));
  // Interval 0: one probe, then none; a failed INFO download still stamps.
  Ini(original, "OriginalSetup", "ProbeSecondsInterval", "0");
  server.Serve("/upd/Info.txt", {.mode = testhttp::Mode::NotFoundHtml});
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Has(viewer.Text(), " ShotTimeStatus=2\n"); }, 20000))
      << viewer.Text();
  ASSERT_TRUE(WaitFor([&] { return Count(viewer.Text(), " ShotTimeStatus=0\n") >= 2; }, 10000));
  EXPECT_EQ(Probes(), 1u);
  EXPECT_TRUE(Has(viewer.Text(), " GetOkToPerformAU=0"));
  EXPECT_NE(IniValue(original, "OriginalSetup", "ProbeSecondsLast"), "");
  EXPECT_NE(IniValue(original, "OriginalSetup", "__ProbeSecondsLast"), "");

  // -1: never by itself, but on request.
  SendMessageA(Agent(), wm_AgentMsg, 12, -1);
  PumpFor(2000);
  EXPECT_EQ(Probes(), 1u);
  SendMessageA(Agent(), wm_AgentMsg, 31, 1);
  ASSERT_TRUE(WaitFor([&] { return Probes() == 2; }, 5000)) << viewer.Text();

  // The lifetime counter: 3 more ticks, the quit on the fourth.
  const DWORD start = GetTickCount();
  SendMessageA(Agent(), wm_AgentMsg, 30, 3);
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
  SendMessageA(Agent(), wm_AgentMsg, 31, 2);
  Answer("Look for a new Fake Product?", "&Yes");
  Answer("There is no update.<P><P>(3 - New version is not higher then old version)   ", "&OK");
}

TEST_F(AgentCycle, TestModeOnlyForTodayInCapitals) {
  InstallAgent(server.Url("/upd"));
  server.Serve("/upd/Info.txt", {.body = "[NewSetup]\r\n"});
  UseTestFolder();
  std::string lower = Today();
  for (char& ch : lower)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  SetRegValue("TestModeDate", lower);
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Probes() == 1; }, 20000)) << viewer.Text();
  PumpFor(1000);
  EXPECT_TRUE(Has(viewer.Text(), " DownloadFileAU: " + server.Url("/upd") + "\\Info.txt"))
      << viewer.Text();
  // A probe that finds no update asks for the INFO file and nothing else.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"GET /upd/Info.txt"});
}

namespace {
// Runs only where the system reports no internet connection (tests/e2e/
// offline.sh puts the tests in a network namespace with loopback alone).
class AgentOffline : public AgentCycle {
protected:
  void SetUp() override {
    std::string why;
    if (IsInternetConnected(why)) {
      if (GetEnvironmentVariableA("VEL_EXPECT_OFFLINE", nullptr, 0) != 0)
        FAIL() << "the system reports an internet connection";
      GTEST_SKIP() << "the system reports an internet connection here";
    }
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
  SendMessageA(Agent(), wm_AgentMsg, 31, 2);
  Answer("Look for updates?", "&Yes");
  // Not in test mode and no connection: nothing is asked of any server.
  Answer("No connection to the Internet.<P><P>", "&OK");
  EXPECT_TRUE(server.Requests().empty());
}
