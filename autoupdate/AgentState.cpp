/*
 * Sets the check-now request and ends any start-up delay, so the next tick may probe.
 */
#include "autoupdate/AgentState.h"

void RequestCheckNow(TAgentState& s, int32_t value) {
  s.CheckNowRequest = true;
  if (s.AutoUpdateTimerCount < 1) s.AutoUpdateTimerCount = 1;
  if (value == cnUserCheck) s.InteractiveCheck = ucRequested;
}
