#include "support/AgentLog.h"
#include "support/Dates.h"
#include "support/VDebugPlatform.h"
#include "win/fake_app.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(AgentLogWin, WritesBesideTheProgramOnlyWhenEnabled) {
  const std::string path = GetAgentLogFileName();
  EXPECT_EQ(path, AgentLogFileNameFor(RunningExePath()));
  DeleteFileA(path.c_str());

  SetAgentLogEnabled(false);
  WriteAgentLog("not written");
  WriteAgentLog({"not ", "written"});
  EXPECT_FALSE(FileExists(path));

  // A reader holding the log open (shared) does not stop the writer.
  std::ofstream(path, std::ios::binary) << "earlier\r\n";
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);

  const double before = Now();
  SetAgentLogEnabled(true);
  // A line given in parts is one line.
  WriteAgentLog({"=== START ===", " ", std::string("C:\\App\\Agent.exe")});
  SetAgentLogPrefix(" X ");
  WriteAgentLog("");
  SetAgentLogPrefix("   ");
  SetAgentLogEnabled(false);
  const double after = Now();
  CloseHandle(reader);

  const std::string text = ReadAll(path);
  DeleteFileA(path.c_str());

  std::string id = std::to_string(GetCurrentThreadId());
  if (id.size() < 5) id.insert(0, 5 - id.size(), ' ');
  // Compare to the minute; the seconds may have moved on.
  const std::string stamp1 = DateTimeToLogText(before), stamp2 = DateTimeToLogText(after);
  const size_t first = text.find("\r\n") + 2;
  const std::string line1 = text.substr(first, text.find("\r\n", first) + 2 - first);
  const std::string line2 = text.substr(first + line1.size());
  EXPECT_EQ(text.substr(0, first), "earlier\r\n");
  for (const std::string& line : {line1, line2}) {
    const std::string stamp = line.substr(0, stamp1.size());
    EXPECT_TRUE(stamp.substr(0, stamp.size() - 3) == stamp1.substr(0, stamp1.size() - 3) ||
                stamp.substr(0, stamp.size() - 3) == stamp2.substr(0, stamp2.size() - 3))
        << line;
  }
  EXPECT_EQ(line1.substr(stamp1.size()), " " + id + "   === START === C:\\App\\Agent.exe\r\n");
  EXPECT_EQ(line2.substr(stamp1.size()), " " + id + " X \r\n");
}

// A scratch folder with an agent's log in it, removed at the end.
class LogFolder {
public:
  LogFolder() {
    char tmp[MAX_PATH];
    GetTempPathA(sizeof(tmp), tmp);
    dir_ = std::string(tmp) + "vlog_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(++serial_);
    CreateDirectoryA(dir_.c_str(), nullptr);
  }
  ~LogFolder() {
    for (const char* name : {"X_Agent.log", "X_Agent.log.1", "Agent.exe", "X_Agent.exe"})
      DeleteFileA((*this / name).c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  std::string operator/(const std::string& name) const { return dir_ + "\\" + name; }

private:
  std::string dir_;
  static inline int serial_ = 0;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

int64_t Size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return -1;
  return (int64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

TEST(AgentLogWin, AFullLogIsMovedAsideBeforeTheNextLine) {
  const std::string line = "01/02/03 04:05:06  1234   next line\r\n";
  const int64_t limit = kAgentLogMaxBytes;
  const struct {
    const char* what;
    int64_t before;    // bytes in the log before the line; -1: no log
    bool oldOneExists; // an X_Agent.log.1 of an earlier move is there
    bool moved;        // the log went to .log.1 before the line
  } cases[] = {
      {"no log yet", -1, false, false},
      {"just below the limit", limit - 1, false, false},
      {"at the limit", limit, false, false},
      {"just past the limit", limit + 1, false, true},
      {"past it, an older .1 is replaced", limit + 5000, true, true},
  };
  for (const auto& c : cases) {
    LogFolder dir;
    const std::string log = dir / "X_Agent.log", old = dir / "X_Agent.log.1";
    const std::string earlier = c.before < 0 ? "" : std::string(size_t(c.before), 'e');
    if (c.before >= 0) WriteBytes(log, earlier);
    if (c.oldOneExists) WriteBytes(old, "older\r\n");
    AppendToAgentLogFile(log, line);
    if (c.moved) {
      EXPECT_EQ(ReadAll(old), earlier) << c.what;
      EXPECT_EQ(ReadAll(log), line) << c.what;
    } else {
      EXPECT_EQ(ReadAll(log), earlier + line) << c.what;
      EXPECT_FALSE(FileExists(old)) << c.what;
    }
  }

  // A line that carries the log across the limit is written whole; the one
  // after it starts the new log.
  LogFolder dir;
  const std::string log = dir / "X_Agent.log";
  WriteBytes(log, std::string(size_t(limit - 10), 'e'));
  AppendToAgentLogFile(log, line);
  EXPECT_EQ(Size(log), limit - 10 + int64_t(line.size()));
  AppendToAgentLogFile(log, line);
  EXPECT_EQ(ReadAll(log), line);
  EXPECT_EQ(Size(dir / "X_Agent.log.1"), limit - 10 + int64_t(line.size()));
}

// The plain agent and its X_ copy write one log at the same time, across the
// limit: every line lands whole, once, in its writer's order, and the log is
// moved aside once, right after it passed the limit.
TEST(AgentLogWin, TwoWritersAcrossTheLimitLoseNoLine) {
  LogFolder dir;
  const std::string log = dir / "X_Agent.log", old = dir / "X_Agent.log.1";
  for (const char* name : {"Agent.exe", "X_Agent.exe"})
    ASSERT_TRUE(CopyFileA(fakeapp::FixturePath("logwriter").c_str(), (dir / name).c_str(), FALSE));
  // Start 300 KB below the limit; the two writers add about 700 KB.
  std::string earlier;
  for (int i = 0; earlier.size() < size_t(kAgentLogMaxBytes - 300000); ++i)
    earlier += "earlier " + std::to_string(i) + std::string(90, '.') + "\r\n";
  WriteBytes(log, earlier);
  WriteBytes(old, "older\r\n");

  constexpr int kLines = 2500;
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "VelkorLogWritersGo");
  ASSERT_NE(go, nullptr);
  std::vector<HANDLE> writers;
  const char* tags[] = {"plain", "copy"};
  const char* names[] = {"Agent.exe", "X_Agent.exe"};
  for (int k = 0; k < 2; ++k) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string cmd =
        "\"" + (dir / names[k]) + "\" /tag=" + tags[k] + " /lines=" + std::to_string(kLines);
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    CloseHandle(pi.hThread);
    writers.push_back(pi.hProcess);
  }
  Sleep(500); // both are waiting for the start by now
  SetEvent(go);
  EXPECT_EQ(WaitForMultipleObjects(2, writers.data(), TRUE, 60000), WAIT_OBJECT_0);
  for (HANDLE h : writers)
    CloseHandle(h);
  CloseHandle(go);

  const std::string first = ReadAll(old), second = ReadAll(log);
  ASSERT_EQ(first.compare(0, earlier.size(), earlier), 0) << "the earlier lines come first";
  EXPECT_GT(Size(old), kAgentLogMaxBytes);
  EXPECT_LT(Size(log), kAgentLogMaxBytes);
  // Moved once it had passed the limit: without its last line it had not.
  const size_t lastStart = first.rfind("\r\n", first.size() - 3) + 2;
  EXPECT_LE(int64_t(lastStart), kAgentLogMaxBytes);

  int next[2] = {0, 0};
  std::istringstream in(first.substr(earlier.size()) + second);
  for (std::string l; std::getline(in, l);) {
    ASSERT_FALSE(l.empty());
    ASSERT_EQ(l.back(), '\r') << l;
    l.pop_back();
    // "<stamp> <thread> <tag> <n> ...": the text after the prefix.
    const size_t at = l.find("   ", 23);
    ASSERT_NE(at, std::string::npos) << l;
    std::istringstream fields(l.substr(at + 3));
    std::string tag, dots;
    int n = -1;
    fields >> tag >> n >> dots;
    const int k = tag == "plain" ? 0 : tag == "copy" ? 1 : -1;
    ASSERT_GE(k, 0) << l;
    ASSERT_EQ(n, next[k]) << "lost or doubled: " << l;
    EXPECT_EQ(dots.size(), 120 - tag.size() - std::to_string(n).size() - 2) << l;
    ++next[k];
  }
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
}

} // namespace
