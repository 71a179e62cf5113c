// Downloads through the system's internet library from the tests' own
// server on 127.0.0.1.
#include "http/TestHttpServer.h"
#include "support/DownloadAbort.h"
#include "net/Http.h"
#include "net/WinInet_win.h"
#include "support/Files.h"
#include "ui/Progress.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

namespace {

using testhttp::Mode;
using testhttp::Route;

// One progress callback as the sink saw it: its kind plus the range and position it reported.
struct Event {
  int kind;
  uint64_t max, pos;
};
// Global because RecordingSink is a plain function pointer; the fixture clears it before each
// test.
std::vector<Event> g_events;
// Number of step events after which RecordingSink raises the abort flag; -1 (or 0) never aborts.
int g_abortAfterSteps = -1;

void RecordingSink(int kind, uint64_t max, uint64_t pos, uint64_t, const std::string&) {
  g_events.push_back({kind, max, pos});
  // Counts down only while positive: with 3, the flag is set on the third step and on no later
  // one.
  if (kind == kProgStep && g_abortAfterSteps > 0 && --g_abortAfterSteps == 0)
    SetDownloadAbort(true);
}

// Repeats every 26 bytes ('a', 'h', 'o', …, because 7 and 26 share no factor), so a resume at the
// wrong offset yields different content.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// Each test gets a fresh local server, a per-process temp folder whose Setup.exe is the download
// target, empty event records and a cleared abort flag.
class InetDownload : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Ok());
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    // The process id in the name keeps parallel test processes apart.
    dir_ = std::string(tmp) + "vel_inet_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir_.c_str(), nullptr);
    target_ = dir_ + "\\Setup.exe";
    g_events.clear();
    g_abortAfterSteps = -1;
    // The abort flag is process-wide and would otherwise carry over from an aborting test.
    SetDownloadAbort(false);
    // The real time limits, but a cut transfer goes on after 10 ms, not 1 s.
    SetEnvironmentVariableA("VELSTUB_NET_LIMITS", "30000,60000,120000,10");
  }
  void TearDown() override {
    // Removes the limits override so that tests outside this fixture run with the built-in limits.
    SetEnvironmentVariableA("VELSTUB_NET_LIMITS", nullptr);
    SetDownloadAbort(false);
    DeleteTree(dir_, true);
  }
  // Downloads into target_ with a recording progress reporter.
  std::string Download(const std::string& url) {
    TProgBar bar(&RecordingSink);
    // The nullptr first argument is passed unchanged to HTTP_DownloadFile_Incremental.
    const TNetResult got = HTTP_DownloadFile_Incremental(nullptr, url, target_, &bar);
    // A result must be ok exactly when its message is empty; the message alone is what callers
    // compare.
    EXPECT_EQ(got.ok(), got.message.empty());
    return got.message;
  }
  // Counts only kProgStep events, ignoring start and other kinds.
  size_t Steps() const {
    size_t n = 0;
    for (const auto& e : g_events)
      n += e.kind == kProgStep;
    return n;
  }
  // Plain files in the temp folder, so that leftovers such as partials or validators show up.
  std::vector<std::string> FilesBesideTarget() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir_ + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
  }

  // Shared by most tests; tests that need their own routes or hostile behaviour create a local
  // Server instead.
  testhttp::Server server_;
  std::string dir_, target_;
};

} // namespace

TEST_F(InetDownload, SmallFilesMoveTheBarInTenthsAndReplaceTheTarget) {
  const struct {
    size_t size;
    uint64_t range;
    size_t steps;
  } cases[] = {{50, 11, 10}, {5, 6, 5}, {100000, 14, 13}, {200000, 26, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string body = Pattern(c.size);
    server_.Serve("/dl/Setup.exe", Route{.body = body});
    // An older download and its leftovers go; the target only at the end.
    WriteStringToFile(target_, "old", 0, false);
    WriteStringToFile(target_ + ".123", "partial", 0, false);
    g_events.clear();
    server_.ClearLog();
    // Without a scheme the address is taken as http.
    EXPECT_EQ(Download(server_.HostPath("/dl/Setup.exe")), "");
    EXPECT_EQ(ReadFileToString(target_), body);
    EXPECT_EQ(FilesBesideTarget(), std::vector<std::string>{"Setup.exe"});
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events[0].kind, kProgStart);
    // Progress starts at position 1, not 0, of a range one larger than the step count.
    EXPECT_EQ(g_events[0].max, c.range);
    EXPECT_EQ(g_events[0].pos, 1u);
    EXPECT_EQ(Steps(), c.steps);
  }
}

TEST_F(InetDownload, WithoutContentLengthACleanEndIsComplete) {
  const std::string body = Pattern(30000);
  server_.Serve("/nolen", Route{.body = body, .mode = Mode::NoContentLength});
  EXPECT_EQ(Download(server_.Url("/nolen")), "");
  EXPECT_EQ(ReadFileToString(target_), body);
}

// Each case starts with only "previous setup" as the target. Success means the message matches and
// the target is unchanged.
TEST_F(InetDownload, FailuresLeaveTheTargetAlone) {
  // Nothing of a failed transfer stays beside the target either.
  const struct {
    Route route;
    std::string message; // "*" at the end: a prefix
  } cases[] = {
      {Route{.mode = Mode::NotFoundHtml}, "<B>404 File Not Found...</B><P><P>URL:  *"},
      {Route{.body = "internal trouble", .mode = Mode::ServerErrorText}, "URL --- HTTP error 500"},
      {Route{.body = Pattern(1000), .mode = Mode::CutShort},
       "Setup.exe --- Error downloading file (*"},
      // Beyond 4 GiB: a 32-bit reading of the length would take it as unknown
      // (or as 705032704) and the short body as complete.
      {Route{.body = Pattern(1000), .mode = Mode::CutShort, .cutAt = 1000, .announced = 5000000000},
       "Setup.exe --- Error downloading file (*"},
      {Route{.body = ""}, "URL --- File Not Found !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Removes whatever the previous case left, so that the count check below concerns this case
    // only.
    for (const auto& name : FilesBesideTarget())
      DeleteFileA((dir_ + "\\" + name).c_str());
    server_.Serve("/f/Setup.exe", c.route);
    WriteStringToFile(target_, "previous setup", 0, false);
    std::string expected = c.message;
    // "URL" stands for the request's real address, except in the 404 message, whose literal "URL:"
    // belongs to the page text.
    const size_t u = expected.find("URL");
    if (u != std::string::npos && expected.find("URL:") == std::string::npos)
      expected.replace(u, 3, server_.Url("/f/Setup.exe"));
    const std::string message = Download(server_.Url("/f/Setup.exe"));
    // A trailing '*' means that only the text before it must match, since the rest depends on the
    // system.
    if (!expected.empty() && expected.back() == '*')
      EXPECT_EQ(message.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
    else
      EXPECT_EQ(message, expected);
    EXPECT_EQ(ReadFileToString(target_), "previous setup");
    // The untouched target is the only file: no partial or validator survives a failure.
    EXPECT_EQ(FilesBesideTarget().size(), 1u);
  }
}

TEST_F(InetDownload, AbortStopsBetweenBlocks) {
  // 300,000 bytes: 37 blocks, read eight at a time; the flag is seen after
  // the read that set it.
  server_.Serve("/big", Route{.body = Pattern(300000)});
  // The abort is raised on the third step, so the download must stop well before the 37th block.
  g_abortAfterSteps = 3;
  EXPECT_EQ(Download(server_.Url("/big")), "Download Aborted");
  EXPECT_GE(Steps(), 3u);
  EXPECT_LT(Steps(), 37u);
  // An aborted download leaves no target behind.
  EXPECT_FALSE(FileExistsA(target_));
}

TEST_F(InetDownload, IntoMemoryAndSizeQuery) {
  const std::string body = Pattern(4321);
  server_.Serve("/info.txt", Route{.body = body});
  std::string data;
  TMemorySink memory(data);
  // The final true makes the download prime with HEAD before its GET, as the request log below
  // confirms.
  EXPECT_TRUE(
      HTTP_Download(nullptr, server_.Url("/info.txt"), memory, nullptr, LargeFileLimits(), true)
          .ok());
  EXPECT_EQ(data, body);
  // The download itself primed with HEAD and fetched once.
  EXPECT_EQ(server_.Requests(), (std::vector<std::string>{"HEAD /info.txt", "GET /info.txt"}));
  // The size comes from headers only: nothing makes the server send the body.
  server_.ClearLog();
  // 4321 comes from the HEAD answer alone, so the log holds no GET.
  EXPECT_EQ(HTTP_GetFileSize(server_.Url("/info.txt")), 4321);
  EXPECT_EQ(server_.Requests(), (std::vector<std::string>{"HEAD /info.txt"}));
  server_.Serve("/big.exe", Route{.body = "x", .announced = 5000000000});
  // 5,000,000,000 exceeds 32 bits and must come back whole, not wrapped to 705,032,704.
  EXPECT_EQ(HTTP_GetFileSize(server_.Url("/big.exe")), 5000000000);
  // An error page's length is no file's size.
  server_.Serve("/missing.exe", Route{.mode = Mode::NotFoundHtml});
  // -1 means no size: a 404 page's Content-Length is not taken as the file's.
  EXPECT_EQ(HTTP_GetFileSize(server_.Url("/missing.exe")), -1);

  // An address on which nothing listens, so the connection is refused.
  const std::string gone = testhttp::UnservedUrl("/x");
  const TNetResult failed = HTTP_DownloadFile_Incremental(nullptr, gone, target_, nullptr);
  // A refused connection is classed as Unreachable, not as a Limit failure.
  EXPECT_EQ(failed.fail, TNetFail::Unreachable);
  EXPECT_EQ(failed.message,
            "Unable to open Internet Connection: " + gone + " (connection refused)");
  EXPECT_EQ(HTTP_GetFileSize(gone), -1);
}

// Content beginning with HTML markup counts as a saved web page rather than a setup file.
TEST_F(InetDownload, RecognisesAPageSavedAsTheFile) {
  WriteStringToFile(target_, "<html>\n<head>\n<title>Welcome</title>", 0, false);
  // Check404Page answers a page with text starting "<B>404", and otherwise with the message passed
  // as its last argument, as the "MZ" case shows.
  EXPECT_TRUE(IsHtmlPage(target_, ""));
  EXPECT_EQ(
      Check404Page(target_, "", "http://h/S.exe", false, "Bad Secret Token!").rfind("<B>404", 0),
      0u);
  WriteStringToFile(target_, "MZ binary", 0, false);
  EXPECT_EQ(Check404Page(target_, "", "http://h/S.exe", false, "Bad Secret Token!"),
            "Bad Secret Token!");
}

namespace {

// A window on the downloading thread and a second thread that asks it
// something every 20 ms, as a product asks the agent: the longest time one
// question waited for its answer.
class Prober {
public:
  // The window is created on the constructing thread, so only that thread's message dispatch
  // answers the probes sent from the second thread.
  Prober() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VelProbedWindow";
    RegisterClassA(&wc);
    wnd_ =
        CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    // Manual-reset and initially clear; once set, the probe loop ends at its next 20 ms wait.
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
  }
  ~Prober() {
    // Stops the probe thread first, then dispatches messages until the thread exits (or 5 s pass),
    // so that a probe blocked in SendMessageTimeoutA gets its answer.
    SetEvent(stop_);
    // The prober may wait for an answer: keep answering until it is gone.
    while (MsgWaitForMultipleObjects(1, &thread_, FALSE, 5000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    }
    CloseHandle(thread_);
    CloseHandle(stop_);
    DestroyWindow(wnd_);
  }
  Prober(const Prober&) = delete;
  Prober& operator=(const Prober&) = delete;
  DWORD LongestMs() const { return longest_; }
  void Reset() { longest_ = 0; }

private:
  // WM_APP is answered with 42; the value is never checked, only how long the answer took.
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return m == WM_APP ? 42 : DefWindowProcA(h, m, w, l);
  }
  static DWORD WINAPI Run(void* p) {
    auto* self = static_cast<Prober*>(p);
    // Probes every 20 ms until the stop event is set.
    while (WaitForSingleObject(self->stop_, 20) == WAIT_TIMEOUT) {
      const DWORD start = GetTickCount();
      DWORD_PTR answer = 0;
      // Blocks until the window's thread dispatches the message, for up to 60 s, so waited
      // measures how long that thread stopped answering.
      SendMessageTimeoutA(self->wnd_, WM_APP, 0, 0, SMTO_NORMAL, 60000, &answer);
      const DWORD waited = GetTickCount() - start;
      if (waited > self->longest_) self->longest_ = waited;
    }
    return 0;
  }
  HWND wnd_ = nullptr;
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
  // Written by the probe thread and read by the test thread, hence volatile.
  volatile DWORD longest_ = 0;
};

} // namespace

// Each case runs against a fresh server on its own port, and the window must keep answering while
// the download waits out its limit.
TEST_F(InetDownload, HostileServersEndByTheirLimitWhileTheWindowAnswers) {
  // Shortened limits: connect 1.5 s, stall 1 s, a small file's total 3 s.
  SetEnvironmentVariableA("VELSTUB_NET_LIMITS", "1500,1000,3000");
  // ".invalid" names never resolve, so this address fails at name lookup.
  const std::string overlongName = "http://" + std::string(64, 'a') + ".invalid/info.txt";
  const struct {
    const char* what;
    Route route;
    bool small; // an INFO file's limits, else a setup's
    TNetFail fail;
    std::string message; // "*" at the end: a prefix
  } cases[] = {
      {"never answers", Route{.mode = Mode::Silent}, false, TNetFail::Limit,
       "info.txt --- Error downloading file (no answer from the server within 1500 ms (connect "
       "limit))"},
      {"headers, then the body stalls",
       Route{.body = Pattern(5000), .mode = Mode::Stall, .cutAt = 100}, false, TNetFail::Limit,
       "info.txt --- Error downloading file (no data for 1 s after 100 bytes (stall limit))"},
      {"trickles a byte every 300 ms",
       Route{.body = Pattern(100), .mode = Mode::Slow, .slowChunk = 1, .slowDelayMs = 300}, true,
       TNetFail::Limit, "info.txt --- Error downloading file (not complete within 3 s after *"},
      {"too large, announced", Route{.fill = 200000}, true, TNetFail::Limit,
       "info.txt --- Error downloading file (larger than 65536 bytes (size limit))"},
      {"too large, no length", Route{.mode = Mode::NoContentLength, .fill = 2000000}, true,
       TNetFail::Limit,
       "info.txt --- Error downloading file (larger than 65536 bytes (size limit))"},
      {"refused", Route{}, true, TNetFail::Unreachable, "Unable to open Internet Connection: *"},
      {"a name that does not resolve", Route{}, true, TNetFail::Unreachable,
       "Unable to open Internet Connection: " + overlongName + " (server name not found)"},
  };
  Prober prober;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testhttp::Server server;
    ASSERT_TRUE(server.Ok());
    server.Serve("/info.txt", c.route);
    std::string url = server.Url("/info.txt");
    if (c.fail == TNetFail::Unreachable)
      url = c.message.back() == '*' ? testhttp::UnservedUrl("/info.txt") : overlongName;
    prober.Reset();
    std::string data = "earlier";
    TMemorySink memory(data);
    // SmallFileLimits caps an INFO download at kInfoFileMaxBytes, which the size-limit messages
    // give as 65536 bytes; setups get LargeFileLimits.
    const TNetResult got =
        HTTP_Download(nullptr, url, memory, nullptr,
                      c.small ? SmallFileLimits(kInfoFileMaxBytes) : LargeFileLimits());
    EXPECT_EQ(got.fail, c.fail);
    if (c.message.back() == '*')
      EXPECT_EQ(got.message.substr(0, c.message.size() - 1),
                c.message.substr(0, c.message.size() - 1));
    else
      EXPECT_EQ(got.message, c.message);
    // The sink started with "earlier" and must be emptied, not left with partial data.
    EXPECT_EQ(data, "") << "nothing of a failed transfer is kept";
    // Loose on purpose: a frozen window waits out a whole limit (1 s and
    // more); the figures themselves are the benchmark's.
    EXPECT_LT(prober.LongestMs(), 750u) << "the window stopped answering";
    printf("  %-32s %-10s window's longest wait %lu ms\n", c.what,
           c.fail == TNetFail::Limit ? "limit" : "failed", prober.LongestMs());
  }
  SetEnvironmentVariableA("VELSTUB_NET_LIMITS", nullptr);
}

// A thread timer (no window) runs only while this thread dispatches messages. It kills itself so
// that it fires once, then sets the abort flag.
void CALLBACK AbortNow(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  SetDownloadAbort(true);
}

// The silent server accepts the connection but never answers, so without the abort only the 30 s
// connect limit would end the wait.
TEST_F(InetDownload, CloseDuringAStalledConnectEndsAtOnce) {
  server_.Serve("/dl/Setup.exe", Route{.mode = Mode::Silent});
  const DWORD start = GetTickCount();
  // The flag a closing window sets, 300 ms into the wait for an answer.
  SetTimer(nullptr, 0, 300, &AbortNow);
  EXPECT_EQ(Download(server_.Url("/dl/Setup.exe")), "Download Aborted");
  EXPECT_LT(GetTickCount() - start, 5000u) << "the connect limit is 30 s: the abort ended it";
  // Not even a target or partial may exist after an abort during connect.
  EXPECT_EQ(FilesBesideTarget().size(), 0u);
}

TEST_F(InetDownload, ACutTransferGoesOnFromWhereItStood) {
  // 3 MB; the server sends the whole file once at most, whatever happens.
  const std::string file = Pattern(3000000);
  // Differs from file after byte 2,500,000, so a mix of old and new bodies is detectable.
  const std::string changed = Pattern(2500000) + "changed";
  const struct {
    const char* what;
    Route route;
    std::string want;                // the file that must arrive
    // An empty string stands for a GET without a Range header, i.e. from the start.
    std::vector<std::string> ranges; // of the GETs after the priming HEAD
    double maxSent;                  // body bytes sent / file size
  } cases[] = {
      {"cut at 30, 60 and 90 %",
       Route{.body = file,
             .mode = Mode::Resumable,
             .etag = "\"a\"",
             .cuts = {900000, 1800000, 2700000}},
       file,
       {"", "bytes=900000-", "bytes=1800000-", "bytes=2700000-"},
       1.05},
      {"a server that ignores ranges",
       Route{.body = file,
             .mode = Mode::Resumable,
             .etag = "\"a\"",
             .cuts = {900000},
             .ignoreRange = true},
       file,
       {"", "bytes=900000-"},
       1.35},
      {"the file changed between two requests",
       Route{.body = file,
             .mode = Mode::Resumable,
             .etag = "\"a\"",
             .cuts = {900000},
             .changedBody = changed,
             .changedEtag = "\"b\""},
       changed,
       {"", "bytes=900000-"},
       1.4},
      {"416 to a range",
       Route{.body = file,
             .mode = Mode::Resumable,
             .etag = "\"a\"",
             .cuts = {900000},
             .rangeUnsatisfiable = true},
       file,
       {"", "bytes=900000-", ""},
       1.35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testhttp::Server server;
    ASSERT_TRUE(server.Ok());
    server.Serve("/s.exe", c.route);
    DeleteFileA(target_.c_str());
    EXPECT_EQ(Download(server.Url("/s.exe")), "");
    // Compared as a bool so that a failure does not print megabytes of content.
    EXPECT_EQ(ReadFileToString(target_) == c.want, true);
    std::vector<std::string> ranges = server.Ranges("/s.exe");
    ASSERT_FALSE(ranges.empty());
    // The first recorded request is the priming HEAD, which carries no range.
    ranges.erase(ranges.begin()); // the priming HEAD
    EXPECT_EQ(ranges, c.ranges);
    // Body bytes sent divided by the file size: 1.05 allows only slight overlap across three
    // resumes, while a server that ignores ranges resends more.
    const double sent = static_cast<double>(server.BodyBytesSent("/s.exe")) / c.want.size();
    EXPECT_LE(sent, c.maxSent);
    printf("  %-40s sent %.2f times the file in %zu requests\n", c.what, sent, ranges.size());
    // After success the temporary partial is gone.
    EXPECT_EQ(FilesBesideTarget(), std::vector<std::string>{"Setup.exe"}) << "no partial left";
  }
}

// Six cuts at 100,000-byte steps exhaust the first run's retries, which leaves a partial and its
// validator on disk.
TEST_F(InetDownload, APartialStaysForTheNextRun) {
  // Every attempt of this run is cut: the partial stays, and the next run
  // asks only for the rest.
  const std::string file = Pattern(1000000);
  testhttp::Server server;
  ASSERT_TRUE(server.Ok());
  server.Serve("/s.exe", Route{.body = file,
                               .mode = Mode::Resumable,
                               .etag = "\"a\"",
                               .cuts = {100000, 200000, 300000, 400000, 500000, 600000}});
  EXPECT_NE(Download(server.Url("/s.exe")), "");
  EXPECT_EQ(FilesBesideTarget().size(), 2u) << "the partial and its validator";
  EXPECT_EQ(Download(server.Url("/s.exe")), "");
  EXPECT_EQ(ReadFileToString(target_), file);
  // The second run resumes at 600,000, the last cut, rather than starting over.
  EXPECT_EQ(server.Ranges("/s.exe").back(), "bytes=600000-");
  // At most one file's worth of body in total: no byte was sent twice across both runs.
  EXPECT_LE(server.BodyBytesSent("/s.exe"), file.size());
}

// hangupFrom = 1 makes the server close every request after the first without a status line.
TEST_F(InetDownload, AnAnswerWithoutAStatusLineIsACutConnection) {
  // The first GET is cut; each later one is closed before a byte of answer:
  // that is no file, and the partial stays for the next run.
  const std::string file = Pattern(1000000);
  testhttp::Server server;
  ASSERT_TRUE(server.Ok());
  server.Serve("/s.exe", Route{.body = file,
                               .mode = Mode::Resumable,
                               .etag = "\"a\"",
                               .cuts = {300000},
                               .hangupFrom = 1});
  const TNetResult got =
      HTTP_DownloadFile_Incremental(nullptr, server.Url("/s.exe"), target_, nullptr);
  // A closed connection with no status line counts as a cut, so no empty target is written.
  EXPECT_TRUE(IsCut(got)) << got.message;
  EXPECT_FALSE(FileExistsA(target_));
  EXPECT_EQ(FilesBesideTarget().size(), 2u) << "the partial and its validator";
  // The new route serves normally, so the next run can resume from the partial.
  server.Serve("/s.exe", Route{.body = file, .mode = Mode::Resumable, .etag = "\"a\""});
  EXPECT_EQ(Download(server.Url("/s.exe")), "");
  EXPECT_EQ(ReadFileToString(target_) == file, true);
  // The resume starts exactly where the first GET was cut.
  EXPECT_EQ(server.Ranges("/s.exe").back(), "bytes=300000-");
  // Nor is it an empty file when it answers the first request.
  server.Serve("/h.exe", Route{.mode = Mode::Hangup});
  WriteStringToFile(target_, "previous setup", 0, false);
  std::string data = "earlier";
  TMemorySink memory(data);
  // A hang-up on the very first request must also fail as a cut, with the "no answer" text.
  const TNetResult hung =
      HTTP_Download(nullptr, server.Url("/h.exe"), memory, nullptr, LargeFileLimits());
  EXPECT_TRUE(IsCut(hung)) << hung.message;
  EXPECT_EQ(hung.message, "h.exe --- Error downloading file (no answer from the server)");
  EXPECT_NE(Download(server.Url("/h.exe")), "");
  // A failed file download leaves the previous target as it was.
  EXPECT_EQ(ReadFileToString(target_), "previous setup");
}

namespace {

// Watches every call into the internet library: a handle is gone once it
// or one of its parents was closed, and a call on a gone handle is counted
// (its number may be another transfer's by then).
struct HandleWatch {
  // A recorded handle, its creator (nullptr for the root session) and whether a close has reached
  // it or an ancestor.
  struct Node {
    HINTERNET parent;
    bool alive;
  };
  CRITICAL_SECTION cs;
  std::vector<std::pair<HINTERNET, Node>> nodes;
  WinInet real;
  volatile LONG callsOnGone = 0;

  // Searches from the newest entry, since a handle number can be reused after a close and the
  // latest entry is the current one.
  Node* Find(HINTERNET h) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
      if (it->first == h) return &it->second;
    return nullptr;
  }
  // The lock covers the lookup because callbacks may arrive from transfer worker threads.
  void Use(HINTERNET h) {
    EnterCriticalSection(&cs);
    if (Node* n = Find(h); n && !n->alive) InterlockedIncrement(&callsOnGone);
    LeaveCriticalSection(&cs);
  }
  // Recursively marks the handle and its living descendants as gone; the caller holds the lock.
  void Kill(HINTERNET h) {
    Node* n = Find(h);
    if (!n || !n->alive) return;
    n->alive = false;
    for (auto& [child, node] : nodes)
      if (node.parent == h && node.alive) Kill(child);
  }
  // Failed opens (null handles) are not recorded.
  HINTERNET Made(HINTERNET h, HINTERNET parent) {
    if (!h) return h;
    EnterCriticalSection(&cs);
    nodes.push_back({h, Node{parent, true}});
    LeaveCriticalSection(&cs);
    return h;
  }
};
// The wrappers are plain function pointers, so they reach the watch through this global.
HandleWatch* g_watch = nullptr;

// Use runs before Kill, so closing an already-gone handle also counts.
BOOL WINAPI WatchClose(HINTERNET h) {
  g_watch->Use(h);
  EnterCriticalSection(&g_watch->cs);
  g_watch->Kill(h);
  LeaveCriticalSection(&g_watch->cs);
  return g_watch->real.closeHandle(h);
}
HINTERNET WINAPI WatchOpen(LPCSTR a, DWORD t, LPCSTR p, LPCSTR b, DWORD f) {
  return g_watch->Made(g_watch->real.open(a, t, p, b, f), nullptr);
}
HINTERNET WINAPI WatchOpenUrl(HINTERNET h, LPCSTR u, LPCSTR hd, DWORD n, DWORD f, DWORD_PTR c) {
  g_watch->Use(h);
  return g_watch->Made(g_watch->real.openUrl(h, u, hd, n, f, c), h);
}
HINTERNET WINAPI WatchConnect(HINTERNET h, LPCSTR s, INTERNET_PORT port, LPCSTR u, LPCSTR p,
                              DWORD v, DWORD f, DWORD_PTR c) {
  g_watch->Use(h);
  return g_watch->Made(g_watch->real.connect(h, s, port, u, p, v, f, c), h);
}
HINTERNET WINAPI WatchOpenRequest(HINTERNET h, LPCSTR v, LPCSTR o, LPCSTR ver, LPCSTR r, LPCSTR* a,
                                  DWORD f, DWORD_PTR c) {
  g_watch->Use(h);
  return g_watch->Made(g_watch->real.openRequest(h, v, o, ver, r, a, f, c), h);
}
BOOL WINAPI WatchSend(HINTERNET h, LPCSTR hd, DWORD n, LPVOID o, DWORD on) {
  g_watch->Use(h);
  return g_watch->real.sendRequest(h, hd, n, o, on);
}
BOOL WINAPI WatchQuery(HINTERNET h, DWORD w, LPVOID b, LPDWORD n, LPDWORD i) {
  g_watch->Use(h);
  return g_watch->real.queryInfo(h, w, b, n, i);
}
BOOL WINAPI WatchRead(HINTERNET h, LPVOID b, DWORD n, LPDWORD got) {
  g_watch->Use(h);
  return g_watch->real.readFile(h, b, n, got);
}
BOOL WINAPI WatchAvailable(HINTERNET h, LPDWORD n, DWORD f, DWORD_PTR c) {
  g_watch->Use(h);
  return g_watch->real.dataAvailable(h, n, f, c);
}
BOOL WINAPI WatchSetOption(HINTERNET h, DWORD o, LPVOID b, DWORD n) {
  g_watch->Use(h);
  return g_watch->real.setOption(h, o, b, n);
}

} // namespace

// Routes every WinInet call through the recording wrappers, restoring the real table at the end.
TEST_F(InetDownload, AGivenUpTransferNeverTouchesAHandleItNoLongerOwns) {
  HandleWatch watch;
  InitializeCriticalSection(&watch.cs);
  WinInet& api = WinInetApi();
  // Keeps the real entry points for the wrappers to forward to.
  watch.real = api;
  g_watch = &watch;
  api.closeHandle = &WatchClose;
  api.open = &WatchOpen;
  api.openUrl = &WatchOpenUrl;
  api.connect = &WatchConnect;
  api.openRequest = &WatchOpenRequest;
  api.sendRequest = &WatchSend;
  api.queryInfo = &WatchQuery;
  api.readFile = &WatchRead;
  api.dataAvailable = &WatchAvailable;
  api.setOption = &WatchSetOption;

  // Given up while the worker waits in its priming request (round 0), its
  // GET (round 1) and a size query: under Wine each worker ends only once
  // the server closes.
  const std::string body = Pattern(2000000);
  server_.Serve("/dl/Setup.exe", Route{.body = body});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto silent = std::make_unique<testhttp::Server>();
    ASSERT_TRUE(silent->Ok());
    silent->Serve("/dl/Setup.exe", Route{.mode = Mode::Silent});
    // A 300 ms connect limit makes the silent server trip the limit quickly, leaving a worker
    // blocked inside the library.
    SetEnvironmentVariableA("VELSTUB_NET_LIMITS", "300,60000,120000,10");
    std::string data;
    TMemorySink memory(data);
    const TNetResult got = HTTP_Download(nullptr, silent->Url("/dl/Setup.exe"), memory, nullptr,
                                         LargeFileLimits(), round == 0);
    EXPECT_EQ(got.fail, TNetFail::Limit);
    EXPECT_EQ(HTTP_GetFileSize(silent->Url("/dl/Setup.exe")), -1);
    // Normal limits again for the downloads below, which must succeed.
    SetEnvironmentVariableA("VELSTUB_NET_LIMITS", "30000,60000,120000,10");
    // The workers wake while new transfers take handle numbers.
    silent.reset();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Download(server_.Url("/dl/Setup.exe")), "");
      EXPECT_EQ(ReadFileToString(target_), body);
    }
    // Waits up to 200 × 50 ms = 10 s for the abandoned workers to finish.
    for (int i = 0; i < 200 && TransferWorkersRunning(); ++i)
      Sleep(50);
    EXPECT_FALSE(TransferWorkersRunning());
  }
  // Any call by a woken worker on a handle that was already closed would have been counted here.
  EXPECT_EQ(watch.callsOnGone, 0) << "calls on handles closed by a cancel";
  // Restores the real entry points before the watch goes out of scope.
  api = watch.real;
  g_watch = nullptr;
  DeleteCriticalSection(&watch.cs);
}
