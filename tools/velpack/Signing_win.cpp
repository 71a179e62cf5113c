// Keys and signatures through the system's CNG functions.
#include "tools/velpack/Signing.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>

namespace {

// The length of one coordinate: the public key is X then Y, each kHalf bytes, and the secret is
// copied as kHalf bytes too.
constexpr size_t kHalf = kPublicKeyBytes / 2;

// CNG key blob layouts: the header, then X and Y (and, in the private form, the secret d). The
// blob is handed to CNG with its sizeof, so the arrays must follow the header with no padding.
struct PublicBlob {
  BCRYPT_ECCKEY_BLOB header;
  uint8_t xy[kPublicKeyBytes];
};
struct PrivateBlob {
  BCRYPT_ECCKEY_BLOB header;
  uint8_t xyd[kPublicKeyBytes + kHalf];
};

class Cng {
public:
  // CNG functions return an NTSTATUS that means success when not negative; ok_ records whether the
  // P-256 ECDSA provider opened, and Generate and Import refuse to work without it.
  Cng() { ok_ = BCryptOpenAlgorithmProvider(&alg_, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) >= 0; }
  ~Cng() {
    // The key is destroyed before the provider it came from is closed.
    if (key_) BCryptDestroyKey(key_);
    if (ok_) BCryptCloseAlgorithmProvider(alg_, 0);
  }
  Cng(const Cng&) = delete;
  Cng& operator=(const Cng&) = delete;

  bool Generate() {
    return ok_ && BCryptGenerateKeyPair(alg_, &key_, 256, 0) >= 0 &&
           BCryptFinalizeKeyPair(key_, 0) >= 0;
  }
  template <typename Blob> bool Import(const wchar_t* type, const Blob& blob) {
    return ok_ && BCryptImportKeyPair(alg_, nullptr, type, &key_,
                                      reinterpret_cast<PUCHAR>(const_cast<Blob*>(&blob)),
                                      sizeof blob, 0) >= 0;
  }
  bool ExportPrivate(PrivateBlob& blob) {
    ULONG got = 0;
    // The exported blob must fill the struct exactly: X, Y and d, nothing missing.
    return BCryptExportKey(key_, nullptr, BCRYPT_ECCPRIVATE_BLOB, reinterpret_cast<PUCHAR>(&blob),
                           sizeof blob, &got, 0) >= 0 &&
           got == sizeof blob;
  }
  bool Sign(const uint8_t* digest, uint8_t* signature) {
    ULONG got = 0;
    // For ECDSA, CNG signs the 32-byte digest directly and writes r then s at fixed length, so the
    // result must be exactly kSignatureBytes.
    return BCryptSignHash(key_, nullptr, const_cast<PUCHAR>(digest), 32, signature, kSignatureBytes,
                          &got, 0) >= 0 &&
           got == kSignatureBytes;
  }
  bool Verify(const uint8_t* digest, const uint8_t* signature) {
    return BCryptVerifySignature(key_, nullptr, const_cast<PUCHAR>(digest), 32,
                                 const_cast<PUCHAR>(signature), kSignatureBytes, 0) >= 0;
  }

private:
  bool ok_ = false;
  BCRYPT_ALG_HANDLE alg_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

PrivateBlob PrivateOf(const SigningKey& key) {
  // cbKey gives the length of each coordinate and of the secret.
  PrivateBlob blob = {{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, kHalf}, {}};
  std::memcpy(blob.xyd, key.pub.data(), kPublicKeyBytes);
  std::memcpy(blob.xyd + kPublicKeyBytes, key.secret.data(), kHalf);
  return blob;
}

PublicBlob PublicOf(const std::array<uint8_t, kPublicKeyBytes>& pub) {
  PublicBlob blob = {{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kHalf}, {}};
  std::memcpy(blob.xy, pub.data(), kPublicKeyBytes);
  return blob;
}

const char kNoCng[] =
    "the system's signature functions cannot do this here; sign with the Linux velpack";

} // namespace

std::string GenerateSigningKey(SigningKey& key) {
  Cng cng;
  PrivateBlob blob;
  // cbKey is checked as well, so the copies below find the coordinates and the secret where they
  // lie.
  if (!cng.Generate() || !cng.ExportPrivate(blob) || blob.header.cbKey != kHalf) return kNoCng;
  std::memcpy(key.pub.data(), blob.xyd, kPublicKeyBytes);
  std::memcpy(key.secret.data(), blob.xyd + kPublicKeyBytes, kHalf);
  return "";
}

std::string CheckPublicKey(const std::array<uint8_t, kPublicKeyBytes>& pub) {
  Cng cng;
  if (!cng.Import(BCRYPT_ECCPUBLIC_BLOB, PublicOf(pub)))
    return "the public key is not a point of the P-256 curve";
  return "";
}

std::string CheckKeyPair(const SigningKey& key) {
  // A test signature made with the private half must pass the public one.
  const uint8_t digest[32] = {1, 2, 3};
  uint8_t signature[kSignatureBytes];
  Cng priv, pub;
  // A failure to import or sign with the private half is reported as the system's, not as a
  // mismatch; only the public half's refusal of the test signature means the halves differ.
  if (!priv.Import(BCRYPT_ECCPRIVATE_BLOB, PrivateOf(key)) || !priv.Sign(digest, signature))
    return kNoCng;
  if (!pub.Import(BCRYPT_ECCPUBLIC_BLOB, PublicOf(key.pub)) || !pub.Verify(digest, signature))
    return "the key file's private and public halves do not belong together";
  return "";
}

std::string SignDigest(const SigningKey& key, const std::array<uint8_t, 32>& digest,
                       std::array<uint8_t, kSignatureBytes>& signature) {
  Cng cng;
  if (!cng.Import(BCRYPT_ECCPRIVATE_BLOB, PrivateOf(key)) ||
      !cng.Sign(digest.data(), signature.data()))
    return kNoCng;
  return "";
}

std::string VerifyDigest(const std::array<uint8_t, kPublicKeyBytes>& pub,
                         const std::array<uint8_t, 32>& digest,
                         const std::array<uint8_t, kSignatureBytes>& signature) {
  Cng cng;
  if (!cng.Import(BCRYPT_ECCPUBLIC_BLOB, PublicOf(pub)))
    return "the public key is not a point of the P-256 curve";
  if (!cng.Verify(digest.data(), signature.data())) return "the signature does not match the file";
  return "";
}
