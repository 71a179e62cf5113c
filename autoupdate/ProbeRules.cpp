/*
 * Pure verdicts over a TShotInput and the tick state: NextProbeAt finds the due time,
 * ShotTimeStatusAt compares it with now, and ShotTimeStatusOf chains the two.
 */
#include "autoupdate/ProbeRules.h"

#include "autoupdate/AgentState.h"
#include "autoupdate/ProbeSchedule.h"
#include "support/Utils.h"

#include <algorithm>

int64_t NextProbeAt(const TShotInput& in) {
  // Test mode skips the jitter, the first-probe spread and a server's Retry-After alike.
  if (in.testMode) return in.probeLast + kTestModeInterval;
  const int64_t interval =
      JitteredInterval(in.probeInterval, in.spreadWidth, in.installNumber, in.probeLast);
  // The latest of three times wins: probeLast 1000 with a jittered 3400 gives 4400, but a
  // serverNotBefore of 5000 moves it to 5000.
  return std::max({in.probeLast + interval, in.spreadUntil, in.serverNotBefore});
}

int64_t SpreadUntilOf(const TShotInput& in, int64_t dueAt, uint64_t drawn) {
  if (in.testMode) return 0;
  const bool due = in.probeInterval >= 0 && in.now >= dueAt;
  const int64_t delay =
      FirstProbeDelay(drawn, FirstProbeWidth(in.spreadWidth, in.probeInterval, in.probeLast, due));
  return delay > 0 ? in.now + delay : 0;
}

TShotStatus ShotTimeStatusOf(const TShotInput& in) {
  return ShotTimeStatusAt(in, NextProbeAt(in));
}

TShotStatus ShotTimeStatusAt(const TShotInput& in, int64_t dueAt) {
  TShotStatus status = shNone;
  if (in.automaticProbing || in.checkNow) {
    if (in.now >= dueAt) status = shProbe;
    // Order matters: an interval of 0 marks a due probe as the last, -1 cancels it, and a
    // check-now request overrides both.
    if (in.probeInterval == 0 && status == shProbe) status = shLastProbe;
    if (in.probeInterval == -1) status = shNone;
    if (in.checkNow) status = shProbe;
  }
  return status;
}

TTickStep AdvanceTickCounters(TAgentState& s) {
  TTickStep step;
  if (s.InteractiveCheck == ucRequested) s.InteractiveCheck = ucRunning;
  // Reset to 0 here, the increment below makes it 1, so a running user check may probe on this
  // same tick.
  if (s.InteractiveCheck == ucRunning) s.AutoUpdateTimerCount = 0;
  if (s.LifetimeTicks == 0) step.quit = true;
  // A lifetime of -1 never counts down; found at 0 it quits once and becomes -1.
  if (s.LifetimeTicks >= 0) --s.LifetimeTicks;
  ++s.AutoUpdateTimerCount;
  step.mayProbe = s.AutoUpdateTimerCount > 0;
  return step;
}

TShutDown ShutDownMethodOf(const std::string& method) {
  if (method == "Issue a Message Box") return TShutDown::AskUser;
  if (method == "Using WM_CLOSE") return TShutDown::Close;
  if (method == "Using WM_QUIT") return TShutDown::Quit;
  if (method == "Using Terminate Process") return TShutDown::Terminate;
  if (method == "Don't Shut Down") return TShutDown::DontShutDown;
  return TShutDown::Wait;
}
