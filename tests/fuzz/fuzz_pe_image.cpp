// A program's headers and resource tree as velpack reads them (the stub it
// writes the level into, the engine and agent of a payload, any file given
// to inspect): nothing found may lie outside the bytes, and a level written
// into a manifest reads back, the manifest keeping its length.
#include "fuzz/fuzz_common.h"
#include "tools/velpack/PeImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemReadFile f(std::string(reinterpret_cast<const char*>(data), size));
  const PeFacts facts = ReadPeFacts(f);
  if (facts.hasManifest)
    FUZZ_CHECK(facts.manifestOffset >= 0 && facts.manifestOffset + facts.manifestSize <= f.Size());
  if (facts.hasSignature)
    FUZZ_CHECK(facts.signatureOffset >= 0 &&
               facts.signatureOffset + facts.signatureSize <= f.Size());
  // The manifest of the file, or the whole input read as one.
  std::string manifest = facts.hasManifest ? ReadManifest(f, facts) : f.Data();
  RequestedExecutionLevel(manifest);
  for (const char* level : {"asInvoker", "requireAdministrator"}) {
    std::string m = manifest;
    if (SetExecutionLevel(m, level)) {
      FUZZ_CHECK(m.size() == manifest.size());
      FUZZ_CHECK(RequestedExecutionLevel(m) == level);
    }
  }
  return 0;
}
