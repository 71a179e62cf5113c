#include "stub/Role.h"

#include <gtest/gtest.h>

TEST(Role, ChosenFromNameTrailerSwitchesAndWhatRuns) {
  struct Case {
    const char* what;
    const char* program;
    bool agent;   // the trailer's auto-update flag
    bool spanned; // the trailer's spanned-CD relaunch flag
    int64_t level;
    bool windowRuns;
    bool copyRuns;
    TRole role;
  } cases[] = {
      {"plain setup", "Setup.exe", false, false, 1, false, false, TRole::SetupStub},
      {"first stage", "Setup.exe", false, true, 1, false, false, TRole::SpanCdFirstStage},
      {"second stage", "Y_Setup.exe", false, false, 2, false, false, TRole::SpanCdSecondStage},
      {"second stage wins over the relaunch flag", "Y_Setup.exe", false, true, 2, false, false,
       TRole::SpanCdSecondStage},
      {"another level is a plain setup", "Setup.exe", false, true, 3, false, false,
       TRole::SetupStub},
      {"plain agent", "Agent.exe", true, false, 1, false, false, TRole::PlainAutoUpdateExe},
      {"plain agent, name in other case and blanks", " AGENT.EXE", true, false, 1, false, false,
       TRole::PlainAutoUpdateExe},
      {"plain agent ignores the copy lock", "Agent.exe", true, false, 1, false, true,
       TRole::PlainAutoUpdateExe},
      {"plain agent under a spanned switch", "Agent.exe", true, true, 2, false, false,
       TRole::PlainAutoUpdateExe},
      {"X_ copy", "x_agent.exe", true, false, 1, false, false, TRole::X_AutoUpdateExe},
      {"X_ copy after another that holds the lock", "X_Agent.exe", true, false, 1, false, true,
       TRole::AlreadyRunning},
      {"X_ copy whose window runs", "X_Agent.exe", true, false, 1, true, false,
       TRole::AlreadyRunning},
      {"agent package under another name", "Setup.exe", true, false, 1, false, false,
       TRole::SetupStub},
      {"agent name without the flag", "Agent.exe", false, false, 1, false, false, TRole::SetupStub},
      {"X_ name without the flag", "X_Agent.exe", false, false, 1, false, true, TRole::SetupStub},
      {"setup whose window runs", "Setup.exe", false, false, 1, true, false, TRole::AlreadyRunning},
      {"second stage whose window runs", "Y_Setup.exe", false, false, 2, true, false,
       TRole::AlreadyRunning},
  };
  for (const Case& c : cases) {
    TRoleFacts f;
    f.programName = c.program;
    f.agentName = "Agent.exe ";
    f.autoUpdateProg = c.agent;
    f.spannedCdRelaunch = c.spanned;
    f.spanCdLevel = c.level;
    f.windowRuns = c.windowRuns;
    f.copyRuns = c.copyRuns;
    EXPECT_EQ(ChooseRole(f), c.role) << c.what;
  }
}
