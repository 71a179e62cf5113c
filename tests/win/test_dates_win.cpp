/*
 * Checks the Windows side of the date helpers against the system: Now against the local clock, the
 * millisecond counter against a real sleep, and the log stamp against the user's locale
 * separators.
 */
#include "support/Dates.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(DatesWin, NowIsLocalTime) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  const DateTimeParts p = DecodeDateTime(Now());
  EXPECT_EQ(p.year, t.wYear);
  EXPECT_EQ(p.month, t.wMonth);
  // Allow for midnight passing between the two reads.
  EXPECT_LE(p.day - t.wDay, 1);
}

TEST(DatesWin, MillisecondCounterFollowsRealTime) {
  const int64_t start = MillisecondCounter();
  Sleep(100);
  const int64_t elapsed = MillisecondCounter() - start;
  EXPECT_GE(elapsed, 90);
  EXPECT_LT(elapsed, 10000);
}

TEST(DatesWin, LogTextUsesTheLocaleSeparators) {
  char date[8] = {}, time[8] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDATE, date, sizeof(date));
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, time, sizeof(time));
  // The expected text is the two-digit fields 06, 12, 26 joined by the date separator and 06, 29,
  // 58 by the time separator, so the one-argument form must pick up the user's own separators.
  const double dt = EncodeDateTime(2026, 12, 6, 6, 29, 58);
  EXPECT_EQ(DateTimeToLogText(dt), DateTimeToLogText(dt, date, time));
  EXPECT_EQ(DateTimeToLogText(dt, date, time),
            std::string("06") + date + "12" + date + "26 06" + time + "29" + time + "58");
}

} // namespace
