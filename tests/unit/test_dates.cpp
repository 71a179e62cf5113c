/*
 * Tests of the date helpers. Date values count days from 30 December 1899, with the time of day as
 * the fraction. Decoding rounds to the millisecond, NormalizeDate clamps to 0 through 10000000
 * days with NaN as 0 and -1 as now, the text forms are fixed, and the millisecond counter never
 * decreases.
 */
#include "support/Dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Worked: 1 January 1900 is day 2, and 1 March is 2 + 31 + 28 = 61, so February 1900 has 28 days
// here.
TEST(Dates, DayNumbers) {
  const struct {
    int y, m, d, h, n, s;
    double dt;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},   {1900, 1, 1, 0, 0, 0, 2.0},
      {1900, 3, 1, 0, 0, 0, 61.0},    {2000, 2, 29, 0, 0, 0, 36585.0},
      {2026, 1, 1, 0, 0, 0, 46023.0}, {2026, 1, 1, 18, 0, 0, 46023.75},
      {1899, 12, 29, 6, 0, 0, -1.25}, // before the epoch the time still counts forward
  };
  // Each case is checked both ways: encoding gives the value and decoding gives back every part.
  // Before the origin, 6:00 on day -1 gives -1 - 0.25 = -1.25.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s), c.dt) << c.y << "-" << c.m;
    const DateTimeParts p = DecodeDateTime(c.dt);
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.m);
    EXPECT_EQ(p.day, c.d);
    EXPECT_EQ(p.hour, c.h);
    EXPECT_EQ(p.minute, c.n);
    EXPECT_EQ(p.second, c.s);
  }
}

TEST(Dates, DecodeRoundsToTheMillisecond) {
  // 0.6 ms past 23:59:59.999 rounds to a full second, which carries into 1 January 2027.
  const DateTimeParts p =
      DecodeDateTime(EncodeDateTime(2026, 12, 31, 23, 59, 59, 999) + 0.6 / 86400000.0);
  EXPECT_EQ(p.year, 2027);
  EXPECT_EQ(p.month, 1);
  EXPECT_EQ(p.day, 1);
  EXPECT_EQ(p.hour, 0);
  EXPECT_EQ(p.msec, 0);

  const DateTimeParts q = DecodeDateTime(EncodeDateTime(2026, 6, 5, 13, 14, 15, 678));
  EXPECT_EQ(q.hour, 13);
  EXPECT_EQ(q.minute, 14);
  EXPECT_EQ(q.second, 15);
  EXPECT_EQ(q.msec, 678);
}

TEST(Dates, NormalizeClampsAndMinusOneIsNow) {
  EXPECT_EQ(NormalizeDate(-5), 0.0);
  EXPECT_EQ(NormalizeDate(10000000.5), 10000000.0);
  EXPECT_EQ(NormalizeDate(46023.5), 46023.5);
  EXPECT_EQ(NormalizeDate(std::numeric_limits<double>::quiet_NaN()), 0.0);
  const double before = Now();
  // -1 stands for the current time, so it lands within a minute of Now().
  const double now = NormalizeDate(-1);
  EXPECT_NEAR(now, before, 60.0 / 86400);
}

TEST(Dates, Texts) {
  const double dt = EncodeDateTime(2026, 12, 6, 6, 29, 58);
  EXPECT_EQ(DateToMonText(EncodeDateTime(2026, 1, 1)), "01-JAN-2026");
  EXPECT_EQ(DateToMonText(dt), "06-DEC-2026");
  EXPECT_EQ(DateToMonText(-5), "30-DEC-1899");
  EXPECT_EQ(DateTimeToMonText(" ", dt, ":"), "06-DEC-2026 06:29:58");
  EXPECT_EQ(DateTimeToMonText("_", EncodeDateTime(987, 7, 9, 23, 5, 0), ":"),
            "30-DEC-1899_00:00:00"); // before the epoch: clamped
  EXPECT_EQ(DateTimeToLogText(dt, "/", ":"), "06/12/26 06:29:58");
  // The year prints as two digits, so 2105 shows as 05; both separators come from the arguments.
  EXPECT_EQ(DateTimeToLogText(EncodeDateTime(2105, 3, 4, 17, 8, 9), ".", "-"), "04.03.05 17-08-09");
}

TEST(Dates, MillisecondCounterNeverGoesBack) {
  // A thousand reads in a row must never go down.
  int64_t last = MillisecondCounter();
  for (int i = 0; i < 1000; ++i) {
    const int64_t t = MillisecondCounter();
    ASSERT_GE(t, last);
    last = t;
  }
}

} // namespace
