// The inform cycle: the INFORM file fetched and shown.
#pragma once
#include "autoupdate/AgentHost.h"

#include <string>

// The INFORM file shown; true once the user was shown it.
bool PerformAutoInform(TAgent& a);
