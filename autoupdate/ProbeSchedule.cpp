/*
 * Parses the date forms the agent meets (HTTP dates, Retry-After values, RolloutStart) and derives
 * the spread's numbers: first-probe widths and delays, jittered intervals and rollout buckets, all
 * hashed through MixBits. The readers below share one cursor, pos; Digits, Literal and Word
 * advance it only when they succeed. Times are Unix seconds except ParseRolloutStart's result.
 */
#include "autoupdate/ProbeSchedule.h"

#include "support/Dates.h"

#include <cctype>
#include <cstring>

namespace {

// Matches three letters in any case; anything else gives 0, which Civil then refuses.
int MonthOf(const std::string& name) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  if (name.size() != 3) return 0;
  for (int m = 0; m < 12; ++m) {
    bool same = true;
    for (int i = 0; i < 3; ++i)
      same = same && std::tolower(static_cast<unsigned char>(name[i])) == kMonths[m][i];
    if (same) return m + 1;
  }
  return 0;
}

// Reads exactly n digits at pos.
bool Digits(const std::string& s, size_t& pos, size_t n, int64_t& value) {
  if (pos + n > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return true;
}

bool Literal(const std::string& s, size_t& pos, const char* text) {
  const size_t n = std::strlen(text);
  // compare clips at the string's end, so text running past it compares unequal.
  if (s.compare(pos, n, text) != 0) return false;
  pos += n;
  return true;
}

bool Word(const std::string& s, size_t& pos, size_t n, std::string& word) {
  if (pos + n > s.size()) return false;
  word = s.substr(pos, n);
  pos += n;
  return true;
}

// "HH:MM:SS".
bool Clock(const std::string& s, size_t& pos, int64_t& seconds) {
  int64_t h, m, sec;
  if (!Digits(s, pos, 2, h) || !Literal(s, pos, ":") || !Digits(s, pos, 2, m) ||
      !Literal(s, pos, ":") || !Digits(s, pos, 2, sec))
    return false;
  // A seconds value of 60 is let through for a leap second.
  if (h > 23 || m > 59 || sec > 60) return false;
  seconds = h * 3600 + m * 60 + sec;
  return true;
}

bool Civil(int64_t y, int m, int64_t d, int64_t clock, int64_t& unixSeconds) {
  // A day beyond the month's length is refused rather than rolled into the next month.
  if (m < 1 || d < 1 || d > DaysInMonth(y, m)) return false;
  // No time zone is applied here; the caller decides what the clock means.
  unixSeconds = DaysFromCivil(y, m, d) * 86400 + clock;
  return true;
}

} // namespace

uint64_t MixBits(uint64_t x) {
  // Deterministic: the same install number always yields the same delays and bucket.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

int64_t FirstProbeWidth(int64_t setting, int64_t interval, int64_t probeLast, bool dueAtStart) {
  // A setting of 0 or more is taken as it stands, 0 meaning no spread.
  if (setting >= 0) return setting;
  // No wait for a probe that was not due at start, or for an install that never probed.
  if (!dueAtStart || probeLast <= 0) return 0;
  // A fourth of the interval within the bounds; 32 bits once capped (a
  // few bytes less in the stub).
  const int64_t capped = interval < 4 * kSpreadCapSeconds ? interval : 4 * kSpreadCapSeconds;
  const int32_t share = static_cast<int32_t>(capped) / 4;
  return share < kSpreadFloorSeconds ? kSpreadFloorSeconds : share;
}

int64_t FirstProbeDelay(uint64_t drawn, int64_t width) {
  if (width <= 0) return 0;
  // Modulo width + 1 makes both ends reachable: width 600 gives 0 to 600.
  return static_cast<int64_t>(MixBits(drawn) % static_cast<uint64_t>(width + 1));
}

int64_t JitteredInterval(int64_t interval, int64_t spreadWidth, uint64_t installNumber,
                         int64_t probeLast) {
  // Ten percent without overflowing a large interval: 3600 gives 360, 9 gives 0.
  const int64_t span =
      interval / 100 * kIntervalJitterPercent + interval % 100 * kIntervalJitterPercent / 100;
  // Only a setting of 0 turns the jitter off; the interval-following spread keeps it.
  if (spreadWidth == 0 || span <= 0) return interval;
  const uint64_t r = MixBits(installNumber ^ MixBits(static_cast<uint64_t>(probeLast)));
  // Keyed on probeLast, so every tick until the next probe sees the same interval: 3600 lands in
  // 3240 to 3960.
  return interval - span + static_cast<int64_t>(r % static_cast<uint64_t>(2 * span + 1));
}

bool ParseHttpDate(const std::string& text, int64_t& unixSeconds) {
  std::string s = text;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  size_t pos = s.find_first_not_of(" \t");
  if (pos == std::string::npos) return false;
  std::string month;
  int64_t day, year, clock;
  // A comma selects the IMF-fixdate or RFC 850 forms; the weekday before it is not checked.
  const size_t comma = s.find(',', pos);
  if (comma != std::string::npos) {
    pos = comma + 1;
    if (!Literal(s, pos, " ") || !Digits(s, pos, 2, day)) return false;
    if (pos < s.size() && s[pos] == ' ') {
      // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
      if (!Literal(s, pos, " ") || !Word(s, pos, 3, month) || !Literal(s, pos, " ") ||
          !Digits(s, pos, 4, year))
        return false;
    } else {
      // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year is
      // taken in the 50 years around 2000.
      if (!Literal(s, pos, "-") || !Word(s, pos, 3, month) || !Literal(s, pos, "-") ||
          !Digits(s, pos, 2, year))
        return false;
      // 94 becomes 1994, 49 becomes 2049.
      year += year < 50 ? 2000 : 1900;
    }
    // Anything after " GMT" makes the date unreadable.
    if (!Literal(s, pos, " ") || !Clock(s, pos, clock) || !Literal(s, pos, " GMT") ||
        pos != s.size())
      return false;
  } else {
    // asctime: "Sun Nov  6 08:49:37 1994"
    std::string weekday;
    if (!Word(s, pos, 3, weekday) || !Literal(s, pos, " ") || !Word(s, pos, 3, month) ||
        !Literal(s, pos, " "))
      return false;
    // asctime pads a one-digit day with a space; the copy turns " 6" into "06" for Digits.
    if (pos < s.size() && s[pos] == ' ') s[pos] = '0'; // " 6": a day of one digit
    if (!Digits(s, pos, 2, day) || !Literal(s, pos, " ") || !Clock(s, pos, clock) ||
        !Literal(s, pos, " ") || !Digits(s, pos, 4, year) || pos != s.size())
      return false;
  }
  return Civil(year, MonthOf(month), day, clock, unixSeconds);
}

bool RetryAfterSeconds(const std::string& value, const std::string& date, int64_t utcNow,
                       int64_t& seconds) {
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const size_t last = value.find_last_not_of(" \t");
  const std::string v = value.substr(first, last - first + 1);
  int64_t delay = 0;
  if (v.find_first_not_of("0123456789") == std::string::npos) {
    // Digits only: as many as could matter (more is above the cap anyway).
    if (v.size() > 12) {
      delay = kRetryAfterCapSeconds;
    } else {
      for (char c : v)
        delay = delay * 10 + (c - '0');
    }
  } else {
    // Counted from the server's Date header, so a skewed local clock does not stretch the wait:
    // Retry-After 10:00:30 with Date 10:00:00 gives 30.
    int64_t at = 0, reference = utcNow;
    if (!ParseHttpDate(v, at)) return false;
    int64_t served = 0;
    if (ParseHttpDate(date, served)) reference = served;
    delay = at - reference;
  }
  // A zero or past delay means no wait at all.
  if (delay <= 0) return false;
  seconds = delay < kRetryAfterCapSeconds ? delay : kRetryAfterCapSeconds;
  return true;
}

int RolloutBucket(uint64_t installNumber, int32_t versionNew) {
  // Through uint32 so a negative version gives its 32-bit pattern, not a sign-extended one.
  const uint64_t v = static_cast<uint32_t>(versionNew);
  // Mixing in the version moves an install to another bucket with each release.
  return static_cast<int>(MixBits(MixBits(installNumber) ^ (v * 0xD6E8FEB86659FD93ull)) % 100);
}

bool InRollout(int bucket, int32_t percent, int64_t start, int64_t now) {
  // Before the start nobody is in, not even bucket 0.
  if (start != 0 && now < start) return false;
  // Percent 0 admits none; 100 admits all, as buckets stop at 99.
  return bucket < percent;
}

bool ParseRolloutStart(const std::string& text, int64_t& stamp) {
  // "06-DEC-2026" or "06-DEC-2026 14:30:00", as the agent writes dates.
  size_t pos = 0;
  int64_t day, year, clock = 0;
  std::string month;
  if (!Digits(text, pos, 2, day) || !Literal(text, pos, "-") || !Word(text, pos, 3, month) ||
      !Literal(text, pos, "-") || !Digits(text, pos, 4, year))
    return false;
  // Only " HH:MM:SS" may follow the date.
  if (pos < text.size() && (!Literal(text, pos, " ") || !Clock(text, pos, clock))) return false;
  int64_t unix = 0;
  if (pos != text.size() || !Civil(year, MonthOf(month), day, clock, unix)) return false;
  // Seconds since 30 December 1899, the agent's own count. A date before
  // that count begins is no start the agent can compare with: unreadable.
  const int64_t since = unix - DaysFromCivil(1899, 12, 30) * 86400;
  if (since < 0) return false;
  stamp = since;
  return true;
}
