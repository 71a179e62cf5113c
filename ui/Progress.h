// Long transfers: the progress reporter that forwards start and step events
// to a sink. The only sink is the one that drives the two bars of the stub's
// main window: the main bar moves one step per block, the activity bar
// cycles as a heartbeat.
#pragma once
#include "support/BytesRate.h"
#include "support/ProgressListener.h"

#include <cstdint>
#include <string>

// Sink events.
constexpr int kProgStart = 0; // start or reset: range maximum, position, step size
constexpr int kProgStep = 1;  // one step, with a status text

using TProgSink = void (*)(int kind, uint64_t max, uint64_t pos, uint64_t step,
                           const std::string& text);

// Progress reporter. Around every event the thread's window messages are
// dispatched, so windows stay painted and a close request gets through
// while a transfer loop runs.
class TProgBar : public IProgressListener {
public:
  explicit TProgBar(TProgSink sink) : sink_(sink) {}
  void Start(uint64_t max, uint64_t pos) override;
  void Step(const std::string& text) override;
  // The name of the file being transferred; the bar sink does not show it.
  void Caption(const std::string& text) override;
  void Pump() override;
  void Flush() override;

private:
  TProgSink sink_;
};

// The process-wide reporter with the main-window sink, created on first use
// and kept until the process ends.
TProgBar& ProgressReporter();

// What the two bars of the main window show.
class TMainBars {
public:
  void Event(int kind, uint64_t max, uint64_t pos, uint64_t step);

  uint64_t Max() const { return max_; }
  uint64_t Pos() const { return pos_; }
  int Activity() const { return activityShown_; }
  // The bar control takes a signed 32-bit range: bigger ranges are scaled
  // down, so a transfer of any size fills the bar exactly once.
  int32_t ControlMax() const;
  int32_t ControlPos() const;

private:
  int Shift() const;

  uint64_t max_ = 0;
  uint64_t pos_ = 0;
  uint64_t step_ = 1;
  int activity_ = 0;
  int activityShown_ = 0;
};

// The main-window sink; also called directly to reset the bars.
void MainWinProgress(int kind, uint64_t max, uint64_t pos, uint64_t step, const std::string& text);
const TMainBars& MainBars();
// The main window hands over its bar controls (window handles; nullptr when
// it goes away).
void AttachMainBars(void* mainBar, void* activityBar);

// Platform parts. Steps reach the bar controls at most every few ms; a
// flush hands them the latest positions now.
void ShowMainBars(const TMainBars& bars, int kind);
void FlushMainBars();
void PumpProgressMessages();
