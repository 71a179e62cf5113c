// Date-times as day numbers: days since 30 December 1899 00:00 local time,
// the fraction being the time of day. Also a millisecond counter.
#pragma once
#include <cstdint>
#include <string>

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
void CivilFromDays(int64_t z, int& year, int& month, int& day);
// 28 ... 31 for a month 1 ... 12 of the year.
int DaysInMonth(int64_t year, int64_t month);

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

double EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int msec = 0);
DateTimeParts DecodeDateTime(double dt);

// -1 stands for now; anything else is clamped to 0 ... 10000000 days.
double NormalizeDate(double dt);

// "06-DEC-2026", whatever the locale.
std::string DateToMonText(double dt);
// DateToMonText + separator + "HH:NN:SS" with the given time separator.
std::string DateTimeToMonText(const std::string& separator, double dt,
                              const std::string& timeSeparator);
// The same with the user's time separator.
std::string DateTimeToMonText(const std::string& separator, double dt);
// "dd/mm/yy HH:NN:SS" with the given date and time separators.
std::string DateTimeToLogText(double dt, const std::string& dateSeparator,
                              const std::string& timeSeparator);
// The same with the user's separators.
std::string DateTimeToLogText(double dt);

// Platform parts.
double Now();
// Milliseconds of a monotonic counter.
int64_t MillisecondCounter();
// The wall clock in the finest unit the platform offers: a seed for random
// numbers, nothing to compare.
uint64_t ClockTicks();
std::string LocaleDateSeparator();
std::string LocaleTimeSeparator();
