#include "setup/SetupOutcome.h"

#include <gtest/gtest.h>

#include <string>

TEST(SetupOutcome, ExitCodeOfEveryResult) {
  struct Case {
    SetupResult result;
    uint32_t engineCode;
    uint32_t exitCode;
    const char* name;
  };
  const Case cases[] = {
      {SetupResult::EngineRan, 0, 0, "EngineRan"},
      {SetupResult::EngineRan, 42, 42, "EngineRan"},
      // The engine's own 1603 or a code above 16 bits passes through as it is.
      {SetupResult::EngineRan, 1603, 1603, "EngineRan"},
      {SetupResult::EngineRan, 0xC0000005u, 0xC0000005u, "EngineRan"},
      {SetupResult::Declined, 42, 1602, "Declined"},
      {SetupResult::Cancelled, 0, 1602, "Cancelled"},
      {SetupResult::Damaged, 0, 1603, "Damaged"},
      {SetupResult::NothingToLaunch, 0, 1603, "NothingToLaunch"},
      {SetupResult::EngineNotStarted, 0, 1603, "EngineNotStarted"},
      {SetupResult::DownloadFailed, 0, 1603, "DownloadFailed"},
      {SetupResult::BadSetupFile, 0, 1603, "BadSetupFile"},
      // Only a job that ran its engine passes an engine code on.
      {SetupResult::Failed, 7, 1603, "Failed"},
  };
  for (const Case& c : cases) {
    SetupOutcome out;
    out.result = c.result;
    out.engineExitCode = c.engineCode;
    EXPECT_EQ(ExitCodeOf(out), c.exitCode) << c.name;
    EXPECT_EQ(std::string(SetupResultName(c.result)), c.name);
  }
  // A default outcome is a failure: a job that never said otherwise failed.
  EXPECT_EQ(ExitCodeOf(SetupOutcome{}), 1603u);
}
