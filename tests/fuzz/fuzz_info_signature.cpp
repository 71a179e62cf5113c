// The INFO file's signature line as an agent reads it from any server, and
// the signature texts of UPDATE and INFORM files that may name their key.
#include "fuzz/fuzz_common.h"
#include "support/InfoSignature.h"

namespace {

// Takes every signature, and notes the digest it was asked about.
class AnyVerifier : public IDigestVerifier {
public:
  bool DigestSigned(const std::string&, const std::array<uint8_t, 32>&, const std::string& sig,
                    std::string&) override {
    FUZZ_CHECK(sig.size() == 128);
    return true;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TInfoSigLine line;
  if (ParseInfoSigLine(text, line) == TInfoSigParse::Ok) {
    // The line read is the line written from its fields, and it is the last.
    FUZZ_CHECK(line.signedLength <= text.size());
    const std::string written = "; VELSIG2 " + line.keyId + " " + std::to_string(line.serial) +
                                " " + line.expiresText + " " + line.signature;
    FUZZ_CHECK(text.compare(line.signedLength, written.size(), written) == 0);
    const std::string rest = text.substr(line.signedLength + written.size());
    FUZZ_CHECK(rest.empty() || rest == "\n" || rest == "\r\n" || rest == "\r");
    FUZZ_CHECK(UtcText(line.expires) == line.expiresText);
    (void)InfoDigest(text, line);
  }
  AnyVerifier verifier;
  const TPublicKeys keys{std::string(128, 'a'), std::string(128, 'b')};
  const TInfoTrust t = CheckInfoSignature(text, keys, TSerialFloor{"", 5}, 1800000000, verifier);
  if (t.ok) FUZZ_CHECK(t.line.serial >= 5 && t.line.expires >= 1800000000);
  std::string tryKeys[2], bare, why;
  if (KeysForSignature(text, keys, tryKeys, bare, why))
    FUZZ_CHECK(!tryKeys[0].empty() || !tryKeys[1].empty());
  int64_t seconds = 0;
  if (ParseUtcText(text, seconds)) FUZZ_CHECK(UtcText(seconds) == text);
  return 0;
}
