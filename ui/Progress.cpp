#include "ui/Progress.h"

#include "support/Dates.h"
#include "support/Utils.h"

#include <cstdio>
#include <memory>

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
  if (ticks_[0] != 0 && elapsed != 0 && now - lastUpdate_ > 500) {
    lastUpdate_ = now;
    const double rate = static_cast<double>(sum) / (elapsed / 1000.0) / 1024.0;
    rate_ = FixedText(rate, 2);
  }
  return rate_;
}

std::string TBytesRate::ProgressText(int64_t total, int64_t done, uint32_t bytes) {
  std::string text;
  if (showMB_)
    text = FormatSizeMB(done) + "/" + FormatSizeMB(total) + " MB";
  else if (showKB_)
    text = FormatSizeKB(done) + "/" + FormatSizeKB(total) + " KB";
  else
    text = std::to_string(done) + "/" + std::to_string(total) + " BytesArr";
  const std::string rate = RateText(bytes);
  if (!rate.empty()) text += "   -   " + rate + " KB/Sec";
  return text;
}

void TProgBar::Start(uint64_t max, uint64_t pos) {
  PumpProgressMessages();
  if (sink_) sink_(kProgStart, max, pos, 1, "");
  PumpProgressMessages();
}

void TProgBar::Step(const std::string& text) {
  PumpProgressMessages();
  if (sink_) sink_(kProgStep, 0, 0, 0, text);
  PumpProgressMessages();
}

void TProgBar::Caption(const std::string&) {
  PumpProgressMessages();
}

TProgBar& ProgressReporter() {
  static TProgBar reporter(&MainWinProgress);
  return reporter;
}

void TMainBars::Event(int kind, uint64_t max, uint64_t pos, uint64_t step) {
  if (kind == kProgStart) {
    max_ = max;
    pos_ = pos;
    step_ = step;
    // The heartbeat keeps counting across transfers; only the bar restarts.
    activityShown_ = 0;
  } else if (kind == kProgStep) {
    pos_ += step_;
    if (++activity_ > 5) activity_ = 0;
    activityShown_ = activity_;
  }
}

int TMainBars::Shift() const {
  int shift = 0;
  while ((max_ >> shift) > 0x7FFFFFFFu)
    ++shift;
  return shift;
}

int32_t TMainBars::ControlMax() const {
  return static_cast<int32_t>(max_ >> Shift());
}

int32_t TMainBars::ControlPos() const {
  // A step past the end stays at the end instead of wrapping the bar.
  const uint64_t pos = pos_ < max_ ? pos_ : max_;
  return static_cast<int32_t>(pos >> Shift());
}

namespace {
TMainBars g_bars;
} // namespace

void MainWinProgress(int kind, uint64_t max, uint64_t pos, uint64_t step, const std::string&) {
  if (kind != kProgStart && kind != kProgStep) return;
  g_bars.Event(kind, max, pos, step);
  ShowMainBars(g_bars, kind);
}

const TMainBars& MainBars() {
  return g_bars;
}
