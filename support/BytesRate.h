// A rate meter for long transfers: turns a running byte count into a status
// text.
#pragma once
#include <cstdint>
#include <string>

// Milliseconds of a clock that only moves forward (wrapping at 2^32).
using TTickFn = uint32_t (*)();

class TBytesRate {
public:
  // tick = nullptr: the system's millisecond counter.
  TBytesRate(bool showKB, bool showMB, TTickFn tick = nullptr);
  // The meter of a transfer of total bytes: KB above 102400 bytes, MB above
  // 10485760 (MB wins).
  static TBytesRate ForTotal(uint64_t total, TTickFn tick = nullptr);

  void Reset();
  // Takes one sample (bytes received since the previous call) and returns
  // the rate in KB/s over the last four intervals, "12.50"; empty during the
  // first four samples. The text changes at most twice a second.
  std::string RateText(uint32_t bytes);
  // "done/total" in bytes, KB or MB, followed by the rate once there is one.
  std::string ProgressText(int64_t total, int64_t done, uint32_t bytes);

private:
  static constexpr int kSamples = 5;
  TTickFn tick_;
  bool showKB_;
  bool showMB_;
  uint32_t ticks_[kSamples];
  uint32_t bytes_[kSamples];
  std::string rate_;
  uint32_t lastUpdate_;
};
