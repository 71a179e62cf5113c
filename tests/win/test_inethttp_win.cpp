// Downloads through the system's internet library from the tests' own
// server on 127.0.0.1.
#include "http/TestHttpServer.h"
#include "net/DownloadAbort.h"
#include "net/InetHTTP.h"
#include "support/Files.h"
#include "ui/Progress.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

namespace {

using testhttp::Mode;
using testhttp::Route;

struct Event {
  int kind;
  uint64_t max, pos;
};
std::vector<Event> g_events;
int g_abortAfterSteps = -1;

void RecordingSink(int kind, uint64_t max, uint64_t pos, uint64_t, const std::string&) {
  g_events.push_back({kind, max, pos});
  if (kind == kProgStep && g_abortAfterSteps > 0 && --g_abortAfterSteps == 0)
    SetDownloadAbort(true);
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

class InetDownload : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Ok());
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    dir_ = std::string(tmp) + "vel_inet_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir_.c_str(), nullptr);
    target_ = dir_ + "\\Setup.exe";
    g_events.clear();
    g_abortAfterSteps = -1;
    SetDownloadAbort(false);
  }
  void TearDown() override {
    SetDownloadAbort(false);
    DeleteTree(dir_, true);
  }
  // Downloads into target_ with a recording progress reporter.
  std::string Download(const std::string& url) {
    TProgBar bar(&RecordingSink);
    const TNetResult got = HTTP_DownloadFile_Incremental(nullptr, url, target_, &bar);
    EXPECT_EQ(got.ok(), got.message.empty());
    return got.message;
  }
  size_t Steps() const {
    size_t n = 0;
    for (const auto& e : g_events)
      n += e.kind == kProgStep;
    return n;
  }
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

TEST_F(InetDownload, FailuresLeaveTheTargetAlone) {
  const struct {
    Route route;
    std::string message; // "*" at the end: a prefix
    bool tempKept;
  } cases[] = {
      {Route{.mode = Mode::NotFoundHtml}, "<B>404 File Not Found...</B><P><P>URL:  *", false},
      {Route{.body = "internal trouble", .mode = Mode::ServerErrorText}, "URL --- HTTP error 500",
       false},
      {Route{.body = Pattern(1000), .mode = Mode::CutShort},
       "Setup.exe --- Error downloading file (*", true},
      // Beyond 4 GiB: a 32-bit reading of the length would take it as unknown
      // (or as 705032704) and the short body as complete.
      {Route{.body = Pattern(1000), .mode = Mode::CutShort, .cutAt = 1000, .announced = 5000000000},
       "Setup.exe --- Error downloading file (*", true},
      {Route{.body = ""}, "URL --- File Not Found !", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    for (const auto& name : FilesBesideTarget())
      DeleteFileA((dir_ + "\\" + name).c_str());
    server_.Serve("/f/Setup.exe", c.route);
    WriteStringToFile(target_, "previous setup", 0, false);
    std::string expected = c.message;
    const size_t u = expected.find("URL");
    if (u != std::string::npos && expected.find("URL:") == std::string::npos)
      expected.replace(u, 3, server_.Url("/f/Setup.exe"));
    const std::string message = Download(server_.Url("/f/Setup.exe"));
    if (!expected.empty() && expected.back() == '*')
      EXPECT_EQ(message.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
    else
      EXPECT_EQ(message, expected);
    EXPECT_EQ(ReadFileToString(target_), "previous setup");
    EXPECT_EQ(FilesBesideTarget().size(), c.tempKept ? 2u : 1u);
  }
}

TEST_F(InetDownload, AbortStopsBetweenBlocks) {
  // 300,000 bytes: 37 blocks, read eight at a time; the flag is seen after
  // the read that set it.
  server_.Serve("/big", Route{.body = Pattern(300000)});
  g_abortAfterSteps = 3;
  EXPECT_EQ(Download(server_.Url("/big")), "Download Aborted");
  EXPECT_GE(Steps(), 3u);
  EXPECT_LT(Steps(), 37u);
  EXPECT_FALSE(FileExistsA(target_));
}

TEST_F(InetDownload, IntoMemoryAndSizeQuery) {
  const std::string body = Pattern(4321);
  server_.Serve("/info.txt", Route{.body = body});
  std::string data;
  EXPECT_TRUE(
      HTTP_DownloadFile_Incremental(nullptr, server_.Url("/info.txt"), "", nullptr, &data).ok());
  EXPECT_EQ(data, body);
  // The download itself primed with HEAD and fetched once.
  EXPECT_EQ(server_.Requests(), (std::vector<std::string>{"HEAD /info.txt", "GET /info.txt"}));
  // The size comes from headers only: nothing makes the server send the body.
  server_.ClearLog();
  EXPECT_EQ(HTTP_GetFileSize(server_.Url("/info.txt")), 4321);
  EXPECT_EQ(server_.Requests(), (std::vector<std::string>{"HEAD /info.txt"}));
  server_.Serve("/big.exe", Route{.body = "x", .announced = 5000000000});
  EXPECT_EQ(HTTP_GetFileSize(server_.Url("/big.exe")), 5000000000);

  const std::string gone = testhttp::UnservedUrl("/x");
  const TNetResult failed = HTTP_DownloadFile_Incremental(nullptr, gone, target_, nullptr);
  EXPECT_EQ(failed.fail, TNetFail::Unreachable);
  EXPECT_EQ(failed.message, "Unable to open Internet Connection: " + gone);
  EXPECT_EQ(HTTP_GetFileSize(gone), -1);
}

TEST_F(InetDownload, RecognisesAPageSavedAsTheFile) {
  WriteStringToFile(target_, "<html>\n<head>\n<title>Welcome</title>", 0, false);
  EXPECT_TRUE(IsHtmlPage(target_, ""));
  EXPECT_EQ(
      Check404Page(target_, "", "http://h/S.exe", false, "Bad Secret Token!").rfind("<B>404", 0),
      0u);
  WriteStringToFile(target_, "MZ binary", 0, false);
  EXPECT_EQ(Check404Page(target_, "", "http://h/S.exe", false, "Bad Secret Token!"),
            "Bad Secret Token!");
}
