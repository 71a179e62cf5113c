// The update itself and the agent's restart after it.
#pragma once
#include "autoupdate/AgentHost.h"

#include <string>

// The update: ask, download, stop the product, run the setup, report,
// restart the product. True when the setup reported success.
bool PerformAutoUpdate(TAgent& a);
// The agent replaces itself with its installed program (after an update).
void ReStartAutoUpdateExe(TAgent& a);
