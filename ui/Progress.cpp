/*
 * TProgBar pumps messages around each event and passes start and step events to its sink. The
 * process-wide reporter uses MainWinProgress as that sink, which updates the one file-local
 * TMainBars and hands it to ShowMainBars for the platform code to draw.
 */
#include "ui/Progress.h"

#include <memory>

void TProgBar::Start(uint64_t max, uint64_t pos) {
  PumpProgressMessages();
  // Start always passes a step of 1, so each later step advances the position by one.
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

void TProgBar::Pump() {
  PumpProgressMessages();
}

void TProgBar::Flush() {
  FlushMainBars();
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
    // The heartbeat runs 0 to 5 and back to 0.
    if (++activity_ > 5) activity_ = 0;
    activityShown_ = activity_;
  }
}

int TMainBars::Shift() const {
  int shift = 0;
  // For a max of 0x100000000, one shift gives 0x80000000, which is still too big, and two give
  // 0x40000000, so the shift is 2. The position is shifted by the same amount.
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
  // Other kinds leave the bars untouched.
  if (kind != kProgStart && kind != kProgStep) return;
  g_bars.Event(kind, max, pos, step);
  ShowMainBars(g_bars, kind);
}

const TMainBars& MainBars() {
  return g_bars;
}
