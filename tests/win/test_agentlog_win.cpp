#include "support/AgentLog.h"
#include "support/Dates.h"
#include "support/VDebugPlatform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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

} // namespace
