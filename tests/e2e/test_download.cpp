// Download-first setups end to end: the real stub fetches its setup file
// from the tests' HTTP server on 127.0.0.1, checks it and runs the fake
// engine inside it.
#include "e2e/harness.h"

#include "e2e/download_stub.h"
#include "e2e/packages.h"
#include "e2e/stubrun.h"
#include "http/TestHttpServer.h"
#include "net/Http.h"
#include "package/PackageInfo.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace e2e;
using testhttp::Mode;
using testhttp::Route;

namespace {

// The stub is given Source() ("/dl") and asks for this path below it, as the expected request
// lists show.
constexpr const char* kSetupPath = "/dl/Setup.exe";

// GetTempPathA ends its path with a backslash, so this is the Setup.exe directly in the temporary
// folder, where the stub downloads to.
std::string TempSetupPath() {
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  return std::string(tmp) + "Setup.exe";
}

// The setup file and what is left of interrupted transfers (Setup.exe.*).
void DeleteTempSetupFiles() {
  // The trailing "*" catches Setup.exe itself and any Setup.exe.* leftovers, so no test starts
  // with a file another one left.
  DeleteFiles(TempSetupPath() + "*", true);
}

// Substring test for trace, log and output checks; an empty part always counts as found.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every test gets its own server and temporary folder; SetUp stops the test when the server did
// not start, and the temporary setup files are cleared before and after each test.
class Download : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Ok());
    DeleteTempSetupFiles();
  }
  void TearDown() override { DeleteTempSetupFiles(); }
  // The stub appends the setup file name to this base, so its requests land on kSetupPath.
  std::string Source() const { return server_.Url("/dl"); }
  // Starts the stub (watched by reaper); its process, open for its end.
  HANDLE Start(const std::string& exe, ProcessReaper& reaper, DWORD& pid) {
    reaper.Watch(exe);
    pid = StartProgram("\"" + exe + "\"");
    // SYNCHRONIZE is for WaitForSingleObject and PROCESS_QUERY_INFORMATION for GetExitCodeProcess;
    // a failed start gives pid 0 and a null handle, which callers assert against.
    return pid ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid) : nullptr;
  }
  // After a close stopped the transfer: the error box, then the second
  // close ends the stub. Its exit code.
  DWORD SecondCloseEnds(const std::string& exe, DWORD pid, HANDLE proc) {
    // A stopped transfer shows an error box first; only once it is up is the second WM_CLOSE
    // posted, and the stub must then end within 15 s.
    EXPECT_TRUE(WaitFor([&] { return BoxOf(pid) != nullptr; }, 10000));
    EXPECT_TRUE(PostToProgramWindow(exe, true, WM_CLOSE, 0, 0));
    EXPECT_EQ(WaitForSingleObject(proc, 15000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(proc, &code);
    // The handle is closed here, so the caller must not use proc after this call.
    CloseHandle(proc);
    return code;
  }

  testhttp::Server server_;
  e2e::TempDir dir_;
};

} // namespace

TEST_F(Download, FetchesChecksAndRunsTheSetupThenDeletesIt) {
  DebugViewer viewer;
  const std::string setup = SetupFileBytes(dir_, kToken);
  server_.Serve(kSetupPath, Route{.body = setup});
  // Asking is for the foreground only; the SHA-256 is checked with the
  // system's hash functions.
  const std::string exe =
      MakeDownloadStub(dir_, {.source = Source(), .confirm = true, .sha256 = Sha256Hex(setup)});
  EngineEnv env(dir_, "42");
  // /hide runs it in the background, so the confirm question set in the stub is not asked: no
  // window and no box are expected.
  const StubRun r = RunStub(exe, "/hide one");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 42u);
  EXPECT_FALSE(r.windowShown);
  EXPECT_FALSE(r.boxShown);
  // Primed with a HEAD request, fetched once.
  const std::vector<std::string> requests = {"HEAD /dl/Setup.exe", "GET /dl/Setup.exe"};
  // Exactly one HEAD and then one GET, in that order: any retry or second fetch fails this.
  EXPECT_EQ(server_.Requests(), requests);
  auto log = env.Read();
  // The engine gets the stub's arguments as passed, followed by /TH_ID=_.
  EXPECT_TRUE(Has(log["cmdline"], "Engine.exe /hide one /TH_ID=_")) << log["cmdline"];
  // The engine was started hidden, matching /hide.
  EXPECT_EQ(log["show"], "0");
  // A downloaded setup file is deleted once the engine has run.
  EXPECT_FALSE(FileExists(TempSetupPath()));
  EXPECT_TRUE(Has(viewer.Text(), "==== Downloaded " + Source() + "/Setup.exe: " +
                                     std::to_string(setup.size()) + " bytes in blocks of 8192"));
}

TEST_F(Download, SetupBesideTheStubIsUsedUnlessAlwaysDownload) {
  const std::string setup = SetupFileBytes(dir_, kToken);
  server_.Serve(kSetupPath, Route{.body = setup});
  // Without always, the file beside the stub is used and no request is made; with always it is
  // downloaded anyway: HEAD plus GET, 2 requests.
  for (bool always : {false, true}) {
    SCOPED_TRACE(always);
    // The log is cleared so RequestCount sees only this pass.
    server_.ClearLog();
    const std::string exe = MakeDownloadStub(dir_, {.source = Source(), .always = always});
    ASSERT_TRUE(WriteFileText(dir_ / "Setup.exe", setup));
    EngineEnv env(dir_, "5");
    const StubRun r = RunStub(exe, "/hide");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 5u);
    EXPECT_TRUE(env.Ran());
    // Worked: always=false expects 0 requests, always=true expects 2.
    EXPECT_EQ(server_.RequestCount(kSetupPath), always ? 2u : 0u);
    // A setup file found beside the stub is never deleted.
    EXPECT_TRUE(FileExists(dir_ / "Setup.exe"));
    EXPECT_FALSE(FileExists(TempSetupPath()));
  }
}

TEST_F(Download, BadFilesAndFailedTransfersRunNothing) {
  const std::string good = SetupFileBytes(dir_, kToken);
  // Each case pairs what the server sends with the SHA-256 the stub is built with (empty for none)
  // and a text the trace must contain.
  const struct {
    const char* what;
    Route route;
    std::string sha256;
    const char* message; // in the trace
  } cases[] = {
      {"wrong token", Route{.body = SetupFileBytes(dir_, kOtherToken)}, "", "Bad Secret Token!"},
      {"HTML 404 page", Route{.mode = Mode::NotFoundHtml}, "", "<B>404 File Not Found...</B>"},
      {"HTML page as a file",
       Route{.body = "<html><head><title>Please log in</title></head></html>"}, "",
       "<B>404 File Not Found...</B>"},
      {"500 text", Route{.body = "database down", .mode = Mode::ServerErrorText}, "",
       "/dl/Setup.exe --- HTTP error 500"},
      {"cut body", Route{.body = good, .mode = Mode::CutShort}, "",
       "Setup.exe --- Error downloading file (the connection ended after"},
      {"SHA-256 mismatch", Route{.body = good}, Sha256Hex("another file"),
       "The Setup File is not the expected one!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A viewer per case, so each message is looked for in that run's trace only.
    DebugViewer viewer;
    server_.Serve(kSetupPath, c.route);
    // Something of the same name in the temporary folder is left alone by a
    // failed transfer.
    DeleteTempSetupFiles();
    // An earlier file of the same name is planted each time to see whether a refused or failed
    // download touches it.
    ASSERT_TRUE(WriteFileText(TempSetupPath(), "earlier file"));
    // Only routes left in Mode::File send a whole file; every other mode is a transfer that failed
    // before a file was complete.
    const bool transferFails = c.route.mode != Mode::File;
    const std::string exe = MakeDownloadStub(dir_, {.source = Source(), .sha256 = c.sha256});
    EngineEnv env(dir_, "9");
    // "&OK" answers the error box, which every case must show.
    const StubRun r = RunStub(exe, "/hide", "&OK");
    ASSERT_TRUE(r.finished);
    // Every bad file or failed transfer ends with 1603 and no engine run.
    EXPECT_EQ(r.exitCode, 1603u);
    EXPECT_TRUE(r.boxShown);
    EXPECT_FALSE(env.Ran());
    EXPECT_TRUE(Has(viewer.Text(), c.message)) << viewer.Text();
    // A downloaded file that was refused is deleted; a failed transfer
    // never replaced the earlier one.
    if (transferFails)
      EXPECT_EQ(ReadAll(TempSetupPath()), "earlier file");
    else
      EXPECT_FALSE(FileExists(TempSetupPath()));
  }
}

TEST_F(Download, AgentCopyOfTheDownloadStubIsCutAtThePackageEnd) {
  const std::string setup = SetupFileBytes(dir_, kToken);
  ASSERT_TRUE(WriteFileText(dir_ / "Setup.exe", setup));
  // The engine's copy of Agent.exe is what this test checks, via the environment variables set
  // below.
  const std::string exe = MakeDownloadStub(dir_, {.source = Source(), .agentCopy = true});
  const std::string package = ReadAll(exe);
  // A signature of 10,000 bytes or more after the package stays out of the
  // copy too.
  ASSERT_TRUE(WriteFileText(exe, package + std::string(12000, 's')));
  EngineEnv env(dir_, "4");
  // These tell the fake engine which file to copy and where; they are cleared right after the run
  // so later tests do not copy.
  SetEnvironmentVariableA("VEL_ENGINE_COPY_FILE", "Agent.exe");
  SetEnvironmentVariableA("VEL_ENGINE_COPY_TO", (dir_ / "kept-agent.exe").c_str());
  const StubRun r = RunStub(exe, "/hide");
  SetEnvironmentVariableA("VEL_ENGINE_COPY_FILE", nullptr);
  SetEnvironmentVariableA("VEL_ENGINE_COPY_TO", nullptr);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 4u);
  EXPECT_EQ(env.Read()["copied"], "1");
  const std::string copy = ReadAll(dir_ / "kept-agent.exe");
  // Equal to the package size: the 12,000 appended bytes are not in the copy.
  ASSERT_EQ(copy.size(), package.size());
  const TPackageInfo info(dir_ / "kept-agent.exe");
  EXPECT_TRUE(info.AutoUpdateProg());
  EXPECT_TRUE(info.DownloadMode());
  EXPECT_EQ(info.DownloadToken(), kToken);
  // Only the agent mark differs from the stub's own package.
  size_t differ = 0;
  for (size_t i = 0; i < copy.size(); ++i)
    differ += copy[i] != package[i];
  EXPECT_LE(differ, 9u);
}

TEST_F(Download, ASetupFileNameWithAPathIsRefusedUnasked) {
  DebugViewer viewer;
  // Served where "..\\Setup.exe" under /dl would lead, yet the test expects no request at all.
  server_.Serve("/Setup.exe", Route{.body = SetupFileBytes(dir_, kToken)});
  const std::string exe =
      MakeDownloadStub(dir_, {.source = Source(), .setupFile = "..\\Setup.exe"});
  EngineEnv env(dir_, "3");
  const StubRun r = RunStub(exe, "/hide", "&OK");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 1603u);
  EXPECT_FALSE(env.Ran());
  // The name is refused before anything goes to the network: not even the HEAD is sent.
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(Has(viewer.Text(), "The package names no valid setup file"));
}

TEST_F(Download, WithoutContentLengthTheWholeBodyIsTheSetup) {
  server_.Serve(kSetupPath,
                Route{.body = SetupFileBytes(dir_, kToken), .mode = Mode::NoContentLength});
  // With no Content-Length, the stub must read the body until the connection ends and still find a
  // whole setup.
  const std::string exe = MakeDownloadStub(dir_, {.source = server_.HostPath("/dl")});
  EngineEnv env(dir_, "6");
  const StubRun r = RunStub(exe, "/hide");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 6u);
  EXPECT_TRUE(env.Ran());
}

TEST_F(Download, TheDownloadQuestionInTheForeground) {
  server_.Serve(kSetupPath, Route{.body = SetupFileBytes(dir_, kToken)});
  const struct {
    const char* answer;
    DWORD exitCode;
    size_t requests;
  } cases[] = {{"&No", 1602, 0}, {"&Yes", 8, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    DebugViewer viewer;
    server_.ClearLog();
    const std::string exe = MakeDownloadStub(dir_, {.source = Source(), .confirm = true});
    EngineEnv env(dir_, "8");
    // No arguments is a foreground run, so the download question box is shown.
    const StubRun r = RunStub(exe, "", c.answer);
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(r.boxShown);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(env.Ran(), c.exitCode == 8);
    EXPECT_EQ(server_.RequestCount(kSetupPath), c.requests);
    // Both answers are given after the question, whose trace must include this size text.
    EXPECT_TRUE(Has(viewer.Text(), "Size: 50.0 MB")) << viewer.Text();
  }
}

TEST_F(Download, ClosingTheWindowAbortsASlowDownloadAndTheSecondCloseEndsIt) {
  DebugViewer viewer;
  // 400,000 bytes in 4,096-byte chunks 50 ms apart: about 98 chunks, nearly 5 s, long enough to
  // close in the middle.
  server_.Serve(kSetupPath, Route{.body = std::string(400000, 'x'),
                                  .mode = Mode::Slow,
                                  .slowChunk = 4096,
                                  .slowDelayMs = 50});
  const std::string exe = MakeDownloadStub(dir_, {.source = Source()});
  ProcessReaper reaper;
  DWORD pid = 0;
  HANDLE proc = Start(exe, reaper, pid);
  ASSERT_NE(proc, nullptr);
  // Two requests means the HEAD is done and the GET has begun; half a second more lets part of the
  // body arrive.
  ASSERT_TRUE(WaitFor([&] { return server_.RequestCount(kSetupPath) >= 2; }, 20000));
  PumpFor(500);
  ASSERT_TRUE(PostToProgramWindow(exe, true, WM_CLOSE, 0, 0));
  EXPECT_TRUE(
      WaitFor([&] { return Has(viewer.Text(), "HTTP_DownloadFile_Incremental: Download Aborted"); },
              10000));
  // The first close only stopped the transfer.
  EXPECT_NE(FindWindowA(exe.c_str(), nullptr), nullptr);
  // A zero wait returning WAIT_TIMEOUT means the stub is still running after the first close.
  EXPECT_EQ(WaitForSingleObject(proc, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(SecondCloseEnds(exe, pid, proc), 1603u);
  // The partial file of the aborted transfer is not left behind.
  EXPECT_FALSE(FileExists(TempSetupPath()));
}

TEST_F(Download, AStalledConnectKeepsTheWindowLiveAndACloseEndsItAtOnce) {
  DebugViewer viewer;
  // The server takes the connection and never answers: the connect limit
  // (30 s) is far off, only the close can end it soon.
  server_.Serve(kSetupPath, Route{.mode = Mode::Silent});
  const std::string exe = MakeDownloadStub(dir_, {.source = Source()});
  ProcessReaper reaper;
  DWORD pid = 0;
  HANDLE proc = Start(exe, reaper, pid);
  ASSERT_NE(proc, nullptr);
  // The first request never gets an answer, so only one is waited for.
  ASSERT_TRUE(WaitFor([&] { return server_.RequestCount(kSetupPath) >= 1; }, 20000));
  HWND wnd = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (wnd = FindWindowA(exe.c_str(), nullptr)) != nullptr; }, 10000));
  // The window answers while the connection waits.
  DWORD longest = 0;
  // Twenty WM_NULL probes with 50 ms of pumping between; each may wait up to 10 s, and the slowest
  // must stay under 1 s.
  for (int i = 0; i < 20; ++i) {
    const DWORD start = GetTickCount();
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutA(wnd, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result));
    // Unsigned subtraction of tick counts still gives the right span if the counter wraps between
    // them.
    longest = std::max(longest, GetTickCount() - start);
    PumpFor(50);
  }
  EXPECT_LT(longest, 1000u) << "the window stopped answering";
  const DWORD closed = GetTickCount();
  ASSERT_TRUE(PostToProgramWindow(exe, true, WM_CLOSE, 0, 0));
  EXPECT_TRUE(
      WaitFor([&] { return Has(viewer.Text(), "HTTP_DownloadFile_Incremental: Download Aborted"); },
              10000));
  const DWORD aborted = GetTickCount() - closed;
  std::printf("  window's longest answer %lu ms; the close ended the transfer in %lu ms\n", longest,
              aborted);
  // The close must end the waiting connection within 5 s, far short of the 30 s limit.
  EXPECT_LT(aborted, 5000u);
  // Then as any aborted download: the box, and the second close ends it.
  EXPECT_EQ(SecondCloseEnds(exe, pid, proc), 1603u);
  EXPECT_FALSE(FileExists(TempSetupPath()));
}

namespace {

// A setup file of about 3 MB: the fake engine and a file that does not
// compress.
std::string BigSetupFileBytes(const e2e::TempDir& dir) {
  PackageInput input = EngineInput();
  input.hasDownloadBlock = true;
  input.download[kDownloadToken] = kToken;
  // A fixed-seed xorshift fills 3,000,000 bytes that do not compress, the same in every run, so
  // the package stays about 3 MB.
  std::string noise(3000000, '\0');
  uint64_t x = 88172645463325252ull;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  PackFile extra;
  extra.name = "data.bin";
  extra.content = std::make_shared<MemReadFile>(noise);
  input.files.push_back(extra);
  return ReadAll(MakePackage(dir, "big.exe", input));
}

uint64_t At(const std::string& file, int percent) {
  // Multiplies before dividing, in 64 bits: a file of 3,000,100 bytes at 30 gives 900,030.
  return file.size() * static_cast<uint64_t>(percent) / 100;
}

} // namespace

TEST_F(Download, ACutDownloadGoesOnFromItsPartialInTheRunAndInTheNext) {
  const std::string setup = BigSetupFileBytes(dir_);
  const std::string exe = MakeDownloadStub(dir_, {.source = Source()});
  std::printf("  %-44s %9s %9s %6s\n", "case", "file", "sent", "ratio");
  // Bytes the server sent for the setup divided by the file size; at most 1.05 means no more than
  // 5% sent twice.
  const auto report = [&](const char* what) {
    const double ratio = static_cast<double>(server_.BodyBytesSent(kSetupPath)) / setup.size();
    std::printf("  %-44s %9zu %9llu %6.2f\n", what, setup.size(),
                static_cast<unsigned long long>(server_.BodyBytesSent(kSetupPath)), ratio);
    return ratio;
  };
  {
    // Three cuts in one run, a resume after each (10 ms pauses here).
    SCOPED_TRACE("three cuts");
    server_.Serve(kSetupPath, Route{.body = setup,
                                    .mode = Mode::Resumable,
                                    .etag = "\"s1\"",
                                    .cuts = {At(setup, 30), At(setup, 60), At(setup, 90)}});
    // The fourth value is the pause before going on after a cut: 10 ms here.
    SetEnvironmentVariableA("VELSTUB_NET_LIMITS", "30000,60000,120000,10");
    EngineEnv env(dir_, "42");
    const StubRun r = RunStub(exe, "/hide");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 42u);
    // Five requests: the priming HEAD and the first GET ask for no range, then one resume from
    // each cut offset.
    const std::vector<std::string> ranges = {"", "", "bytes=" + std::to_string(At(setup, 30)) + "-",
                                             "bytes=" + std::to_string(At(setup, 60)) + "-",
                                             "bytes=" + std::to_string(At(setup, 90)) + "-"};
    EXPECT_EQ(server_.Ranges(kSetupPath), ranges); // (the first is the priming HEAD)
    EXPECT_LE(report("three cuts in one run"), 1.05);
    EXPECT_FALSE(FileExists(TempSetupPath()));
  }
  {
    // Cut once and closed while it waits to go on: the next run asks for
    // the rest only.
    SCOPED_TRACE("closed and started again");
    server_.Serve(
        kSetupPath,
        Route{.body = setup, .mode = Mode::Resumable, .etag = "\"s2\"", .cuts = {At(setup, 40)}});
    // A 60 s pause keeps the stub waiting after the cut, so the close comes before it goes on.
    SetEnvironmentVariableA("VELSTUB_NET_LIMITS", "30000,60000,120000,60000");
    ProcessReaper reaper;
    reaper.Watch(exe);
    ASSERT_NE(StartProgram("\"" + exe + "\" /hide"), 0u);
    // The body sent reaching the 40% offset means the cut has happened.
    ASSERT_TRUE(WaitFor([&] { return server_.BodyBytesSent(kSetupPath) >= At(setup, 40); }, 30000));
    PumpFor(1000);
    ASSERT_TRUE(CloseStubWindow(exe));
    // The window is gone before the next run starts, so the two stubs never overlap.
    ASSERT_TRUE(WaitFor([&] { return !FindWindowA(exe.c_str(), nullptr); }, 15000));
    // Back to 10 ms pauses for the run that finishes.
    SetEnvironmentVariableA("VELSTUB_NET_LIMITS", "30000,60000,120000,10");
    EngineEnv env(dir_, "43");
    const StubRun r = RunStub(exe, "/hide");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 43u);
    // The second run's last request starts at the 40% offset: the partial file outlived the closed
    // run.
    EXPECT_EQ(server_.Ranges(kSetupPath).back(), "bytes=" + std::to_string(At(setup, 40)) + "-");
    EXPECT_LE(report("cut, closed, started again"), 1.05);
  }
  // Cleared so later tests use the stub's own limits.
  SetEnvironmentVariableA("VELSTUB_NET_LIMITS", nullptr);
}

namespace {

// Where the system reports no internet connection (tests/e2e/offline.sh
// runs these in a network namespace with only the loopback interface).
class DownloadOffline : public Download {
protected:
  void SetUp() override {
    // SkipUnlessOffline may skip or fail the test; then the server check of Download::SetUp is not
    // run.
    SkipUnlessOffline();
    if (IsSkipped() || HasFailure()) return;
    Download::SetUp();
  }
};

} // namespace

TEST_F(DownloadOffline, AReachableServerIsUsedAllTheSame) {
  DebugViewer viewer;
  server_.Serve(kSetupPath, Route{.body = SetupFileBytes(dir_, kToken)});
  const std::string exe = MakeDownloadStub(dir_, {.source = Source()});
  EngineEnv env(dir_, "3");
  const StubRun r = RunStub(exe, "/hide");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 3u);
  EXPECT_TRUE(env.Ran());
  // The trace records that no connection was reported, yet the loopback server is used.
  EXPECT_TRUE(Has(viewer.Text(), "==== no internet connection reported"));
}

TEST_F(DownloadOffline, AnUnreachableServerIsReportedAsNoConnection) {
  DebugViewer viewer;
  // An address no test server answers.
  const std::string gone = testhttp::UnservedUrl("/dl");
  const std::string exe = MakeDownloadStub(dir_, {.source = gone});
  EngineEnv env(dir_, "3");
  const StubRun r = RunStub(exe, "/hide", "&OK");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 1603u);
  EXPECT_TRUE(r.boxShown);
  EXPECT_FALSE(env.Ran());
  // An unreachable server while offline is reported as no connection, not as a transfer error.
  EXPECT_TRUE(Has(viewer.Text(), "No valid Internet Connection.<p>Can not Download File!"));
}
