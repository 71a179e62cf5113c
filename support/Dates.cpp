/*
 * Converts between calendar dates and day numbers counted from kEpoch, and formats those numbers
 * as text. Every formatter passes its value through NormalizeDate and then DecodeDateTime, so -1
 * means now and out-of-range values are clamped.
 */
#include "support/Dates.h"

#include "support/Utils.h"
#include "support/PipeList.h"

#include <cmath>

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr double kMaxDays = 10000000.0;

// The epoch expressed in days since 1970. A date of 1 January 1970 therefore encodes as 0 -
// kEpoch, which is 25569.
constexpr int64_t kEpoch = DaysFromCivil(1899, 12, 30);

// The sign goes before the zeros: Pad(-5, 2) gives "-05".
std::string Pad(int value, int width) {
  std::string s = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return value < 0 ? "-" + s : s;
}

std::string TimeText(const DateTimeParts& p, const std::string& timeSeparator) {
  return Pad(p.hour, 2) + timeSeparator + Pad(p.minute, 2) + timeSeparator + Pad(p.second, 2);
}

} // namespace

// m must be 1 to 12, because it indexes kDays directly. Gregorian leap rule: 1900 has 28 days in
// February and 2000 has 29.
int DaysInMonth(int64_t y, int64_t m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// The inverse of DaysFromCivil. It counts years from 1 March in 400-year eras of 146097 days, so a
// leap day falls at a year's end; z = 0 gives 1 January 1970.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// For example, 29 December 1899 at 12:00 gives days -1 and time 0.5, so the result is -1.5.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  const double days = static_cast<double>(DaysFromCivil(year, month, day) - kEpoch);
  const double time =
      static_cast<double>(((hour * 60LL + minute) * 60 + second) * 1000 + msec) / kMsPerDay;
  // Before the epoch the time of day still counts forward from midnight.
  return days >= 0 ? days + time : days - time;
}

DateTimeParts DecodeDateTime(double dt) {
  // Infinity and NaN become day 0, and anything else is clamped to plus or minus 1e9 days.
  if (!std::isfinite(dt)) dt = 0;
  dt = std::fmax(-1e9, std::fmin(1e9, dt));
  double whole = std::trunc(dt);
  // Rounded to the millisecond, so 23:59:59.9996 is the next midnight, not
  // hour 24.
  int64_t ms = std::llround(std::fabs(dt - whole) * kMsPerDay);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    whole += dt < 0 ? -1 : 1;
  }
  DateTimeParts p;
  // Adding kEpoch turns the day number back into days since 1970 for CivilFromDays.
  CivilFromDays(static_cast<int64_t>(whole) + kEpoch, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

double NormalizeDate(double dt) {
  if (dt == -1) dt = Now();
  if (!(dt >= 0)) return 0; // also NaN
  return dt > kMaxDays ? kMaxDays : dt;
}

std::string DateToMonText(double dt) {
  static const char* const kMonths = "||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|";
  const DateTimeParts p = DecodeDateTime(NormalizeDate(dt));
  return Cat({Pad(p.day, 2), "-", PipeList::Item(kMonths, p.month), "-", Pad(p.year, 4)});
}

std::string DateTimeToMonText(const std::string& separator, double dt,
                              const std::string& timeSeparator) {
  dt = NormalizeDate(dt);
  return DateToMonText(dt) + separator + TimeText(DecodeDateTime(dt), timeSeparator);
}

// The same as the overload above, with the separator read from the user's locale.
std::string DateTimeToMonText(const std::string& separator, double dt) {
  return DateTimeToMonText(separator, dt, LocaleTimeSeparator());
}

std::string DateTimeToLogText(double dt, const std::string& dateSeparator,
                              const std::string& timeSeparator) {
  const DateTimeParts p = DecodeDateTime(NormalizeDate(dt));
  // Only the last two digits of the year are shown: 2026 prints as "26".
  return Cat({Pad(p.day, 2), dateSeparator, Pad(p.month, 2), dateSeparator, Pad(p.year % 100, 2),
              " ", TimeText(p, timeSeparator)});
}

std::string DateTimeToLogText(double dt) {
  return DateTimeToLogText(dt, LocaleDateSeparator(), LocaleTimeSeparator());
}
