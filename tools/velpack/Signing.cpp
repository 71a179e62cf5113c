/*
 * Turns a signing key into its key file text and back, and signs or checks files by their digest.
 * A file's digest is SHA-256 over SignedPrefix(version) followed by the file's bytes, so the same
 * file offered as another version gets another digest. DigestOfFile feeds SignFile, and
 * VerifyDigestHex checks a digest against hex texts; the curve work is left to the platform's
 * SignDigest and VerifyDigest. Each function returns an empty string on success or a one-line
 * reason.
 */
#include "tools/velpack/Signing.h"

#include "support/Sha256.h"

#include <fstream>
#include <sstream>
#include <vector>

std::string KeyFileText(const SigningKey& key) {
  return "# velpack signing key (ECDSA P-256); keep it secret\n"
         "private=" +
         HexLower(key.secret.data(), key.secret.size()) + "\n" +
         "public=" + HexLower(key.pub.data(), key.pub.size()) + "\n";
}

std::string ParseKeyFile(const std::string& text, SigningKey& key) {
  bool havePrivate = false, havePublic = false;
  std::istringstream in(text);
  // Carriage returns are stripped so a key file with Windows line ends parses; blank lines and #
  // comments are skipped.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string name = line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    // A repeated private= or public= line, or any other name (a line with no '=' becomes all
    // name), falls to the unexpected-line error.
    if (name == "private" && !havePrivate) {
      if (!HexToBytes(value, key.secret.data(), key.secret.size()))
        return "the key file's private= needs 64 hex digits";
      havePrivate = true;
    } else if (name == "public" && !havePublic) {
      if (!HexToBytes(value, key.pub.data(), key.pub.size()))
        return "the key file's public= needs 128 hex digits";
      havePublic = true;
    } else {
      return "the key file has an unexpected line: not a velpack signing key";
    }
  }
  if (!havePrivate || !havePublic)
    return "the key file needs a private= and a public= line: not a velpack signing key";
  // Both halves are read; they must still prove to belong together before the key is accepted.
  return CheckKeyPair(key);
}

std::string DigestOfFile(const std::string& path, int64_t version,
                         std::array<uint8_t, 32>& digest) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  Sha256 sha;
  const std::string prefix = SignedPrefix(version);
  sha.Update(prefix.data(), prefix.size());
  std::vector<char> buf(1 << 16);
  // Reads in 64 KiB blocks; the last short read still hashes its gcount bytes, and end of file
  // sets only eof and fail, so bad() alone marks a read error.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    sha.Update(buf.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return "read error in " + path;
  digest = sha.Final();
  return "";
}

std::string VerifyDigestHex(const std::string& publicKeyHex, const std::array<uint8_t, 32>& digest,
                            const std::string& signatureHex) {
  std::array<uint8_t, kPublicKeyBytes> pub{};
  std::array<uint8_t, kSignatureBytes> signature{};
  if (!HexToBytes(publicKeyHex, pub.data(), pub.size())) return "the public key is malformed";
  if (signatureHex.empty()) return "the file is not signed";
  if (!HexToBytes(signatureHex, signature.data(), signature.size()))
    return "the signature is malformed";
  return VerifyDigest(pub, digest, signature);
}

std::string SignFile(const SigningKey& key, const std::string& path, int64_t version,
                     std::string& signatureHex) {
  std::array<uint8_t, 32> digest{};
  if (auto e = DigestOfFile(path, version, digest); !e.empty()) return e;
  std::array<uint8_t, kSignatureBytes> signature{};
  if (auto e = SignDigest(key, digest, signature); !e.empty()) return e;
  signatureHex = HexLower(signature.data(), signature.size());
  return "";
}
