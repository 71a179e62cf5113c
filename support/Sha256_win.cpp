/*
 * Computes a file's SHA-256 through the CNG functions of bcrypt.dll, bound once by BoundCng.
 * Sha256OfFileCng opens the file, opens the algorithm, allocates the hash object at the size the
 * provider reports, feeds the file in 64 KiB reads and formats the 32-byte digest with HexLower.
 * Algorithm and Hash close their handles through the same bound table when they leave scope, and
 * every failure returns false with a short reason.
 */
#include "support/Sha256.h"
#include "support/ScopedHandle.h"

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

// The bound entry points; Complete is true only when all seven are non-null, and Sha256OfFileCng
// checks it before any call.
struct Cng {
  OpenAlgorithmFn open = nullptr;
  CloseAlgorithmFn close = nullptr;
  GetPropertyFn getProperty = nullptr;
  CreateHashFn createHash = nullptr;
  HashDataFn hashData = nullptr;
  FinishHashFn finishHash = nullptr;
  DestroyHashFn destroyHash = nullptr;

  bool Complete() const {
    return open && close && getProperty && createHash && hashData && finishHash && destroyHash;
  }
};

const Cng& BoundCng() {
  // A function-local static, so the library is loaded and bound once, on first use, even with
  // several threads.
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
    return c;
  }();
  return cng;
}

class Algorithm {
public:
  explicit Algorithm(const Cng& cng) : cng_(cng) {}
  ~Algorithm() {
    if (h_) cng_.close(h_, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE* Out() { return &h_; }
  BCRYPT_ALG_HANDLE Get() const { return h_; }

private:
  const Cng& cng_;
  BCRYPT_ALG_HANDLE h_ = nullptr;
};

class Hash {
public:
  explicit Hash(const Cng& cng) : cng_(cng) {}
  ~Hash() {
    if (h_) cng_.destroyHash(h_);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  BCRYPT_HASH_HANDLE* Out() { return &h_; }
  BCRYPT_HASH_HANDLE Get() const { return h_; }

private:
  const Cng& cng_;
  BCRYPT_HASH_HANDLE h_ = nullptr;
};

// NTSTATUS codes mark success or information with values of zero and above, and errors with
// negative ones.
bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

} // namespace

bool Sha256OfFileCng(const std::string& path, std::string& hexOut, std::string& error) {
  hexOut.clear();
  error.clear();
  const Cng& cng = BoundCng();
  if (!cng.Complete()) {
    error = "the system's hash functions are not available";
    return false;
  }

  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) {
    error = "cannot open " + path;
    return false;
  }

  // Declared after file, so the algorithm closes before the file handle; Hash is declared later
  // still and is destroyed first, before its algorithm.
  Algorithm alg(cng);
  if (!Succeeded(cng.open(alg.Out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    error = "the system's hash functions are not available";
    return false;
  }
  // Vista does not allocate the hash object itself.
  DWORD objectSize = 0;
  ULONG got = 0;
  // The provider reports the size of the hash object it needs; an answer of the wrong width, zero
  // or above 4096 bytes is refused before allocating.
  if (!Succeeded(cng.getProperty(alg.Get(), BCRYPT_OBJECT_LENGTH,
                                 reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize, &got,
                                 0)) ||
      got != sizeof objectSize || objectSize == 0 || objectSize > 4096) {
    error = "the system's hash functions failed";
    return false;
  }
  // Declared before hash, so this buffer is destroyed after the hash handle that lives in it.
  std::vector<UCHAR> object(objectSize);
  Hash hash(cng);
  if (!Succeeded(cng.createHash(alg.Get(), hash.Out(), object.data(), objectSize, nullptr, 0, 0))) {
    error = "the system's hash functions failed";
    return false;
  }

  std::vector<UCHAR> buf(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buf.data(), static_cast<DWORD>(buf.size()), &read, nullptr)) {
      error = "read error in " + path;
      return false;
    }
    // ReadFile reports end of file as success with zero bytes read.
    if (read == 0) break;
    if (!Succeeded(cng.hashData(hash.Get(), buf.data(), read, 0))) {
      error = "the system's hash functions failed";
      return false;
    }
  }

  UCHAR digest[32];
  // finishHash takes the exact digest length, 32 bytes for SHA-256.
  if (!Succeeded(cng.finishHash(hash.Get(), digest, sizeof digest, 0))) {
    error = "the system's hash functions failed";
    return false;
  }
  hexOut = HexLower(digest, sizeof digest);
  return true;
}
