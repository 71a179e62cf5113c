// What velpack reads of a Windows program: its application manifest and
// whether it carries an Authenticode signature. Any bytes may be given:
// every offset is checked against the file's size before it is followed.
#pragma once
#include "package/ReadFile.h"

#include <cstdint>
#include <string>

struct PeFacts {
  bool isPe = false; // "MZ", a "PE" header and a 32- or 64-bit optional header
  bool is32Bit = false;
  // The application manifest (RT_MANIFEST, id 1 when there is one, else the
  // first): where its bytes lie in the file.
  bool hasManifest = false;
  int64_t manifestOffset = 0;
  uint32_t manifestSize = 0;
  // The certificate table (data directory 4, a file offset, not an address).
  bool hasSignature = false;
  int64_t signatureOffset = 0;
  uint32_t signatureSize = 0;
};

PeFacts ReadPeFacts(IReadFile& f);

// The manifest's bytes; empty when there is none or it cannot be read.
std::string ReadManifest(IReadFile& f, const PeFacts& facts);

// The level attribute of requestedExecutionLevel as written; empty when the
// manifest states none. A UTF-16 manifest is read too.
std::string RequestedExecutionLevel(const std::string& manifest);

// Writes level over the stated one in place: the manifest keeps its length,
// the blanks after the attribute taking up the difference. False when it
// states no level or the blanks leave too little room.
bool SetExecutionLevel(std::string& manifest, const std::string& level);
