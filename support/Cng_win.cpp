// The system's hash and signature functions (CNG): the SHA-256 of a
// download setup's file and the signature of an agent's update.
#include "support/ScopedHandle.h"
#include "support/Sha256.h"
#include "support/Signature.h"
#include "support/SysLib.h"

#include <windows.h>

#include <bcrypt.h>

#include <vector>

namespace {

// bcrypt.dll is bound at run time: the stub links only DLLs that Windows
// always loads from the system folder, and XP has no bcrypt at all.
using OpenAlgorithmFn = decltype(&BCryptOpenAlgorithmProvider);
using CloseAlgorithmFn = decltype(&BCryptCloseAlgorithmProvider);
using GetPropertyFn = decltype(&BCryptGetProperty);
using CreateHashFn = decltype(&BCryptCreateHash);
using HashDataFn = decltype(&BCryptHashData);
using FinishHashFn = decltype(&BCryptFinishHash);
using DestroyHashFn = decltype(&BCryptDestroyHash);
using ImportKeyPairFn = decltype(&BCryptImportKeyPair);
using VerifySignatureFn = decltype(&BCryptVerifySignature);
using DestroyKeyFn = decltype(&BCryptDestroyKey);

// The bcrypt entry points used here, each null until bound. Hashing needs the first seven;
// verifying needs all ten.
struct Cng {
  OpenAlgorithmFn open = nullptr;
  CloseAlgorithmFn close = nullptr;
  GetPropertyFn getProperty = nullptr;
  CreateHashFn createHash = nullptr;
  HashDataFn hashData = nullptr;
  FinishHashFn finishHash = nullptr;
  DestroyHashFn destroyHash = nullptr;
  ImportKeyPairFn importKeyPair = nullptr;
  VerifySignatureFn verifySignature = nullptr;
  DestroyKeyFn destroyKey = nullptr;

  bool Complete() const {
    return open && close && getProperty && createHash && hashData && finishHash && destroyHash;
  }
  bool CanVerify() const { return Complete() && importKeyPair && verifySignature && destroyKey; }
};

const Cng& BoundCng() {
  // Built once, on the first call, and shared by every later call. An entry point that fails to
  // bind stays null, so callers test Complete or CanVerify before use.
  static const Cng cng = [] {
    Cng c;
    // Kept loaded for the life of the process, like the other bound libraries.
    const HMODULE dll = LoadSystemLibrary("bcrypt.dll");
    c.open = BindProc<OpenAlgorithmFn>(dll, "BCryptOpenAlgorithmProvider");
    c.close = BindProc<CloseAlgorithmFn>(dll, "BCryptCloseAlgorithmProvider");
    c.getProperty = BindProc<GetPropertyFn>(dll, "BCryptGetProperty");
    c.createHash = BindProc<CreateHashFn>(dll, "BCryptCreateHash");
    c.hashData = BindProc<HashDataFn>(dll, "BCryptHashData");
    c.finishHash = BindProc<FinishHashFn>(dll, "BCryptFinishHash");
    c.destroyHash = BindProc<DestroyHashFn>(dll, "BCryptDestroyHash");
    c.importKeyPair = BindProc<ImportKeyPairFn>(dll, "BCryptImportKeyPair");
    c.verifySignature = BindProc<VerifySignatureFn>(dll, "BCryptVerifySignature");
    c.destroyKey = BindProc<DestroyKeyFn>(dll, "BCryptDestroyKey");
    return c;
  }();
  return cng;
}

// A handle of the system's functions, given back when it goes. Algorithm,
// hash and key handles are all plain pointers; each has its own closer.
class CngHandle {
public:
  using Closer = void (*)(const Cng&, void*);
  // Holds a reference to the Cng, so the table must outlive the handle; the static one from
  // BoundCng does.
  CngHandle(const Cng& cng, Closer close) : cng_(cng), close_(close) {}
  ~CngHandle() {
    // A handle still null, as after a failed open, is never closed.
    if (h_) close_(cng_, h_);
  }
  CngHandle(const CngHandle&) = delete;
  CngHandle& operator=(const CngHandle&) = delete;
  // Passed as the output argument of the opening call, which stores the new handle here.
  void** Out() { return &h_; }
  void* Get() const { return h_; }

private:
  const Cng& cng_;
  Closer close_;
  void* h_ = nullptr;
};

// These closers fit each bcrypt release function to the single Closer signature; the algorithm
// close passes flags 0.
void CloseAlgorithm(const Cng& cng, void* h) {
  cng.close(h, 0);
}
void DestroyHash(const Cng& cng, void* h) {
  cng.destroyHash(h);
}
void DestroyKey(const Cng& cng, void* h) {
  cng.destroyKey(h);
}

// NTSTATUS success and informational codes are non-negative; error codes have the high bit set and
// so are negative.
bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// The digest of prefix followed by the file's bytes.
bool DigestOfFile(const Cng& cng, const std::string& prefix, const std::string& path,
                  UCHAR (&digest)[32], std::string& error) {
  // Shared read lets others read the file meanwhile, and sequential scan suits a single pass from
  // front to back.
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) {
    error = "cannot open " + path;
    return false;
  }

  // alg is declared before object and hash, so destruction runs hash, then object, then alg. The
  // hash is destroyed before the buffer it lives in is freed, and before its provider closes.
  CngHandle alg(cng, CloseAlgorithm);
  if (!Succeeded(cng.open(alg.Out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    error = "the system's hash functions are not available";
    return false;
  }
  // Vista does not allocate the hash object itself.
  DWORD objectSize = 0;
  ULONG got = 0;
  // The call must report exactly four bytes and a size from 1 to 4096; anything else is treated as
  // failure before any allocation.
  if (!Succeeded(cng.getProperty(alg.Get(), BCRYPT_OBJECT_LENGTH,
                                 reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize, &got,
                                 0)) ||
      got != sizeof objectSize || objectSize == 0 || objectSize > 4096) {
    error = "the system's hash functions failed";
    return false;
  }
  std::vector<UCHAR> object(objectSize);
  CngHandle hash(cng, DestroyHash);
  // An empty prefix is not hashed. Otherwise the prefix goes in first, so the digest covers the
  // prefix followed by the file.
  if (!Succeeded(cng.createHash(alg.Get(), hash.Out(), object.data(), objectSize, nullptr, 0, 0)) ||
      (!prefix.empty() &&
       !Succeeded(cng.hashData(hash.Get(),
                               reinterpret_cast<PUCHAR>(const_cast<char*>(prefix.data())),
                               static_cast<ULONG>(prefix.size()), 0)))) {
    error = "the system's hash functions failed";
    return false;
  }

  // The file is read in 64 KB blocks, and a read of zero bytes marks its end.
  std::vector<UCHAR> buf(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buf.data(), static_cast<DWORD>(buf.size()), &read, nullptr)) {
      error = "read error in " + path;
      return false;
    }
    if (read == 0) break;
    if (!Succeeded(cng.hashData(hash.Get(), buf.data(), read, 0))) {
      error = "the system's hash functions failed";
      return false;
    }
  }
  // SHA-256 output is 32 bytes, exactly the size of digest.
  if (!Succeeded(cng.finishHash(hash.Get(), digest, sizeof digest, 0))) {
    error = "the system's hash functions failed";
    return false;
  }
  return true;
}

} // namespace

// Hashes the file alone, with an empty prefix, and turns the 32-byte digest into text through
// HexLower. hexOut and error are cleared first, so any failure leaves hexOut empty.
bool Sha256OfFileCng(const std::string& path, std::string& hexOut, std::string& error) {
  hexOut.clear();
  error.clear();
  const Cng& cng = BoundCng();
  if (!cng.Complete()) {
    error = "the system's hash functions are not available";
    return false;
  }
  UCHAR digest[32];
  if (!DigestOfFile(cng, "", path, digest, error)) return false;
  hexOut = HexLower(digest, sizeof digest);
  return true;
}

// Verifies an ECDSA P-256 signature over a digest already computed. Both hex inputs are decoded
// before the system is touched, so malformed input is reported even where bcrypt is missing.
bool VerifyDigestSignature(const std::string& publicKeyHex, const uint8_t (&digest)[32],
                           const std::string& signatureHex, std::string& error) {
  // The key as the system takes it: a header, then X and Y.
  struct {
    BCRYPT_ECCKEY_BLOB header;
    uint8_t xy[kPublicKeyBytes];
  } blob = {{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kPublicKeyBytes / 2}, {}};
  uint8_t signature[kSignatureBytes];
  if (!HexToBytes(publicKeyHex, blob.xy, sizeof blob.xy)) {
    error = "the package's public key is malformed";
    return false;
  }
  if (!HexToBytes(signatureHex, signature, sizeof signature)) {
    error = "the signature is malformed";
    return false;
  }
  const Cng& cng = BoundCng();
  if (!cng.CanVerify()) {
    error = "the system's signature functions are not available";
    return false;
  }
  CngHandle alg(cng, CloseAlgorithm);
  // key is declared after alg, so it is destroyed first, before the provider it came from is
  // closed.
  CngHandle key(cng, DestroyKey);
  if (!Succeeded(cng.open(alg.Out(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
    error = "the system's signature functions are not available";
    return false;
  }
  // Imports only the public X and Y into a key handle of the P-256 provider.
  if (!Succeeded(cng.importKeyPair(alg.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Out(),
                                   reinterpret_cast<PUCHAR>(&blob), sizeof blob, 0))) {
    error = "the package's public key is not a valid key";
    return false;
  }
  // No padding information is passed, as ECDSA takes none. Any failure status here is reported as
  // a mismatch.
  if (!Succeeded(cng.verifySignature(key.Get(), nullptr, const_cast<PUCHAR>(digest), sizeof digest,
                                     signature, sizeof signature, 0))) {
    error = "the signature does not match the file";
    return false;
  }
  return true;
}

// Checks the signature over SignedPrefix(version) followed by the file's bytes, so the signed
// digest covers both the version prefix and the file.
bool VerifyFileSignature(const std::string& path, int64_t version, const std::string& publicKeyHex,
                         const std::string& signatureHex, std::string& error) {
  error.clear();
  // A large setup is not read for a signature that cannot match.
  if (signatureHex.size() != 2 * kSignatureBytes) {
    error = signatureHex.empty() ? "the file is not signed" : "the signature is malformed";
    return false;
  }
  const Cng& cng = BoundCng();
  UCHAR digest[32];
  // Unavailability is reported before the file is opened. A failure in DigestOfFile keeps the
  // error that function set and falls through to false.
  if (!cng.CanVerify())
    error = "the system's signature functions are not available";
  else if (DigestOfFile(cng, SignedPrefix(version), path, digest, error))
    return VerifyDigestSignature(publicKeyHex, digest, signatureHex, error);
  return false;
}
