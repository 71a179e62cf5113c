/*
 * Keeps a window of five samples, each a tick and a byte count. Every RateText call shifts the
 * window left, adds the new sample and, at most every 500 ms, recomputes the cached KB/s text that
 * ProgressText appends to its done/total line.
 */
#include "support/BytesRate.h"

#include "support/Dates.h"
#include "support/Utils.h"

namespace {

uint32_t SystemTick() {
  return static_cast<uint32_t>(MillisecondCounter());
}

} // namespace

TBytesRate::TBytesRate(bool showKB, bool showMB, TTickFn tick)
    : tick_(tick ? tick : &SystemTick), showKB_(showKB), showMB_(showMB) {
  Reset();
}

TBytesRate TBytesRate::ForTotal(uint64_t total, TTickFn tick) {
  // For example, a total of 20000000 turns on both flags, and ProgressText prefers MB.
  return TBytesRate(total > 102400, total > 10485760, tick);
}

void TBytesRate::Reset() {
  for (int i = 0; i < kSamples; ++i) {
    ticks_[i] = 0;
    bytes_[i] = 0;
  }
  rate_.clear();
  lastUpdate_ = 0;
}

std::string TBytesRate::RateText(uint32_t bytes) {
  const uint32_t now = tick_();
  for (int i = 0; i + 1 < kSamples; ++i) {
    ticks_[i] = ticks_[i + 1];
    bytes_[i] = bytes_[i + 1];
  }
  ticks_[kSamples - 1] = now;
  bytes_[kSamples - 1] = bytes;
  // The oldest sample only opens the window: its bytes arrived before it.
  uint64_t sum = 0;
  for (int i = 1; i < kSamples; ++i)
    sum += bytes_[i];
  const uint32_t elapsed = now - ticks_[0];
  // ticks_[0] stays 0 until five samples have arrived, so no rate shows before then. Unsigned
  // subtraction keeps elapsed correct across a wrap at 2^32.
  if (ticks_[0] != 0 && elapsed != 0 && now - lastUpdate_ > 500) {
    lastUpdate_ = now;
    // For example, 40960 bytes over 2000 ms gives 40960 / 2 / 1024 = 20 KB/s.
    const double rate = static_cast<double>(sum) / (elapsed / 1000.0) / 1024.0;
    rate_ = FixedText(rate, 2);
  }
  return rate_;
}

std::string TBytesRate::ProgressText(int64_t total, int64_t done, uint32_t bytes) {
  std::string text;
  if (showMB_)
    text = Cat({FormatSizeMB(done), "/", FormatSizeMB(total), " MB"});
  else if (showKB_)
    text = Cat({FormatSizeKB(done), "/", FormatSizeKB(total), " KB"});
  else
    text = Cat({std::to_string(done), "/", std::to_string(total), " BytesArr"});
  const std::string rate = RateText(bytes);
  if (!rate.empty()) text += Cat({"   -   ", rate, " KB/Sec"});
  return text;
}
