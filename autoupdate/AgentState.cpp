#include "autoupdate/AgentState.h"

TAgentState& AgentState() {
  static TAgentState state;
  return state;
}

void RequestCheckNow(int32_t value) {
  TAgentState& s = AgentState();
  s.CheckNowRequest = true;
  if (s.AutoUpdateTimerCount < 1) s.AutoUpdateTimerCount = 1;
  if (value == 2) s.InteractiveCheck = 2;
}
