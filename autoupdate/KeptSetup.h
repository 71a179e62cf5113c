// The setup of the installed version: the UPDATE file the agent ran last,
// checked and signed then, kept in the agent's own folder so that the agent
// can go back to it and a delta can be applied against it. One is kept at
// most (plus the new one while an update is under way).
#pragma once
#include "autoupdate/AgentHost.h"

#include <cstdint>
#include <string>

struct TKeptSetup {
  std::string path; // empty: none kept, or its file is gone
  int32_t version = 0;
  std::string signature; // as the INFO file gave it: the file is checked again before it runs
  bool Present() const { return !path.empty(); }
};

// The kept setup as the agent's state names it, when its file is there.
// Its version may differ from the installed one (while a new version is
// checked, or after a version was installed by hand).
TKeptSetup KeptSetup(IAgentHost& host, const TOriginalSettings& original);
// The kept setup only when it installs the version installed now: the one
// a delta is applied against.
TKeptSetup InstalledSetup(IAgentHost& host, const TOriginalSettings& original);

// The kept setup's bytes are as they were when it was kept: its signature
// for its version, or the digest a first install wrote ("sha256:<hex>").
// False with the reason in why.
bool KeptSetupIntact(IAgentHost& host, const TKeptSetup& kept, std::string& why);

// The setup at path becomes the kept one, for version: it is moved to the
// kept name in the agent's folder and the one kept before goes. False when
// it could not be moved (then the one kept before stays, and the log says
// why).
bool KeepSetup(IAgentHost& host, const std::string& path, int32_t version,
               const std::string& signature);
