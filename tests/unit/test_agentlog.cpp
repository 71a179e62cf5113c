#include "support/AgentLog.h"

#include <gtest/gtest.h>

namespace {

TEST(AgentLog, FileNameBesideTheProgram) {
  const struct {
    const char *exe, *log;
  } cases[] = {
      {"C:\\App\\Agent.exe", "C:\\App\\X_Agent.log"},
      {"C:\\App\\X_Agent.exe", "C:\\App\\X_Agent.log"}, // the copy shares the log
      {"C:\\Dl\\X_Setup.exe", "C:\\Dl\\X_Setup.log"},
      {"C:\\Dl\\x_setup.exe", "C:\\Dl\\X_x_setup.log"}, // prefix compared with case
      {"C:\\My.Tools\\Agent", "C:\\My.Tools\\X_Agent.log"},
      {"C:\\App\\Agent.v2.exe", "C:\\App\\X_Agent.v2.log"},
      {"Agent.exe", "X_Agent.log"},
      {"/opt/app/agent", "/opt/app/X_agent.log"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AgentLogFileNameFor(c.exe), c.log) << c.exe;
}

TEST(AgentLog, LineLayout) {
  EXPECT_EQ(AgentLogLine("06/12/26 06:29:58", 1234, "   ", "=== START ==="),
            "06/12/26 06:29:58  1234   === START ===\r\n");
  EXPECT_EQ(AgentLogLine("06/12/26 06:29:58", 7, " X ", "tick"),
            "06/12/26 06:29:58     7 X tick\r\n");
  // Separator lines carry only time stamp and thread id.
  EXPECT_EQ(AgentLogLine("06/12/26 06:29:58", 12345, "   ", ""), "06/12/26 06:29:58 12345   \r\n");
  // Longer ids are written whole.
  EXPECT_EQ(AgentLogLine("06/12/26 06:29:58", 123456, "   ", "m"),
            "06/12/26 06:29:58 123456   m\r\n");
}

TEST(AgentLog, FullOncePastTheLimitMovedToItsOneFile) {
  EXPECT_FALSE(AgentLogIsFull(0));
  EXPECT_FALSE(AgentLogIsFull(kAgentLogMaxBytes));
  EXPECT_TRUE(AgentLogIsFull(kAgentLogMaxBytes + 1));
  EXPECT_EQ(AgentLogOldFileName("C:\\App\\X_Agent.log"), "C:\\App\\X_Agent.log.1");
  // One lock for the plain agent and its copy, whatever the letter case of
  // the path they were started by; another install's log has its own.
  EXPECT_EQ(AgentLogLockName("C:\\App\\X_Agent.log"), AgentLogLockName("c:\\app\\x_agent.LOG"));
  EXPECT_NE(AgentLogLockName("C:\\App\\X_Agent.log"), AgentLogLockName("C:\\Other\\X_Agent.log"));
  EXPECT_EQ(AgentLogLockName("C:\\App\\X_Agent.log").find('\\'), std::string::npos);
}

TEST(AgentLog, DisabledUntilSwitchedOn) {
  EXPECT_FALSE(IsAgentLogEnabled());
}

} // namespace
