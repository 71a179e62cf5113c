// The publisher's key and signatures: made by velpack (OpenSSL natively, the
// system's functions on Windows) and checked the way the agent checks them
// (on Windows by the agent's own code, natively by OpenSSL).
#include "support/Sha256.h"
#include "support/Signature.h"
#include "tools/velpack/Signing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#endif

namespace fs = std::filesystem;

namespace {

// Made once with "velpack keygen" and "velpack sign --version 2" of a file
// that holds "hello\n".
constexpr const char* kPublic = "475372ba771f740470ae8d20a50d1f5fd7e49fe26bb8f3f2e4b14fbf8ea8f5c9"
                                "7f3e175f69863c5263c8b3a966a8fa91bfa321eb9b332b70f02935df04517c9b";
constexpr const char* kSignature =
    "42afb6abe0f11285812ceda11c601e0967b9298bd62965bc5c0254b5f4ad39bd"
    "6cd7aa4ee4a7dfff9a1d49413bf987121f97703b62f76b278c8141f00f6a4c8d";

std::string TempFile(const std::string& bytes) {
  static int n = 0;
  const fs::path p = fs::temp_directory_path() / ("velkor_sig_" + std::to_string(++n) + ".bin");
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

#ifdef _WIN32
bool Verifies(const std::string& pubHex, const std::string& bytes, int64_t version,
              const std::string& sigHex) {
  const std::string path = TempFile(bytes);
  std::string error;
  const bool ok = VerifyFileSignature(path, version, pubHex, sigHex, error);
  fs::remove(path);
  EXPECT_EQ(ok, error.empty()) << error;
  return ok;
}
#else
bool Verifies(const std::string& pubHex, const std::string& bytes, int64_t version,
              const std::string& sigHex) {
  uint8_t point[65] = {0x04}, sig[64];
  if (!HexToBytes(pubHex, point + 1, 64) || !HexToBytes(sigHex, sig, 64)) return false;
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* make = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(make);
  EVP_PKEY_fromdata(make, &key, EVP_PKEY_PUBLIC_KEY, params);

  Sha256 sha;
  const std::string message = SignedPrefix(version) + bytes;
  sha.Update(message.data(), message.size());
  const auto digest = sha.Final();
  ECDSA_SIG* s = ECDSA_SIG_new();
  ECDSA_SIG_set0(s, BN_bin2bn(sig, 32, nullptr), BN_bin2bn(sig + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int derLen = i2d_ECDSA_SIG(s, &der);
  EVP_PKEY_CTX* check = key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr) : nullptr;
  const bool ok = check && EVP_PKEY_verify_init(check) > 0 &&
                  EVP_PKEY_verify(check, der, derLen, digest.data(), digest.size()) == 1;
  OPENSSL_free(der);
  ECDSA_SIG_free(s);
  EVP_PKEY_CTX_free(check);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(make);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return ok;
}
#endif

std::string Sign(const SigningKey& key, const std::string& bytes, int64_t version) {
  const std::string path = TempFile(bytes);
  std::string hex;
  EXPECT_EQ(SignFile(key, path, version, hex), "");
  fs::remove(path);
  return hex;
}

TEST(Signing, AKeyFileRoundTripsAndMalformedOnesAreRefused) {
  SigningKey key;
  ASSERT_EQ(GenerateSigningKey(key), "");
  SigningKey back;
  ASSERT_EQ(ParseKeyFile(KeyFileText(key), back), "");
  EXPECT_EQ(back.secret, key.secret);
  EXPECT_EQ(back.pub, key.pub);
  EXPECT_EQ(CheckPublicKey(key.pub), "");

  const std::string good = KeyFileText(key);
  const std::string priv = good.substr(good.find("private="), 8 + 64 + 1);
  const std::string pub = good.substr(good.find("public="));
  SigningKey other;
  ASSERT_EQ(GenerateSigningKey(other), "");
  const std::string otherPub = KeyFileText(other).substr(KeyFileText(other).find("public="));
  struct Case {
    std::string text, expect;
  } cases[] = {
      {"", "needs a private= and a public="},
      {priv, "needs a private= and a public="},
      {"private=abc\n" + pub, "64 hex digits"},
      {priv + "public=" + std::string(128, 'g') + "\n", "128 hex digits"},
      {priv + pub + "extra=1\n", "unexpected line"},
      {priv + pub + pub, "unexpected line"},
      {"-----BEGIN PRIVATE KEY-----\n", "unexpected line"},
      {priv + otherPub, "do not belong together"},
  };
  for (const Case& c : cases) {
    SigningKey k;
    EXPECT_NE(ParseKeyFile(c.text, k).find(c.expect), std::string::npos) << c.text;
  }
  // Windows line ends and comments are fine.
  std::string crlf;
  for (char ch : good)
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(ParseKeyFile("# mine\r\n" + crlf, back), "");
}

TEST(Signing, APointOffTheCurveIsNoPublicKey) {
  std::array<uint8_t, kPublicKeyBytes> pub{};
  ASSERT_TRUE(HexToBytes(kPublic, pub.data(), pub.size()));
  EXPECT_EQ(CheckPublicKey(pub), "");
#ifndef _WIN32
  // Windows checks the point when the key is imported; Wine's import takes
  // any point of the right length, so this holds only natively here.
  pub[63] ^= 1;
  EXPECT_NE(CheckPublicKey(pub), "");
#endif
  pub.fill(0);
  EXPECT_NE(CheckPublicKey(pub), "");
}

TEST(Signing, ASignatureHoldsOnlyForItsFileVersionAndKey) {
  // Made by the Linux velpack: holds on every platform.
  EXPECT_TRUE(Verifies(kPublic, "hello\n", 2, kSignature));
  EXPECT_FALSE(Verifies(kPublic, "hello\n", 3, kSignature)) << "offered as another version";
  EXPECT_FALSE(Verifies(kPublic, "hellp\n", 2, kSignature)) << "one byte changed";

  SigningKey key, other;
  ASSERT_EQ(GenerateSigningKey(key), "");
  ASSERT_EQ(GenerateSigningKey(other), "");
  const std::string pub = HexLower(key.pub.data(), key.pub.size());
  const std::string bytes(70000, 'x'); // more than one read block
  const std::string sig = Sign(key, bytes, 7);
  ASSERT_EQ(sig.size(), 128u);
  EXPECT_TRUE(Verifies(pub, bytes, 7, sig));
  EXPECT_FALSE(Verifies(pub, bytes, 8, sig));
  EXPECT_FALSE(Verifies(pub, bytes + "x", 7, sig));
  EXPECT_FALSE(Verifies(HexLower(other.pub.data(), other.pub.size()), bytes, 7, sig));
  std::string flipped = sig;
  flipped[5] = flipped[5] == '0' ? '1' : '0';
  EXPECT_FALSE(Verifies(pub, bytes, 7, flipped));
}

#ifdef _WIN32
TEST(Signing, TheAgentsCheckSaysWhyAFileFails) {
  const std::string path = TempFile("hello\n");
  struct Case {
    std::string key, signature, expect;
  } cases[] = {
      {kPublic, "", "not signed"},
      {kPublic, "12ab", "signature is malformed"},
      {std::string(kPublic).substr(2), kSignature, "public key is malformed"},
      {std::string(128, '0'), kSignature, "not a valid key"},
      {kPublic, std::string(kSignature).replace(0, 2, "00"), "does not match"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(VerifyFileSignature(path, 2, c.key, c.signature, error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(VerifyFileSignature(path + ".none", 2, kPublic, kSignature, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  fs::remove(path);
}
#endif

} // namespace
