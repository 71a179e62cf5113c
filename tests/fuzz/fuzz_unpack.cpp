// The extraction of a package (up to three disk files) into an in-memory
// folder. Any write or launch target outside the folder, or more bytes than
// the package's own exact total, is a finding. The first byte chooses whether
// writes fail now and then, to reach the save-error paths.
#include "fuzz/fuzz_common.h"
#include "package/RecordReader.h"
#include "package/PackageInfo.h"
#include "package/UnPack.h"
#include "unit/mem_unpack_host.h"

#include <algorithm>
#include <string_view>

namespace {
const std::string kFolder = "C:\\tmp\\SETUP_1";
const std::string kDisk1 = "C:\\dl\\setup.exe";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  // Disk files cut at "\0\0" would break records; a rarer mark splits them.
  std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> disks;
  constexpr std::string_view mark = "#VDISK#";
  for (size_t at; disks.size() < 2 && (at = all.find(mark)) != std::string_view::npos;) {
    disks.push_back(all.substr(0, at));
    all.remove_prefix(at + mark.size());
  }
  disks.push_back(all);

  memhost::MemUnPackHost host(kFolder);
  host.failSeed = (mode & 1) ? 0x9E3779B9u ^ mode : 0;
  host.okAnswers = (mode >> 1) & 3;
  for (size_t i = 0; i < disks.size(); ++i)
    host.disks[i == 0 ? kDisk1 : DiskFilePath(kDisk1, static_cast<int>(i + 1))] = disks[i];

  MemViewFile disk1(host.disks[kDisk1]);
  const TPackageInfo info(disk1);
  UnPackInput in;
  in.disk1Path = kDisk1;
  in.targetFolder = kFolder;
  // As the stub does: the package names its own agent copy.
  in.agentCopyName = info.AgentProgramName();
  in.diskPrompt = "disk <DISK_NUM>";
  const UnPackResult r = RunUnPack(in, host);

  FUZZ_CHECK(host.outside.empty());
  if (!r.launchTarget.empty()) {
    const std::string name = r.launchTarget.substr(0, r.launchTarget.find('*'));
    FUZZ_CHECK(IsPlainFileName(name));
  }
  if (disks.size() == 1) {
    const TPackTrailer t = ReadTrailer(disk1);
    int64_t written = 0;
    for (const auto& [path, bytes] : host.files)
      if (std::find(host.copies.begin(), host.copies.end(), path) == host.copies.end())
        written += static_cast<int64_t>(bytes.size());
    FUZZ_CHECK(t.SpaceTable[kSpaceExactTotal] == kSpaceUnknown ||
               written <= SpaceTableBytes(t, kSpaceExactTotal));
  }
  return 0;
}
