#include "autoupdate/AgentState.h"

#include "autoupdate/AgentHost.h"
#include "support/Utils.h"

void RequestCheckNow(TAgentState& s, int32_t value) {
  s.CheckNowRequest = true;
  if (s.AutoUpdateTimerCount < 1) s.AutoUpdateTimerCount = 1;
  if (value == kUserCheckValue) s.InteractiveCheck = ucRequested;
}

void IAgentHost::Log(std::initializer_list<std::string_view> parts) {
  Log(Cat(parts));
}

void IAgentHost::Trace(std::initializer_list<std::string_view> parts) {
  Trace(Cat(parts));
}
