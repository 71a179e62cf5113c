// One probe of the update server: the INFO download and the decision that
// follows it.
#pragma once
#include "autoupdate/AgentHost.h"
#include "autoupdate/AgentProtocol.h"

#include <string>

// One probe: INFO download, the decision, then the update or inform cycle,
// and the report of a user's check.
void Probe(TAgent& a);
// A plain INFO download (arJustDownloadInfo): no decision, no time stamp.
bool JustDownloadInfoFile(TAgent& a);
// The decision after an INFO download, with the size query it may need.
TDecisionCode DecideUpdate(TAgent& a, bool infoDownloaded);
