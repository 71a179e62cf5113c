/*
 * POSIX versions of the platform clock and locale functions. Now builds a local date-time from the
 * system clock, the counters read the steady and high-resolution clocks, and the separators are
 * fixed.
 */
#include "support/Dates.h"

#include <chrono>
#include <ctime>

double Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm t{};
  localtime_r(&secs, &t);
  // The milliseconds come from the same time point as secs, so seconds and milliseconds agree.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) %
                  std::chrono::seconds(1);
  return EncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                        static_cast<int>(ms.count()));
}

// The steady clock never goes back, but its zero is unspecified, so only differences between
// readings mean anything.
int64_t MillisecondCounter() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t ClockTicks() {
  return static_cast<uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

// Fixed values, whatever the locale.
std::string LocaleDateSeparator() {
  return "/";
}
std::string LocaleTimeSeparator() {
  return ":";
}
