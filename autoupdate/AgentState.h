// Everything the agent remembers between ticks: one object, owned by the
// agent's window and handed to whatever reads or changes it. Only the
// window's thread touches it.
#pragma once
#include "autoupdate/AgentProtocol.h"
#include "autoupdate/AgentSettings.h"

#include <cstdint>
#include <string>

struct TAgentState {
  // Ticks until the agent quits; -1 = unlimited.
  int32_t LifetimeTicks = -1;
  // Start-up delay: a tick may probe only once the counter, after its
  // increment, is above 0.
  int32_t AutoUpdateTimerCount = -3;
  bool CheckNowRequest = false;
  TUserCheck InteractiveCheck = ucNone;
  bool JustDownloadInfoFileRequest = false;
  // Receiver of the agent notifications (a window handle; 0 = none) and the
  // message number it asked for.
  uintptr_t ClientWindow = 0;
  uint32_t ClientMessage = 0;
  // Test mode for the current day: agent files come from the test folder.
  bool TestMode = false;
  std::string TestFolder;
  // When the registry was last asked for the test mode (ms since start);
  // none yet at first.
  uint32_t LastTestModeCall = 0;
  bool TestModeRead = false;
  // A tick is running (boxes and waits inside it pump further ticks).
  bool TickRunning = false;
  // Off once a one-time probe (interval 0) ran.
  bool AutomaticProbing = true;
  // No automatic probe of this process before this time (the spread's
  // first delay); -1 until the first tick that may probe decides it.
  int64_t SpreadUntil = -1;
  // With the settings as last read, no automatic probe is due before this.
  int64_t QuietUntil = 0;
  TActivity Activity = acIdle;
  TOverrides Overrides = UnsetOverrides();

  bool UserCheck() const { return InteractiveCheck == ucRunning; }
};

// Agent request arCheckNow: probe on the next tick; cnUserCheck also starts
// a user's check.
void RequestCheckNow(TAgentState& state, int32_t value);
