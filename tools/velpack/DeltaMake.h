// "velpack delta": the delta from the setup of one version to the setup of
// the next (the format is in package/Delta.h).
#pragma once
#include "package/ReadFile.h"

#include <cstdint>
#include <string>
#include <vector>

// The suffix array of bytes (libdivsufsort natively).
std::vector<int32_t> SuffixArray(const std::string& bytes);

// A bsdiff-style patch that turns src into dst (package/Delta.h).
std::string MakePatch(const std::string& src, const std::string& dst);

struct DeltaStats {
  int references = 0; // records rebuilt from the source as they stand
  int patches = 0;
  int whole = 0;
  uint64_t outputSize = 0; // the rebuilt setup
};

// Makes the delta that rebuilds the setup at toPath from the setup at
// fromPath; "" or why not. The delta is applied to the source once before
// it is handed back, so it is known to rebuild what it promises.
std::string MakeDelta(const std::string& fromPath, const std::string& toPath, uint64_t fromVersion,
                      uint64_t toVersion, std::string& delta, DeltaStats& stats);
// The same for setups already open; the paths name them in errors.
std::string MakeDelta(IReadFile& from, const std::string& fromPath, IReadFile& to,
                      const std::string& toPath, uint64_t fromVersion, uint64_t toVersion,
                      std::string& delta, DeltaStats& stats);

// The operations of a delta, one line each, for "velpack inspect"; "" with
// why not in error.
std::string DescribeDelta(const std::string& delta, std::string& error);
