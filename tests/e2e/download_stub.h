// Download-first setups for the end-to-end tests: the full setup file (the
// fake engine with a download token) and a stub that downloads it.
#pragma once
#include "e2e/packages.h"
#include "e2e/stubrun.h"

#include <string>

namespace e2e {

inline constexpr const char* kToken = "qwertyuiopasdfghjklzxcvbnmqwertyuiop";
inline constexpr const char* kOtherToken = "mnbvcxzlkjhgfdsapoiuytrewqmnbvcxzlkj";
// The full setup file: the fake engine with the given download token.
inline std::string SetupFileBytes(const e2e::TempDir& dir, const std::string& token) {
  PackageInput input = EngineInput();
  input.hasDownloadBlock = true;
  input.download[kDownloadToken] = token;
  return ReadAll(MakePackage(dir, "full-" + token.substr(0, 4) + ".exe", input));
}

struct StubOptions {
  std::string source{};
  bool always = false;
  bool confirm = false;
  std::string sha256{};
  std::string size = "52428800";
  bool agentCopy = false;
  std::string setupFile = "Setup.exe";
};

// A download stub named Setup-dl.exe in dir.
inline std::string MakeDownloadStub(const e2e::TempDir& dir, const StubOptions& o) {
  PackageInput input = BaseInput();
  input.files.clear();
  input.downloadMode = 1;
  input.confirmDownload = o.confirm ? 1 : 0;
  input.makeAgentCopy = o.agentCopy ? 1 : 0;
  input.hasDownloadBlock = true;
  input.download[kDownloadSource] = o.source;
  input.download[kSetupFile] = o.setupFile;
  input.download[kAlwaysDownload] = o.always ? "1" : "0";
  input.download[kDownloadToken] = kToken;
  input.download[kSetupSize] = o.size;
  input.download[kSetupSha256] = o.sha256;
  return MakePackage(dir, "Setup-dl.exe", input);
}

} // namespace e2e
