// Packages for end-to-end tests: the real stub with a package appended.
#pragma once
#include "e2e/harness.h"
#include "package/PackageWriter.h"

#include <string>

namespace e2e {

std::string ReadAll(const std::string& path);
// A package with an English language entry, an address list naming the
// agent "Agent.exe", and one launch target "Engine.exe".
PackageInput BaseInput();
// Writes the stub with the package as dir\name and returns the path.
std::string MakePackage(const TempDir& dir, const std::string& name, const PackageInput& input);

} // namespace e2e
