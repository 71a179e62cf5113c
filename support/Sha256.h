// SHA-256 of the setup file of a download package. The stub compares the
// digest the package carries with the file it downloaded or found, so a
// file that merely holds a copied token is still refused.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Streaming digest: Update as often as needed, then Final once.
class Sha256 {
public:
  Sha256();
  void Update(const void* data, size_t n);
  std::array<uint8_t, 32> Final();

private:
  void Block(const uint8_t* p);

  std::array<uint32_t, 8> h_;
  std::array<uint8_t, 64> buf_{};
  size_t used_ = 0;
  uint64_t total_ = 0;
};

// 64 lower-case hex digits of the digest of bytes.
std::string Sha256Hex(const std::string& bytes);
// Lower-case hex digits of n bytes.
std::string HexLower(const uint8_t* data, size_t n);
// Exactly 2 * n hex digits, either case, into out; false otherwise.
bool HexToBytes(const std::string& hex, uint8_t* out, size_t n);
// Exactly 64 hex digits, either case.
bool IsSha256Hex(const std::string& text);
// Both are digests in hex and name the same digest, whatever the case.
bool SameSha256Hex(const std::string& a, const std::string& b);

// Digest of a file read in blocks; "" when it cannot be read.
std::string Sha256OfFile(const std::string& path);
// A file's digest where a signature would stand ("sha256:<hex>"), for a
// file that cannot carry a signature of itself.
constexpr char kSha256Prefix[] = "sha256:";

#ifdef _WIN32
// Digest of a file through the system's hash functions (bcrypt.dll, bound at
// run time). False with a short reason in error when it cannot be computed.
bool Sha256OfFileCng(const std::string& path, std::string& hexOut, std::string& error);
#endif
