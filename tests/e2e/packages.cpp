#include "e2e/packages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace e2e {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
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

// Writes the stub with the package under dir\name.
std::string MakePackage(const TempDir& dir, const std::string& name, const PackageInput& input) {
  std::string out;
  std::string err = BuildPackage(ReadAll(StubPath()), input, out);
  EXPECT_EQ(err, "");
  std::string path = dir / name;
  EXPECT_TRUE(WriteFileText(path, out));
  return path;
}

} // namespace e2e
