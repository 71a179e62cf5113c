// What signed updates read from outside: a publisher's key file (velpack
// sign) and the hex texts of keys and signatures (the package's public key,
// the INFO file's signatures).
#include "fuzz/fuzz_common.h"
#include "support/Signature.h"
#include "tools/velpack/Signing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SigningKey key;
  // A key file that reads must also check out as a pair, and write back to
  // the same key.
  if (ParseKeyFile(text, key).empty()) {
    SigningKey again;
    FUZZ_CHECK(ParseKeyFile(KeyFileText(key), again).empty());
    FUZZ_CHECK(again.secret == key.secret && again.pub == key.pub);
  }
  uint8_t bytes[kSignatureBytes];
  if (HexToBytes(text, bytes, sizeof bytes)) FUZZ_CHECK(text.size() == 2 * sizeof bytes);
  std::array<uint8_t, kPublicKeyBytes> pub{};
  if (HexToBytes(text, pub.data(), pub.size())) (void)CheckPublicKey(pub);
  return 0;
}
