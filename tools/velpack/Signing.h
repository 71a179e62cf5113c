// The publisher's signing key: made by "velpack keygen", used by
// "velpack sign". The key file is text:
//   # velpack signing key (ECDSA P-256); keep it secret
//   private=<64 hex digits>
//   public=<128 hex digits>
// Natively the work is done by OpenSSL, on Windows by the system's CNG.
#pragma once
#include "support/Signature.h"

#include <array>
#include <cstdint>
#include <string>

struct SigningKey {
  std::array<uint8_t, 32> secret{};
  std::array<uint8_t, kPublicKeyBytes> pub{};
};

// The key file's text, and back; "" or a one-line reason.
std::string KeyFileText(const SigningKey& key);
std::string ParseKeyFile(const std::string& text, SigningKey& key);

// A fresh key pair.
std::string GenerateSigningKey(SigningKey& key);
// Checks that the public key is a point of the curve.
std::string CheckPublicKey(const std::array<uint8_t, kPublicKeyBytes>& pub);
// Checks that the key file's two halves belong together.
std::string CheckKeyPair(const SigningKey& key);
// Signs a SHA-256 digest: r then s.
std::string SignDigest(const SigningKey& key, const std::array<uint8_t, 32>& digest,
                       std::array<uint8_t, kSignatureBytes>& signature);

// Checks a signature (r then s) of a digest: "" when it matches, else why not.
std::string VerifyDigest(const std::array<uint8_t, kPublicKeyBytes>& pub,
                         const std::array<uint8_t, 32>& digest,
                         const std::array<uint8_t, kSignatureBytes>& signature);
// The same from hex texts.
std::string VerifyDigestHex(const std::string& publicKeyHex, const std::array<uint8_t, 32>& digest,
                            const std::string& signatureHex);
// The digest of the file offered as the version; "" or a reason.
std::string DigestOfFile(const std::string& path, int64_t version, std::array<uint8_t, 32>& digest);

// The signature of the file offered as the version, in hex; "" or a reason.
std::string SignFile(const SigningKey& key, const std::string& path, int64_t version,
                     std::string& signatureHex);
