// The agent's clock: test mode, the state loaded for a probe, and the
// window's timer tick that starts probes. Portable; the Windows build runs it
// over the real host.
#pragma once
#include "autoupdate/AgentHost.h"

#include <string>

// Test mode from the registry, read again when forced or after 30 s
// without a call.
bool CheckTestMode(IAgentHost& host, TAgentState& state, bool force);
// The `.original` file as it is now, and the switches without an INFO file.
TAgent LoadAgent(IAgentHost& host, TAgentState& state);
// The timer tick of the agent's window.
void AutoUpdateTimerTick(IAgentHost& host, TAgentState& state);
