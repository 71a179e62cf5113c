// The agent's rules of time: whether a probe is due, the tick's counters,
// and how the product is shut down. The work itself is in ProbeTimer.h,
// Probe.h and UpdateCycle.h.
#pragma once
#include "autoupdate/AgentProtocol.h"

#include <cstdint>
#include <string>

struct TAgentState;

// --- Portable rules ------------------------------------------------------

// The probe interval in test mode.
constexpr int64_t kTestModeInterval = 5;

// Whether a probe is due, and whether it is the last automatic one (an
// interval of 0 probes once).
struct TShotInput {
  bool automaticProbing = true;
  bool checkNow = false;
  int64_t probeInterval = 0; // as stored
  int64_t probeLast = 0;
  int64_t now = 0;
  bool testMode = false;
  // Outside test mode: the spread's width, the first probe's earliest time
  // (0: none), the install's number (for the interval's random part), and
  // a busy server's earliest time.
  int64_t spreadWidth = 0;
  int64_t spreadUntil = 0;
  uint64_t installNumber = 0;
  int64_t serverNotBefore = 0;
};
TShotStatus ShotTimeStatusOf(const TShotInput& in);
// The same with NextProbeAt(in) already known.
TShotStatus ShotTimeStatusAt(const TShotInput& in, int64_t dueAt);
// The earliest time an automatic probe is due (ignoring a check-now
// request and the -1 interval): ShotTimeStatusOf probes from then on.
int64_t NextProbeAt(const TShotInput& in);
// Decided once per process, at its first tick that may probe (in.now, with
// dueAt = NextProbeAt(in) and no first delay yet): the first automatic
// probe's earliest time (0: no wait), from a number drawn then.
// in.spreadWidth is the `.original` setting.
int64_t SpreadUntilOf(const TShotInput& in, int64_t dueAt, uint64_t drawn);

// The counters of one tick, before any probe: a user's check moves from
// requested to running and sets the start-up counter to 0; the
// lifetime counter counts down (quit when it is found at 0); the start-up
// counter counts up.
struct TTickStep {
  bool quit = false;     // post the quit message after this tick
  bool mayProbe = false; // the start-up counter is above 0
};
TTickStep AdvanceTickCounters(TAgentState& state);

// The shut-down methods of the product.
enum class TShutDown { AskUser, Close, Quit, Terminate, DontShutDown, Wait };
TShutDown ShutDownMethodOf(const std::string& method);
