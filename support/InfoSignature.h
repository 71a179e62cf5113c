// The signed INFO file: its last line is a comment that INI readers skip,
//   ; VELSIG2 <key id> <serial> <expires> <signature>
// signed over "VELSIG2 <key id> <serial> <expires>\n" followed by every byte
// before the line, so neither the settings nor the serial and expiry can be
// changed. The serial lets an install refuse an older file replayed; the
// expiry (UTC) ends a file frozen by whoever serves it. The key id names
// which of the package's two keys signed it.
//
// UPDATE and INFORM signatures in the INFO file may name their key the
// same way: "<key id>:<signature>"; a bare signature is tried with both.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// 16 hex digits: the first 8 bytes of the SHA-256 of the public key's 64
// bytes (X then Y); "" when the key is not 128 hex digits.
std::string KeyIdOf(const std::string& publicKeyHex);

struct TInfoSigLine {
  std::string keyId;       // 16 lower-case hex digits
  int64_t serial = 0;      // 0 ... 10^18 - 1
  std::string expiresText; // "2027-01-12T17:27:07Z"
  int64_t expires = 0;     // the same as Unix seconds
  std::string signature;   // 128 lower-case hex digits
  size_t signedLength = 0; // the bytes before the line
};
enum class TInfoSigParse { Ok, None, Twice, Malformed, NotLast };
// Finds the signature line: the one line that begins with "; VELSIG2",
// followed by nothing but its line end.
TInfoSigParse ParseInfoSigLine(std::string_view bytes, TInfoSigLine& line);
// The text hashed ahead of the signed bytes.
std::string InfoSignedPrefix(const std::string& keyId, int64_t serial,
                             const std::string& expiresText);
// The digest a signature line signs.
std::array<uint8_t, 32> InfoDigest(std::string_view bytes, const TInfoSigLine& line);

// "2027-01-12T17:27:07Z" <-> Unix seconds (UTC, years 1970 ... 9999).
bool ParseUtcText(std::string_view text, int64_t& seconds);
std::string UtcText(int64_t seconds);

// Checks a digest against a public key and a signature (both hex).
class IDigestVerifier {
public:
  virtual ~IDigestVerifier() = default;
  virtual bool DigestSigned(const std::string& publicKeyHex, const std::array<uint8_t, 32>& digest,
                            const std::string& signatureHex, std::string& why) = 0;
};

// The package's two keys (hex, either may be empty).
struct TPublicKeys {
  std::string key, next;
  bool Empty() const { return key.empty() && next.empty(); }
};

// What came of checking an INFO file.
struct TInfoTrust {
  bool ok = false;
  std::string why; // the reason it is refused
  TInfoSigLine line;
};
// The highest serial taken with each key, so that a key's serials count on
// their own: after a rotation away from a leaked key, which may have signed
// a huge serial, the files of the new key are taken again. Kept in the
// agent's state as "|<key id> <serial>|...|" (InfoSerials); an install from
// before that has only one serial for all keys (InfoSerial), which counts
// for every key until the first file is taken.
struct TSerialFloor {
  std::string serials;
  int64_t legacy = 0;
  int64_t Of(const std::string& keyId) const;
  // The list after a file of that key and serial was taken: only the ids of
  // the agent's keys are kept.
  std::string After(const std::string& keyId, int64_t serial, const TPublicKeys& keys) const;
};

// The INFO file is signed by one of the keys, with a serial not below the
// highest taken with that key and an expiry not before utcNow.
TInfoTrust CheckInfoSignature(std::string_view bytes, const TPublicKeys& keys,
                              const TSerialFloor& floor, int64_t utcNow, IDigestVerifier& verifier);

// An UPDATE or INFORM signature text: the keys to try it with and the bare
// signature; false with why when it names a key the package does not hold.
bool KeysForSignature(const std::string& text, const TPublicKeys& keys, std::string (&tryKeys)[2],
                      std::string& signature, std::string& why);
