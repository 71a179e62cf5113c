// The rules that spread a fleet's probes, honour a busy server and stage a
// release, over many drawn numbers.
#include "autoupdate/ProbeSchedule.h"
#include "autoupdate/ProbeRules.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ProbeSchedule, TheSpreadStaysInItsBounds) {
  // The first delay: 0 ... width, evenly; none with the spread off.
  int64_t lo = 600, hi = 0;
  double sum = 0;
  int low = 0;
  for (uint64_t seed = 0; seed < 100000; ++seed) {
    const int64_t d = FirstProbeDelay(seed, 600);
    ASSERT_GE(d, 0);
    ASSERT_LE(d, 600);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
    sum += static_cast<double>(d);
    low += d < 60;
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 600);
  EXPECT_NEAR(sum / 100000, 300, 5);
  EXPECT_NEAR(low / 1000.0, 10, 0.5) << "a tenth of the delays fall in the first tenth";
  EXPECT_EQ(FirstProbeDelay(12345, 0), 0);

  // The interval: within 10 %, the same on every tick until the next probe,
  // different between installs and between probes.
  const int64_t day = 86400;
  int64_t minI = day, maxI = 0;
  for (uint64_t install = 1; install < 20000; ++install) {
    const int64_t i = JitteredInterval(day, 600, install, 1000);
    ASSERT_GE(i, day - 8640);
    ASSERT_LE(i, day + 8640);
    minI = std::min(minI, i);
    maxI = std::max(maxI, i);
    ASSERT_EQ(i, JitteredInterval(day, 600, install, 1000));
  }
  EXPECT_LT(minI, day - 8500);
  EXPECT_GT(maxI, day + 8500);
  EXPECT_NE(JitteredInterval(day, 600, 7, 1000), JitteredInterval(day, 600, 7, 2000));
  // Off with the spread, and for intervals too short to matter; on with
  // the default.
  EXPECT_EQ(JitteredInterval(day, 0, 7, 1000), day);
  EXPECT_NE(JitteredInterval(day, kSpreadByInterval, 7, 1000),
            JitteredInterval(day, kSpreadByInterval, 7, 2000));
  for (int64_t interval : {-1, 0, 5, 9})
    EXPECT_EQ(JitteredInterval(interval, 600, 7, 1000), interval);
}

TEST(ProbeSchedule, TheDefaultSpreadWaitsOnlyForAProbeDueAtTheStart) {
  const int64_t day = 86400, last = 1000;
  const struct {
    int64_t setting, interval, probeLast;
    bool due;
    int64_t width;
  } cases[] = {
      {kSpreadByInterval, day, last, true, 21600},     // a fourth of a day
      {kSpreadByInterval, 7 * day, last, true, 21600}, // at most 6 hours
      {kSpreadByInterval, 3600, last, true, 900},
      {kSpreadByInterval, 1800, last, true, 600}, // at least 10 minutes
      {kSpreadByInterval, 0, last, true, 600},    // a probe at every start
      {kSpreadByInterval, day, last, false, 0},   // falls due while running
      {kSpreadByInterval, day, 0, true, 0},       // a new install
      {-7, day, last, true, 21600},               // any value below 0
      {600, day, last, false, 600},               // a setting: every start
      {0, day, last, true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FirstProbeWidth(c.setting, c.interval, c.probeLast, c.due), c.width)
        << c.setting << " " << c.interval << " " << c.probeLast << " " << c.due;

  // Over an agent's input at its first tick: due or not is the shot rule's.
  TShotInput in;
  in.probeInterval = day;
  in.spreadWidth = kSpreadByInterval;
  in.installNumber = 9;
  in.now = 10 * day;
  in.probeLast = in.now - 2 * day;
  int64_t lo = in.now + 21600, hi = 0;
  for (uint64_t drawn = 0; drawn < 20000; ++drawn) {
    int64_t until = SpreadUntilOf(in, NextProbeAt(in), drawn);
    if (until == 0) until = in.now; // no wait
    ASSERT_GE(until, in.now);
    lo = std::min(lo, until);
    hi = std::max(hi, until);
  }
  EXPECT_LT(lo, in.now + 60);
  EXPECT_GT(hi, in.now + 21540);
  EXPECT_LE(hi, in.now + 21600);
  in.probeLast = in.now - day + 9000; // due in an hour or so
  EXPECT_EQ(SpreadUntilOf(in, NextProbeAt(in), 3), 0);
  in.probeLast = 0;
  EXPECT_EQ(SpreadUntilOf(in, NextProbeAt(in), 3), 0);
  in.probeLast = in.now - 2 * day;
  in.probeInterval = -1; // never automatic
  EXPECT_EQ(SpreadUntilOf(in, NextProbeAt(in), 3), 0);
  in.probeInterval = day;
  in.testMode = true;
  EXPECT_EQ(SpreadUntilOf(in, NextProbeAt(in), 3), 0);
}

TEST(ProbeSchedule, RetryAfterForms) {
  const int64_t now = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
  const struct {
    const char* value;
    const char* date; // the answer's Date header
    bool ok;
    int64_t seconds;
  } cases[] = {
      {"3600", "", true, 3600},
      {" 120 ", "", true, 120},
      {"86401", "", true, 86400},
      {"99999999999999999999", "", true, 86400},
      {"0", "", false, 0},
      {"-5", "", false, 0},
      {"1.5", "", false, 0},
      {"", "", false, 0},
      {"soon", "", false, 0},
      // A date, counted from the answer's own Date, else from the clock.
      {"Sun, 06 Nov 1994 09:49:37 GMT", "", true, 3600},
      {"Sun, 06 Nov 1994 09:49:37 GMT", "Sun, 06 Nov 1994 09:19:37 GMT", true, 1800},
      {"Sunday, 06-Nov-94 09:49:37 GMT", "", true, 3600},
      {"Sun Nov  6 09:49:37 1994", "", true, 3600},
      {"Mon, 07 Nov 1994 18:49:37 GMT", "", true, 86400},
      {"Sun, 06 Nov 1994 08:49:36 GMT", "", false, 0},
      {"Sun, 31 Feb 1994 09:49:37 GMT", "", false, 0},
      {"Sun, 06 Nov 1994 25:49:37 GMT", "", false, 0},
      {"Sun, 06 Nov 1994 09:49:37 CET", "", false, 0},
  };
  for (const auto& c : cases) {
    int64_t seconds = 0;
    EXPECT_EQ(RetryAfterSeconds(c.value, c.date, now, seconds), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.value;
    }
  }
  int64_t t = 0;
  EXPECT_TRUE(ParseHttpDate("Thu, 01 Jan 1970 00:00:00 GMT", t));
  EXPECT_EQ(t, 0);
  EXPECT_TRUE(ParseHttpDate("Tue, 29 Feb 2028 12:00:00 GMT", t));
  EXPECT_EQ(t, 1835438400);
}

TEST(ProbeSchedule, RolloutBucketsAreEvenAndDifferPerRelease) {
  // 10,000 installs: each share of them within one percentage point.
  constexpr int kInstalls = 10000;
  int counts[100] = {};
  int firstInBoth = 0;
  for (uint64_t install = 1; install <= kInstalls; ++install) {
    const uint64_t number = MixBits(install) % 0xFFFFFFFFull + 1;
    const int b = RolloutBucket(number, 7);
    ASSERT_GE(b, 0);
    ASSERT_LT(b, 100);
    ++counts[b];
    firstInBoth += b < 10 && RolloutBucket(number, 8) < 10;
  }
  for (int percent : {1, 10, 50, 90}) {
    int in = 0;
    for (int b = 0; b < percent; ++b)
      in += counts[b];
    EXPECT_NEAR(100.0 * in / kInstalls, percent, 1.0) << percent << " %";
  }
  // The first tenth of one release is a tenth of the next one's first
  // tenth, not the same installs again.
  EXPECT_NEAR(100.0 * firstInBoth / kInstalls, 1.0, 0.5);

  EXPECT_FALSE(InRollout(0, 0, 0, 100));
  EXPECT_TRUE(InRollout(9, 10, 0, 100));
  EXPECT_FALSE(InRollout(10, 10, 0, 100));
  EXPECT_TRUE(InRollout(99, 100, 0, 100));
  EXPECT_FALSE(InRollout(0, 100, 101, 100)) << "not before its start";
  EXPECT_TRUE(InRollout(0, 100, 100, 100));

  int64_t stamp = 0;
  EXPECT_TRUE(ParseRolloutStart("31-dec-1899", stamp));
  EXPECT_EQ(stamp, 86400);
  EXPECT_TRUE(ParseRolloutStart("01-JAN-1900 01:00:00", stamp));
  EXPECT_EQ(stamp, 2 * 86400 + 3600);
  for (const char* bad :
       {"", "1-JAN-1900", "01-XYZ-1900", "30-FEB-2026", "01-JAN-1900 25:00:00", "01-JAN-1900 01:00",
        // before the agent's count begins
        "29-DEC-1899 23:59:59", "05-Nov-1703"})
    EXPECT_FALSE(ParseRolloutStart(bad, stamp)) << bad;
}

TEST(ProbeSchedule, TheShotRuleWaitsForTheSpreadAndTheServer) {
  TShotInput in;
  in.probeInterval = 86400;
  in.probeLast = 1000;
  in.now = 1000 + 86400 + 8641; // past any interval's random part
  EXPECT_EQ(ShotTimeStatusOf(in), shProbe);
  in.spreadWidth = 600;
  in.installNumber = 5;
  in.spreadUntil = in.now + 1;
  EXPECT_EQ(ShotTimeStatusOf(in), shNone);
  in.spreadUntil = 0;
  in.serverNotBefore = in.now + 1;
  EXPECT_EQ(ShotTimeStatusOf(in), shNone);
  EXPECT_EQ(NextProbeAt(in), in.now + 1);
  // A check the product or the user asks for is not automatic.
  in.checkNow = true;
  EXPECT_EQ(ShotTimeStatusOf(in), shProbe);
  // Test mode keeps its five seconds.
  in.checkNow = false;
  in.testMode = true;
  in.now = in.probeLast + 5;
  EXPECT_EQ(ShotTimeStatusOf(in), shProbe);
}
