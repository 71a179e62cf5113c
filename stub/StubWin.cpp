#include "stub/StubWin.h"

#include "support/AgentLog.h"

void RunStubMainWindow() {
  // The window, its timer and the setup work are not built yet: the role
  // ends here for now.
  WriteAgentLog("RunStubMainWindow: nothing to run");
}
