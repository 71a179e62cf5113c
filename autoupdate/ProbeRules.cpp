#include "autoupdate/ProbeRules.h"

#include "autoupdate/AgentState.h"
#include "autoupdate/ProbeSchedule.h"
#include "support/Utils.h"

#include <algorithm>

int64_t NextProbeAt(const TShotInput& in) {
  if (in.testMode) return in.probeLast + kTestModeInterval;
  const int64_t interval =
      JitteredInterval(in.probeInterval, in.spreadWidth, in.installNumber, in.probeLast);
  return std::max({in.probeLast + interval, in.spreadUntil, in.serverNotBefore});
}

int ShotTimeStatusOf(const TShotInput& in) {
  int status = 0;
  if (in.automaticProbing || in.checkNow) {
    if (in.now >= NextProbeAt(in)) status = 1;
    if (in.probeInterval == 0 && status == 1) status = 2;
    if (in.probeInterval == -1) status = 0;
    if (in.checkNow) status = 1;
  }
  return status;
}

TTickStep AdvanceTickCounters(TAgentState& s) {
  TTickStep step;
  if (s.InteractiveCheck == 2) s.InteractiveCheck = 1;
  if (s.InteractiveCheck == 1) s.AutoUpdateTimerCount = 0;
  if (s.LifetimeTicks == 0) step.quit = true;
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
