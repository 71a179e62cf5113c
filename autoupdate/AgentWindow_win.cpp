/*
 * Routes the main window's timer ticks and agent messages to one process-wide agent state and its
 * Windows host. Registration stores the client's window and message number, then answers with the
 * agent window and the request message. Requests change the state that later ticks read, and a
 * shut-down sets the remaining lifetime.
 */
#include "autoupdate/AgentWindow.h"
#include "support/ConstInit.h"

#include "autoupdate/ProbeTimer.h"
#include "autoupdate/Probe.h"
#include "autoupdate/AgentHost_win.h"
#include "support/DownloadAbort.h"
#include "package/ProcessContext.h"
#include "support/AgentLog.h"
#include "ui/StubWin.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// The one agent of this process and its window.
struct TAgentWindow {
  TAgentState state;
  TWinAgentHost host{state};
};
VEL_CONSTINIT TAgentWindow g_agent;

} // namespace

void StartAgentRole() {
  ApplyTransientSwitch(g_agent.state.Overrides);
  WriteAgentLog("CheckTestMode");
  CheckTestMode(g_agent.host, g_agent.state, true);
}

void PrepareAgentWindow() {
  // A missing switch gives -1 and keeps the default delay. A value is clamped to INT_MAX and
  // negated, so /SleepX=5 sets -5, and the sixth tick is the first that may probe, because its
  // increment brings the counter to 1.
  const long long sleep = ParamInt("/SleepX=", -1);
  if (sleep >= 0)
    g_agent.state.AutoUpdateTimerCount = static_cast<int32_t>(-std::min<long long>(sleep, INT_MAX));
}

void AgentTimerTick(HWND) {
  AutoUpdateTimerTick(g_agent.host, g_agent.state);
}

void AgentShutDown(WPARAM lifetime) {
  g_agent.state.LifetimeTicks = static_cast<int32_t>(lifetime);
  // A transfer under way ends now, not at its limit.
  if (g_agent.state.TickRunning) SetDownloadAbort(true);
}

void RegisterAgentClient(HWND wnd, WPARAM client, LPARAM message) {
  g_agent.state.ClientWindow = static_cast<uintptr_t>(client);
  g_agent.state.ClientMessage = static_cast<uint32_t>(message);
  g_agent.host.Notify(anAgentWindow, reinterpret_cast<intptr_t>(wnd));
  g_agent.host.Notify(anRequestMessage, wm_AgentMsg);
}

LRESULT AgentRequest(WPARAM wp, LPARAM lp) {
  const auto code = static_cast<TAgentRequest>(wp);
  const auto value = static_cast<int32_t>(lp);
  TAgentState& s = g_agent.state;
  switch (code) {
  case arLifetime:
    s.LifetimeTicks = value;
    return 0;
  case arCheckNow:
    RequestCheckNow(s, value);
    return 0;
  case arJustDownloadInfo:
    s.JustDownloadInfoFileRequest = true;
    return 0;
  default:
    // Every other code is a settings request, and its result is the reply.
    return AgentSettingsRequest(s, code, value);
  }
}

void AgentWindowEnded() {
  g_agent.host.Notify(anLoopEnded, 0);
}

const TAgentState& AgentWindowState() {
  return g_agent.state;
}

void ResetAgentWindowForTest() {
  g_agent.state = TAgentState{};
}
