// The real agent against servers that misbehave: one that never answers, a
// body that stalls or trickles, an INFO file far too large, a refused
// connection, a name that does not resolve. A product keeps asking the agent
// something all the while; each probe must end by its limit with a log line
// that says which, the agent's memory must stay near its normal figure, and
// nothing of a refused answer may stay in the agent's folder.
#include "e2e/agent_cycle.h"

#include <psapi.h>

#include <cstdio>

using namespace e2e;

namespace {

// Asks a window what a product asks the agent (its version, arVersionOriginal)
// every 50 ms from a thread of its own: the longest time one question
// waited for its answer.
class Asker {
public:
  explicit Asker(HWND target) : target_(target) {
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
  }
  ~Asker() {
    SetEvent(stop_);
    WaitForSingleObject(thread_, 70000);
    CloseHandle(thread_);
    CloseHandle(stop_);
  }
  Asker(const Asker&) = delete;
  Asker& operator=(const Asker&) = delete;
  DWORD LongestMs() const { return longest_; }
  DWORD Answers() const { return answers_; }

private:
  static DWORD WINAPI Run(void* p) {
    auto* self = static_cast<Asker*>(p);
    while (WaitForSingleObject(self->stop_, 50) == WAIT_TIMEOUT) {
      const DWORD start = GetTickCount();
      DWORD_PTR version = 0;
      if (!SendMessageTimeoutA(self->target_, wm_AgentMsg, arVersionOriginal, 0, SMTO_NORMAL, 60000,
                               &version))
        break; // the window is gone
      const DWORD waited = GetTickCount() - start;
      if (waited > self->longest_) self->longest_ = waited;
      self->answers_ = self->answers_ + 1;
    }
    return 0;
  }
  HWND target_;
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
  volatile DWORD longest_ = 0;
  volatile DWORD answers_ = 0;
};

size_t PeakMemory(DWORD pid) {
  HANDLE proc = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!proc) return 0;
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  const size_t peak = GetProcessMemoryInfo(proc, &pmc, sizeof pmc) ? pmc.PeakWorkingSetSize : 0;
  CloseHandle(proc);
  return peak;
}

// The files of a folder and their sizes, "name=size" each.
std::string Listing(const std::string& folder) {
  std::string list;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return list;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      list += std::string(fd.cFileName) + "=" + std::to_string(fd.nFileSizeLow) + " ";
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return list;
}

class AgentHostile : public AgentCycle {
protected:
  void SetUp() override {
    AgentCycle::SetUp();
    // Connect 3 s, stall 2 s, a small file's whole time 5 s.
    SetEnvironmentVariableA("VELSTUB_NET_LIMITS", "3000,2000,5000");
  }
  void TearDown() override {
    SetEnvironmentVariableA("VELSTUB_NET_LIMITS", nullptr);
    AgentCycle::TearDown();
  }
};

} // namespace

TEST_F(AgentHostile, EveryProbeEndsByItsLimitAndTheWindowKeepsAnswering) {
  const std::string overlongName = "http://" + std::string(64, 'a') + ".invalid";
  const struct {
    const char* what;
    testhttp::Route route;
    std::string logged; // the agent log's line about the failure ("" none)
  } rows[] = {
      {"normal", {.body = "[NewSetup]\r\nVersionNew=1\r\n"}, ""},
      {"never answers",
       {.mode = testhttp::Mode::Silent},
       "Download FAILED: Info.txt --- Error downloading file (no answer from the server within 3 s "
       "(connect limit))"},
      {"headers, then the body stalls",
       {.body = std::string(5000, 'x'), .mode = testhttp::Mode::Stall, .cutAt = 10},
       "Download FAILED: Info.txt --- Error downloading file (no data for 2 s after 10 bytes "
       "(stall limit))"},
      {"one byte every 500 ms",
       {.body = std::string(100, 'x'),
        .mode = testhttp::Mode::Slow,
        .slowChunk = 1,
        .slowDelayMs = 500},
       "Download FAILED: Info.txt --- Error downloading file (not complete within 5 s after "},
      {"200 MB, announced",
       {.fill = 200000000},
       "Download FAILED: Info.txt --- Error downloading file (larger than 65536 bytes (size "
       "limit))"},
      {"200 MB, no length",
       {.mode = testhttp::Mode::NoContentLength, .fill = 200000000},
       "Download FAILED: Info.txt --- Error downloading file (larger than 65536 bytes (size "
       "limit))"},
      {"refused", {}, "Download FAILED: Unable to open Internet Connection: "},
      {"a name that does not resolve", {}, "Download FAILED: Unable to open Internet Connection: "},
  };
  std::printf("  %-30s %9s %10s %9s  %s\n", "server", "window", "probe", "peak", "agent folder");
  size_t normalPeak = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string what = r.what;
    std::string base = server.Url("/upd");
    if (what == "refused") base = testhttp::UnservedUrl("/upd");
    if (what == "a name that does not resolve") base = overlongName + "/upd";
    InstallAgent(base, kFlagAgentLog);
    server.Serve("/upd/Info.txt", r.route);
    DeleteFileA((dir / "Info.txt").c_str());
    DeleteFileA((dir / "X_Agent.log").c_str());
    // A probe is due at the start of each row.
    for (const char* key : {"ProbeSecondsLast", "__ProbeSecondsLast"})
      WritePrivateProfileStringA("OriginalSetup", key, nullptr, original.c_str());
    const size_t probes = Count(viewer.Text(), " GetOkToPerformAU=");
    StartAgent("");
    ASSERT_TRUE(WaitFor([&] { return Agent() != nullptr; }, 15000)) << viewer.Text();
    const DWORD pid = AgentPid();
    DWORD started = 0, ended = 0;
    {
      Asker asker(Agent());
      ASSERT_TRUE(WaitFor(
          [&] {
            if (!started && Has(AgentLog(), "Download START")) started = GetTickCount();
            return Count(viewer.Text(), " GetOkToPerformAU=") > probes;
          },
          60000))
          << viewer.Text();
      ended = GetTickCount();
      const size_t peak = PeakMemory(pid);
      if (what == "normal") normalPeak = peak;
      const std::string folder = Listing(dir.Path());
      std::printf("  %-30s %6lu ms %7lu ms %6zu MB  %s\n", r.what, asker.LongestMs(),
                  started ? ended - started : 0, peak >> 20, folder.c_str());
      EXPECT_GT(asker.Answers(), 0u);
      // Loose on purpose: a window that waits for the network misses
      // seconds; the figures are the benchmark's.
      EXPECT_LT(asker.LongestMs(), 1000u) << "the agent's window stopped answering";
      if (peak && normalPeak) {
        EXPECT_LT(peak, normalPeak + (8u << 20));
      }
    }
    const std::string log = AgentLog();
    if (r.logged.empty()) {
      EXPECT_FALSE(Has(log, "Download FAILED")) << log;
    } else {
      EXPECT_TRUE(Has(log, r.logged)) << log;
    }
    EXPECT_TRUE(Has(log, "Download END")) << log;
    // Nothing of a failed answer is kept: the INFO file handed to the
    // setup engine is empty, and no partial file stays beside it.
    if (!r.logged.empty()) {
      EXPECT_EQ(ReadAll(dir / "Info.txt"), "");
    }
    EXPECT_FALSE(Has(Listing(dir.Path()), "Info.txt.")) << Listing(dir.Path());
    ASSERT_TRUE(CloseStubWindow(dir / "X_Agent.exe"));
    ASSERT_TRUE(WaitFor([&] { return Agent() == nullptr; }, 15000));
  }
}

TEST_F(AgentHostile, AShutDownEndsAProbeThatWaitsForAnAnswer) {
  // The real limits: nothing but the shut-down ends this probe soon.
  SetEnvironmentVariableA("VELSTUB_NET_LIMITS", nullptr);
  InstallAgent(server.Url("/upd"), kFlagAgentLog);
  server.Serve("/upd/Info.txt", {.mode = testhttp::Mode::Silent});
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Agent() != nullptr; }, 15000)) << viewer.Text();
  const DWORD pid = AgentPid();
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/upd/Info.txt") > 0; }, 30000));
  PumpFor(1000);
  HANDLE proc = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(proc, nullptr);
  const DWORD start = GetTickCount();
  PostMessageA(Agent(), wm_ShutDown, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return Has(AgentLog(), "Download FAILED: Download Aborted"); }, 20000))
      << AgentLog();
  const DWORD transfer = GetTickCount() - start;
  EXPECT_EQ(WaitForSingleObject(proc, 20000), WAIT_OBJECT_0) << viewer.Text();
  const DWORD agent = GetTickCount() - start;
  DWORD code = 0;
  GetExitCodeProcess(proc, &code);
  CloseHandle(proc);
  std::printf("  after the shut-down: the transfer ended in %lu ms, the agent in %lu ms\n",
              transfer, agent);
  // The connect limit is 30 s: the shut-down ended it, not the limit.
  EXPECT_LT(transfer, 5000u);
  EXPECT_EQ(code, 0u) << "the agent ended by a fault";
}

TEST_F(AgentHostile, AnUpdateCutWhenTheAgentEndedGoesOnAtTheNextProbe) {
  EngineEnv engine(dir, "0", "1");
  InstallAgent(server.Url("/upd"), kFlagAgentLog);
  OfferUpdate(server.Url("/upd"));
  ServeOffer();
  const std::string file = ReadAll(update);
  const uint64_t half = file.size() / 2;
  server.Serve("/upd/Update.exe",
               {.body = file, .mode = testhttp::Mode::Resumable, .etag = "\"u1\"", .cuts = {half}});
  // Cut at half, then a long pause before it would go on: the agent is
  // ended meanwhile, as at a log-off.
  SetEnvironmentVariableA("VELSTUB_NET_LIMITS", "30000,60000,120000,60000");
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return server.BodyBytesSent("/upd/Update.exe") >= half; }, 60000))
      << viewer.Text();
  PumpFor(1000);
  const DWORD pid = AgentPid();
  ASSERT_NE(pid, 0u);
  HANDLE proc = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(proc, nullptr);
  TerminateProcess(proc, 1);
  WaitForSingleObject(proc, 10000);
  CloseHandle(proc);
  EXPECT_EQ(Version(), "1");
  EXPECT_EQ(IniValue(original, "OriginalSetup", "Stamp"), "1") << "the offer stays open";
  // The next agent's next probe asks for the rest only, and the update runs.
  SetEnvironmentVariableA("VELSTUB_NET_LIMITS", "30000,60000,120000,10");
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Agent() != nullptr; }, 15000));
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(engine.Ran());
  EXPECT_EQ(server.Ranges("/upd/Update.exe").back(), "bytes=" + std::to_string(half) + "-");
  const double sent = static_cast<double>(server.BodyBytesSent("/upd/Update.exe")) / file.size();
  std::printf("  the agent's UPDATE file: %zu bytes, the server sent %.2f times that\n",
              file.size(), sent);
  EXPECT_LE(sent, 1.05);
}
