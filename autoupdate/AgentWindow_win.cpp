#include "autoupdate/AgentWindow.h"

#include "autoupdate/AgentState.h"
#include "autoupdate/StubAU.h"
#include "autoupdate/StubGlob.h"
#include "package/ProcessContext.h"
#include "ui/StubWin.h"

#include <algorithm>
#include <climits>
#include <cstdint>

void PrepareAgentWindow() {
  const long long sleep = ParamInt("/SleepX=", -1);
  if (sleep >= 0)
    AgentState().AutoUpdateTimerCount = static_cast<int32_t>(-std::min<long long>(sleep, INT_MAX));
}

void AgentTimerTick(HWND) {
  AutoUpdateTimerTick();
}

void AgentShutDown(WPARAM lifetime) {
  AgentState().LifetimeTicks = static_cast<int32_t>(lifetime);
}

void RegisterAgentClient(HWND wnd, WPARAM client, LPARAM message) {
  TAgentState& s = AgentState();
  s.ClientWindow = static_cast<uintptr_t>(client);
  s.ClientMessage = static_cast<uint32_t>(message);
  NotifyAgentClient(50, reinterpret_cast<intptr_t>(wnd));
  NotifyAgentClient(51, wm_AgentMsg);
}

LRESULT AgentRequest(WPARAM wp, LPARAM lp) {
  const auto code = static_cast<uint32_t>(wp);
  const auto value = static_cast<int32_t>(lp);
  switch (code) {
  case 30:
    AgentState().LifetimeTicks = value;
    return 0;
  case 31:
    RequestCheckNow(value);
    return 0;
  case 32:
    AgentState().JustDownloadInfoFileRequest = true;
    return 0;
  default:
    return AgentSettingsRequest(code, value);
  }
}

void AgentWindowEnded() {
  NotifyAgentClient(43, 0);
}
