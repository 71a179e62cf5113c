// What a server's headers and the INFO file's rollout keys carry into the
// agent's schedule: Retry-After and Date, RolloutStart, Content-Range, and
// the headers made from kept validators.
// Input: Retry-After, then Date, then a third text (RolloutStart, a
// Content-Range, a validator), cut at "\0\0"; the first bytes also give
// the numbers.
#include "autoupdate/ProbeSchedule.h"
#include "autoupdate/ProbeRules.h"
#include "fuzz/fuzz_common.h"
#include "net/Http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto p = fuzz::Parts(data, size, 3);
  const uint32_t n = fuzz::Word(p[0]);
  const uint32_t m = fuzz::Word(p[2]);

  int64_t seconds = 0;
  if (RetryAfterSeconds(p[0], p[1], n, seconds))
    FUZZ_CHECK(seconds > 0 && seconds <= kRetryAfterCapSeconds);
  int64_t at = 0;
  (void)ParseHttpDate(p[1], at);
  int64_t stamp = 0;
  if (ParseRolloutStart(p[2], stamp)) FUZZ_CHECK(stamp >= 0);

  uint64_t first = 0, last = 0, total = 0;
  if (ParseContentRange(p[2], first, last, total)) FUZZ_CHECK(first <= last && last < total);
  uint64_t length = 0;
  if (JudgeResume(206, p[2], m, length) == TResume::Append) FUZZ_CHECK(length > m);

  // A header made from a kept validator never holds a line of its own.
  const std::string headers = ConditionalHeaders({p[1], p[2]}) + RangeHeaders(n, p[2]);
  size_t lines = 0;
  for (size_t i = 0; i + 1 < headers.size(); ++i)
    if (headers[i] == '\r') {
      FUZZ_CHECK(headers[i + 1] == '\n');
      ++lines;
    }
  FUZZ_CHECK(lines <= 4);

  // The schedule over drawn numbers: within its bounds.
  const int64_t width = m % 100000;
  const int64_t delay = FirstProbeDelay(n, width);
  FUZZ_CHECK(delay >= 0 && delay <= width);
  const int64_t interval = static_cast<int64_t>(m) - 2;
  const int64_t jittered = JitteredInterval(interval, width, n, m);
  if (interval >= 100 && width > 0)
    FUZZ_CHECK(jittered >= interval - interval / 10 - 1 &&
               jittered <= interval + interval / 10 + 1);
  FUZZ_CHECK(RolloutBucket(n, static_cast<int32_t>(m)) >= 0 &&
             RolloutBucket(n, static_cast<int32_t>(m)) < 100);
  TShotInput in;
  in.probeInterval = interval;
  in.probeLast = n;
  in.now = m;
  in.spreadWidth = width;
  in.installNumber = n;
  in.serverNotBefore = seconds;
  (void)ShotTimeStatusOf(in);
  return 0;
}
