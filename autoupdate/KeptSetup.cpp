#include "autoupdate/KeptSetup.h"

#include "package/RecordReader.h"
#include "support/Files.h"
#include "support/Sha256.h"

namespace {

// "I_" before the setup's own name: the next update's file, which may
// have the same name, does not replace it.
constexpr const char* kKeptPrefix = "I_";

} // namespace

TKeptSetup KeptSetup(IAgentHost& host, const TOriginalSettings& o) {
  TKeptSetup kept;
  // Only a plain name in the agent's own folder (or the install folder):
  // the state file is the user's and must not point the agent at any file
  // elsewhere.
  if (!IsPlainFileName(o.keptSetup)) return kept;
  std::string path = host.AgentFolder() + o.keptSetup;
  // One left by a first install for the machine stays in the install folder.
  if (!host.FileExists(path)) path = host.InstallFolder() + o.keptSetup;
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

bool KeptSetupIntact(IAgentHost& host, const TKeptSetup& kept, std::string& why) {
  const std::string& s = kept.signature;
  if (s.rfind(kSha256Prefix, 0) != 0) return host.SignatureValid(kept.path, kept.version, s, why);
  if (SameSha256Hex(host.FileSha256(kept.path), s.substr(sizeof kSha256Prefix - 1))) return true;
  why = "the digest does not match the file";
  return false;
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
