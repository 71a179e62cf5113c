// When an agent may ask the server, so that a million of them share one
// static file host: a random first delay after the start, a random part of
// each interval, a busy server's Retry-After, and a release that reaches
// installs by percentage. Pure functions of their inputs and of numbers
// the caller draws; the fleet simulation in bench/ runs the same code.
#pragma once
#include <cstdint>
#include <string>

// `.original` ProbeSpreadSeconds: N > 0 makes the first automatic probe
// after every start wait up to N seconds, 0 turns the spread off. Left out
// (or below 0), the spread follows the interval: only a probe that fell due
// while the agent was not running waits, up to a fourth of the interval but
// at least kSpreadFloorSeconds and at most kSpreadCapSeconds. The probes
// of a log-on wave are the ones that were due over night; a probe that
// falls due while the agent runs is spread by the interval's random part,
// and a new install's first probe (none made yet) does not wait.
constexpr int64_t kSpreadByInterval = -1;
constexpr int64_t kSpreadFloorSeconds = 600;
constexpr int64_t kSpreadCapSeconds = 21600;
// Each interval is longer or shorter by up to this share (percent), while
// the spread is on.
constexpr int64_t kIntervalJitterPercent = 10;
// A server's Retry-After is honoured up to a day.
constexpr int64_t kRetryAfterCapSeconds = 86400;

// Well-mixed 64 bits of a number (the finaliser of SplitMix64).
uint64_t MixBits(uint64_t x);

// The width of the first automatic probe's delay, from the setting above,
// the interval, the last probe's time (0: none yet) and whether a probe is
// already due at the agent's first tick that may probe.
int64_t FirstProbeWidth(int64_t setting, int64_t interval, int64_t probeLast, bool dueAtStart);
// The first automatic probe's delay: 0 ... width seconds, from a number
// the agent drew at its start.
int64_t FirstProbeDelay(uint64_t drawn, int64_t width);
// The interval after the probe at probeLast, up to 10 % longer or shorter,
// the same for every tick until the next probe (it is a function of the
// install and the probe's time). Unchanged for an interval below 10 s or
// with the spread off (a setting of 0).
int64_t JitteredInterval(int64_t interval, int64_t spreadWidth, uint64_t installNumber,
                         int64_t probeLast);

// A Retry-After value: seconds, or an HTTP date, counted from the answer's
// Date header (or, without one, from utcNow, both Unix seconds). False for
// anything else or a time already passed; at most kRetryAfterCapSeconds.
bool RetryAfterSeconds(const std::string& value, const std::string& date, int64_t utcNow,
                       int64_t& seconds);
// An HTTP date (IMF-fixdate, RFC 850 or asctime form) as Unix seconds.
bool ParseHttpDate(const std::string& text, int64_t& unixSeconds);

// An install's place in a release's rollout: 0 ... 99, from the install's
// number and the version offered, so the first installs differ from one
// release to the next.
int RolloutBucket(uint64_t installNumber, int32_t versionNew);
// RolloutStart: "06-DEC-2026" or "06-DEC-2026 14:30:00" (local time, month
// in any case) as the agent's seconds.
bool ParseRolloutStart(const std::string& text, int64_t& stamp);
// The install takes the release now: its bucket is below the percentage
// (RolloutPercent, 0 ... 100), and the rollout's start (0: none) has come.
bool InRollout(int bucket, int32_t percent, int64_t start, int64_t now);
