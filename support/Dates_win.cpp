#include "support/Dates.h"

#include <windows.h>

double Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return EncodeDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

int64_t MillisecondCounter() {
  static LONGLONG frequency = [] {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 0LL;
  }();
  LARGE_INTEGER counter;
  if (frequency == 0 || !QueryPerformanceCounter(&counter)) return GetTickCount();
  // Split so that counter * 1000 cannot overflow after long up-times.
  const LONGLONG c = counter.QuadPart;
  return c / frequency * 1000 + c % frequency * 1000 / frequency;
}

namespace {
std::string LocaleText(LCTYPE type, const char* fallback) {
  char buf[16];
  const int len = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof(buf));
  if (len <= 1) return fallback;
  return std::string(buf, static_cast<size_t>(len - 1));
}
} // namespace

// The library's clock would link its unwind tables into the stub.
uint64_t ClockTicks() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Read once, like the rest of the process's formatting settings.
std::string LocaleDateSeparator() {
  static const std::string sep = LocaleText(LOCALE_SDATE, "/");
  return sep;
}

std::string LocaleTimeSeparator() {
  static const std::string sep = LocaleText(LOCALE_STIME, ":");
  return sep;
}
