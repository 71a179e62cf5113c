// A velpack package definition (INI text) through the build and back through
// the extraction: whatever the builder accepts, the stub's engine must read
// back file for file, with the launch target and agent copy it names. The
// fixture folder holds stub.exe and payload/ (Folder=payload).
#include "fuzz/fuzz_common.h"
#include "package/PackageWriter.h"
#include "package/UnPack.h"
#include "tools/velpack/BuildDef.h"
#include "unit/mem_unpack_host.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// Extraction folder of the in-memory host; each built file is looked up at this path plus a
// backslash and its name.
const std::string kFolder = "C:\\tmp\\SETUP_1";
const std::string kOut = "C:\\dl\\Setup.exe";

// Built once per process through Fix: a temporary folder whose name carries the process id, so
// parallel fuzzing processes write separate package.ini files, holding stub.exe and a payload
// folder with two files.
struct Fixture {
  fs::path dir;
  std::string stub;
  std::map<std::string, std::string> payload; // name -> bytes
  Fixture() {
    dir = fs::temp_directory_path() / ("velfuzz_def_" + std::to_string(getpid()));
    fs::create_directories(dir / "payload");
    // A 0x400-byte stub with only MZ at offset 0 and the PE signature at 0x100 set; the same bytes
    // go to disk for stubPath and stay in memory for BuildPackageDisks.
    stub.assign(0x400, '\0');
    stub[0] = 'M';
    stub[1] = 'Z';
    stub.replace(0x100, 4, std::string("PE\0\0", 4));
    std::ofstream(dir / "stub.exe", std::ios::binary) << stub;
    payload["Engine.exe"] = "MZ engine";
    payload["read me.txt"] = std::string(3000, 'r');
    for (const auto& [name, bytes] : payload)
      std::ofstream(dir / "payload" / name, std::ios::binary) << bytes;
  }
  // Errors go into ec, so the removal at process exit never throws.
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& Fix() {
  static Fixture f;
  return f;
}

// Lengths first, then per-byte ASCII case folding; the cast to unsigned char keeps tolower defined
// for bytes above 0x7F.
bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Paths in a definition reach the file system (Folder= is listed, SetupPath=
// read whole): keep the keys that name paths inside the fixture's folder.
bool LeavesFixture(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    for (char& c : line)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A line is skipped when its first slash or colon and its first .. each lie after the = or are
    // absent; otherwise any of the five keys before the = rejects the input. Example: c:folder=a
    // has : at 1 and folder at 2, both before the = at 8, so it is rejected.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (line.find_first_of("/:") > eq && line.find("..") > eq) continue;
    for (const char* key : {"folder", "file", "setuppath", "stub", "output"})
      if (line.find(key) < eq) return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (LeavesFixture(text)) return 0;
  Fixture& fx = Fix();
  const fs::path def = fx.dir / "package.ini";
  // Truncated on each run so nothing of a longer earlier definition remains.
  std::ofstream(def, std::ios::binary | std::ios::trunc) << text;

  BuildOptions options;
  options.defPath = def.string();
  options.stubPath = (fx.dir / "stub.exe").string();
  options.outPath = kOut;
  options.haveSeed = true;
  options.seed = 7;
  BuildPlan plan;
  // Only what both build steps accept is checked; a non-empty error text ends the run without a
  // finding.
  if (!MakeBuildPlan(options, plan).empty()) return 0;
  std::vector<DiskBytes> disks;
  PackageReport report;
  if (!BuildPackageDisks(fx.stub, plan.input, disks, &report).empty()) return 0;

  // The relaunch flag changes the disk names, so the same flag keys the host's disks and
  // disk1Path.
  const bool relaunch = (plan.input.flags & kFlagSpannedCdRelaunch) != 0;
  memhost::MemUnPackHost host(kFolder);
  for (const DiskBytes& d : disks)
    host.disks[DiskPath(kOut, d.number, relaunch)] = d.data;
  UnPackInput in;
  in.disk1Path = DiskPath(kOut, 1, relaunch);
  in.targetFolder = kFolder;
  if (plan.input.makeAgentCopy) in.agentCopyName = plan.input.address[kAgentProgram];
  const UnPackResult r = RunUnPack(in, host);

  FUZZ_CHECK(r.checksumPassed);
  FUZZ_CHECK(host.outside.empty());
  std::string launch;
  for (size_t i = 0; i < plan.input.files.size(); ++i) {
    const PackFile& f = plan.input.files[i];
    // plan.inputFiles runs parallel to plan.input.files; the source bytes read back from disk are
    // what the extraction must reproduce.
    std::ifstream file(plan.inputFiles[i], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const auto it = host.files.find(kFolder + "\\" + f.name);
    FUZZ_CHECK(it != host.files.end());
    FUZZ_CHECK(it->second == bytes);
    // The last launch file wins, as name*args; with none, launch stays empty and so must the
    // target.
    if (f.launch) launch = f.name + "*" + f.launchArgs;
  }
  FUZZ_CHECK(r.launchTarget == launch);
  const std::string& agent = plan.input.address[kAgentProgram];
  // One copy is expected only when the flag is set and the agent name is not empty.
  const bool copy = plan.input.makeAgentCopy && !agent.empty();
  FUZZ_CHECK(host.copies.size() == (copy ? 1u : 0u));
  if (copy) FUZZ_CHECK(SameNoCase(host.copies[0], kFolder + "\\" + agent));
  return 0;
}
