#include "autoupdate/KeptSetup.h"

#include "package/RecordReader.h"
#include "support/Files.h"

namespace {

// "I_" before the setup's own name: the next update's file, which may
// have the same name, does not replace it.
constexpr const char* kKeptPrefix = "I_";

} // namespace

TKeptSetup KeptSetup(IAgentHost& host, const TOriginalSettings& o) {
  TKeptSetup kept;
  // Only a plain name in the agent's own folder: the state file is the
  // user's and must not point the agent at any file elsewhere.
  if (!IsPlainFileName(o.keptSetup)) return kept;
  const std::string path = host.AgentFolder() + o.keptSetup;
  if (!host.FileExists(path)) return kept;
  kept.path = path;
  kept.version = o.keptSetupVersion;
  kept.signature = o.keptSetupSignature;
  return kept;
}

TKeptSetup InstalledSetup(IAgentHost& host, const TOriginalSettings& o) {
  TKeptSetup kept = KeptSetup(host, o);
  return kept.version == o.versionOriginal ? kept : TKeptSetup{};
}

bool KeepSetup(IAgentHost& host, const std::string& path, int32_t version,
               const std::string& signature) {
  const TKeptSetup before = KeptSetup(host, host.LoadOriginal());
  const std::string name = kKeptPrefix + ExtractFileName(path);
  const std::string target = host.AgentFolder() + name;
  std::string why;
  if (!host.RenameFile(path, target, why)) {
    // The one kept before stays as it was.
    host.Log({"Setup not kept: ", why});
    host.RemoveFile(path);
    return false;
  }
  if (before.Present() && before.path != target) host.RemoveFile(before.path);
  host.WriteOriginal("KeptSetup", name);
  host.WriteOriginal("KeptSetupVersion", std::to_string(version));
  host.WriteOriginal("KeptSetupSignature", signature);
  return true;
}
