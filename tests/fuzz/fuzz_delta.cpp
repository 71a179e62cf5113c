// Deltas as the agent downloads them, applied to a kept setup: whatever the
// bytes, the applier stops with a reason or writes exactly what the header
// promised, never more. Input byte 0: even, the rest is a delta file; odd,
// the rest is the operation stream of a delta (compressed here, so the
// fuzzer reaches the patches) under a header that fits the source.
#include "fuzz/delta_source.h"
#include "fuzz/fuzz_common.h"
#include "package/Delta.h"
#include "support/Sha256.h"

#include <zlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string source = fuzz::DeltaSetup(1);
  std::string delta(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    DeltaHeader h;
    h.sourceRecords = 2;
    h.fromVersion = 1;
    h.toVersion = 2;
    h.outputSize = 1 << 20;
    uLongf n = compressBound(static_cast<uLong>(delta.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(delta.data()),
             static_cast<uLong>(delta.size()));
    z.resize(n);
    delta = h.Serialize() + z;
  }
  MemReadFile d(delta), s(source);
  StringOut out;
  const std::string e = ApplyDelta(d, s, 1, 2, out);
  DeltaHeader h;
  if (ReadDeltaHeader(d, h)) FUZZ_CHECK(out.data.size() <= h.outputSize);
  if (e.empty()) {
    FUZZ_CHECK(out.data.size() == h.outputSize);
    Sha256 sha;
    sha.Update(out.data.data(), out.data.size());
    FUZZ_CHECK(sha.Final() == h.outputSha256);
  }
  return 0;
}
