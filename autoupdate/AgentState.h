// Agent state that the product's window messages set and the probe timer
// reads. One set per process, on the GUI thread only.
#pragma once
#include <cstdint>
#include <string>

struct TAgentState {
  // Ticks until the agent quits; -1 = unlimited.
  int32_t LifetimeTicks = -1;
  // Start-up delay: a tick may probe only once the counter, after its
  // increment, is above 0.
  int32_t AutoUpdateTimerCount = -3;
  bool CheckNowRequest = false;
  // 2 = a user asked for a check, 1 = that check is running, 0 = none.
  int32_t InteractiveCheck = 0;
  bool JustDownloadInfoFileRequest = false;
  // Receiver of the agent notifications (a window handle; 0 = none) and the
  // message number it asked for.
  uintptr_t ClientWindow = 0;
  uint32_t ClientMessage = 0;
  // Test mode for the current day: agent files come from the test folder.
  bool TestMode = false;
  std::string TestFolder;
};

TAgentState& AgentState();

// Agent request 31: probe on the next tick; value 2 also starts an
// interactive check.
void RequestCheckNow(int32_t value);

// Posts (wParam, lParam) with the client's message number to the client
// window; nothing while no client window or no message number is set.
// True when a notification was posted.
bool NotifyAgentClient(uintptr_t wParam, intptr_t lParam);
