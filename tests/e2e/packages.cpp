/*
 * Builds the packages for end-to-end tests: ReadAll loads a file's bytes, BaseInput gives a
 * package with one language, one address list and one launch target, and MakePackage has
 * BuildPackageDisks append it to the real stub, then writes each resulting disk. Failures are
 * recorded as gtest expectations, so the test goes on.
 */
#include "e2e/packages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace e2e {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A missing or unreadable file yields an empty string.
  ss << in.rdbuf();
  return ss.str();
}

PackageInput BaseInput() {
  PackageInput input;
  input.languages.push_back({"English", {{"Charset", "0"}, {"s0", "Demo Setup"}}});
  input.address = {"http://127.0.0.1/upd/", "Info.txt", "Agent.exe",
                   "abcdefghijklmnopqrstuvwxyzabcdefghij", "0"};
  PackFile f;
  f.name = "Engine.exe";
  f.launch = true;
  f.launchArgs = "/S";
  f.content = std::make_shared<MemReadFile>(std::string("engine bytes"));
  input.files.push_back(f);
  input.seed = 7;
  return input;
}

// Writes the stub with the package as dir\name, and its further disk files
// (name.001 for the relaunch layout, name.002, ...) beside it.
std::string MakePackage(const TempDir& dir, const std::string& name, const PackageInput& input) {
  std::vector<DiskBytes> disks;
  std::string err = BuildPackageDisks(ReadAll(StubPath()), input, disks);
  EXPECT_EQ(err, "");
  const std::string path = dir / name;
  // The relaunch flag picks the disk file naming that DiskPath uses.
  const bool relaunch = (input.flags & kFlagSpannedCdRelaunch) != 0;
  for (const DiskBytes& d : disks)
    EXPECT_TRUE(WriteFileText(DiskPath(path, d.number, relaunch), d.data));
  return path;
}

} // namespace e2e
