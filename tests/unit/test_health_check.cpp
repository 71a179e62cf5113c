// The rules of the health check after an update and of the rollback.
#include "autoupdate/HealthCheck.h"

#include <gtest/gtest.h>

// Rows share a deadline of 160: at 159 a missing report means Wait, at 160 it has passed. A report
// gives Healthy even late, a different installed version either way gives Dropped, and checked 0
// gives None.
TEST(HealthCheck, Verdicts) {
  struct Row {
    const char* name;
    int32_t checked, installed;
    int64_t now;
    bool reported, runningCounts, running;
    THealth health;
  } rows[] = {
      {"no check", 0, 2, 100, false, false, false, THealth::None},
      {"within the time", 2, 2, 159, false, false, false, THealth::Wait},
      {"reported", 2, 2, 110, true, false, false, THealth::Healthy},
      {"reported late still counts", 2, 2, 500, true, false, false, THealth::Healthy},
      {"no report in time", 2, 2, 160, false, false, true, THealth::Unhealthy},
      {"running, not yet looked at", 2, 2, 159, false, true, true, THealth::Wait},
      {"still running at the end", 2, 2, 160, false, true, true, THealth::Healthy},
      {"not running at the end", 2, 2, 160, false, true, false, THealth::Unhealthy},
      {"a report counts for Running too", 2, 2, 120, true, true, false, THealth::Healthy},
      {"another version by hand", 2, 3, 500, false, false, false, THealth::Dropped},
      {"the old one by hand", 2, 1, 110, true, false, false, THealth::Dropped},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    THealthInput in;
    in.checked = r.checked;
    in.installed = r.installed;
    in.now = r.now;
    in.until = 160;
    in.reported = r.reported;
    in.runningCounts = r.runningCounts;
    in.productRunning = r.running;
    EXPECT_EQ(HealthOf(in), r.health);
  }
}

// Cases show rollback only with a nonzero first argument, the second true, and the third equal to
// the first.
TEST(HealthCheck, OnlyTheVersionReplacedIsGoneBackTo) {
  EXPECT_TRUE(CanRollBack(1, true, 1));
  EXPECT_FALSE(CanRollBack(1, false, 1)); // its file is gone
  EXPECT_FALSE(CanRollBack(0, true, 1));  // kept before versions were noted
  EXPECT_FALSE(CanRollBack(1, true, 3));  // 3 was installed by hand meanwhile
  EXPECT_FALSE(CanRollBack(0, true, 0));
}

// The boolean picks the reason text and the report's reason code; an address that already has a
// query is extended with "&" instead of a second "?".
TEST(HealthCheck, ReasonsAndTheReport) {
  EXPECT_EQ(UnhealthyReason(false, 60), "no report from the product within 60 s");
  EXPECT_EQ(UnhealthyReason(true, 45), "the product was not running after 45 s");
  EXPECT_EQ(RollbackReportAddress("http://h/report", 77, 2, 1, false),
            "http://h/report?install=77&from=2&to=1&reason=no-report");
  // An address with a query of its own keeps it.
  EXPECT_EQ(RollbackReportAddress("http://h/r?product=acme", 5, 2, 2, true),
            "http://h/r?product=acme&install=5&from=2&to=2&reason=not-running");
}
