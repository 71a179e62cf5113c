// The update itself and the agent's restart after it.
#pragma once
#include "autoupdate/AgentHost.h"

#include <string>

// The update: ask, download, stop the product, run the setup, report,
// restart the product. True when the setup reported success.
bool PerformAutoUpdate(TAgent& a);
// A health check after an update, on each tick: nothing while none is under
// way (false); else the verdict once it is in, and what follows from it
// (keep the new version's setup, or roll back). True while a check is
// under way or ended in this tick: no probe then.
bool HealthCheckTick(TAgent& a);
// The agent replaces itself with its installed program (after an update).
void ReStartAutoUpdateExe(TAgent& a);
