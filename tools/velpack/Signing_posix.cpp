// Keys and signatures through OpenSSL's high-level key functions.
#include "tools/velpack/Signing.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace {

// Lets unique_ptr release each OpenSSL object through its own free function, so every early return
// below frees whatever was already made.
template <typename T, void (*Free)(T*)> struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// The key from its parts: the public point alone, or both halves.
Pkey MakeKey(const uint8_t* pub, const uint8_t* secret) {
  // OpenSSL takes the public point as one octet string: the byte 0x04 for the uncompressed form,
  // then X and Y as stored in pub.
  uint8_t point[1 + kPublicKeyBytes] = {0x04}; // uncompressed
  std::copy(pub, pub + kPublicKeyBytes, point + 1);
  ParamBld bld(OSSL_PARAM_BLD_new());
  // The 32 secret bytes are read big-endian; a null secret gives a public-only key, selected below
  // as EVP_PKEY_PUBLIC_KEY instead of a key pair.
  Bignum d(secret ? BN_bin2bn(secret, 32, nullptr) : nullptr);
  if (!bld ||
      !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) ||
      (secret && (!d || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()))))
    return nullptr;
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, secret ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) <= 0)
    return nullptr;
  return Pkey(key);
}

} // namespace

std::string GenerateSigningKey(SigningKey& key) {
  Pkey pkey(EVP_EC_gen("P-256"));
  uint8_t point[1 + kPublicKeyBytes];
  size_t len = 0;
  BIGNUM* d = nullptr;
  // The exported point must be exactly 1 + kPublicKeyBytes bytes in uncompressed form, so dropping
  // its first byte leaves X and Y for the key file.
  if (!pkey ||
      !EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                       &len) ||
      len != sizeof point || point[0] != 0x04 ||
      !EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d))
    return "OpenSSL could not make a key pair";
  Bignum secret(d);
  // BN_bn2binpad writes the secret with leading zeros to a full 32 bytes; a secret with leading
  // zero bytes would otherwise come out shorter.
  if (BN_bn2binpad(secret.get(), key.secret.data(), 32) != 32)
    return "OpenSSL could not make a key pair";
  std::copy(point + 1, point + sizeof point, key.pub.begin());
  return "";
}

std::string CheckPublicKey(const std::array<uint8_t, kPublicKeyBytes>& pub) {
  Pkey pkey = MakeKey(pub.data(), nullptr);
  // Each check builds a context from the rebuilt key; a null key leaves ctx null and the check
  // fails with the usual message.
  PkeyCtx ctx(pkey ? EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr) : nullptr);
  if (!ctx || EVP_PKEY_public_check(ctx.get()) <= 0)
    return "the public key is not a point of the P-256 curve";
  return "";
}

std::string CheckKeyPair(const SigningKey& key) {
  Pkey pkey = MakeKey(key.pub.data(), key.secret.data());
  PkeyCtx ctx(pkey ? EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr) : nullptr);
  // public_check refuses a point off the curve; pairwise_check then proves the secret yields this
  // very public point.
  if (!ctx || EVP_PKEY_public_check(ctx.get()) <= 0 || EVP_PKEY_pairwise_check(ctx.get()) <= 0)
    return "the key file's private and public halves do not belong together";
  return "";
}

std::string SignDigest(const SigningKey& key, const std::array<uint8_t, 32>& digest,
                       std::array<uint8_t, kSignatureBytes>& signature) {
  Pkey pkey = MakeKey(key.pub.data(), key.secret.data());
  PkeyCtx ctx(pkey ? EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr) : nullptr);
  uint8_t der[80];
  size_t derLen = sizeof der;
  // EVP_PKEY_sign gives a DER-encoded signature; it is decoded below into r and s, each padded to
  // 32 bytes, r first, the fixed form Signing.h states.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_sign(ctx.get(), der, &derLen, digest.data(), digest.size()) <= 0)
    return "OpenSSL could not sign";
  const uint8_t* p = der;
  EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLen)));
  const BIGNUM *r = nullptr, *s = nullptr;
  if (sig) ECDSA_SIG_get0(sig.get(), &r, &s);
  if (!r || !s || BN_bn2binpad(r, signature.data(), 32) != 32 ||
      BN_bn2binpad(s, signature.data() + 32, 32) != 32)
    return "OpenSSL could not sign";
  return "";
}

std::string VerifyDigest(const std::array<uint8_t, kPublicKeyBytes>& pub,
                         const std::array<uint8_t, 32>& digest,
                         const std::array<uint8_t, kSignatureBytes>& signature) {
  Pkey pkey = MakeKey(pub.data(), nullptr);
  PkeyCtx ctx(pkey ? EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr) : nullptr);
  if (!ctx || EVP_PKEY_public_check(ctx.get()) <= 0)
    return "the public key is not a point of the P-256 curve";
  EcdsaSig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // Until ECDSA_SIG_set0 succeeds the two numbers still belong to this code and are freed here;
  // after it, sig frees them.
  if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
    BN_free(r);
    BN_free(s);
    return "OpenSSL could not check the signature";
  }
  uint8_t* der = nullptr;
  // The fixed r and s are turned back into DER, the form EVP_PKEY_verify expects; i2d allocates
  // der, which is released with OPENSSL_free after the check.
  const int derLen = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLen <= 0) return "OpenSSL could not check the signature";
  const int ok = EVP_PKEY_verify_init(ctx.get()) > 0
                     ? EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derLen), digest.data(),
                                       digest.size())
                     : -1;
  OPENSSL_free(der);
  // EVP_PKEY_verify gives 1 for a match, 0 for a mismatch and a negative value on error; only 1
  // passes, and a failed verify_init counts as -1.
  return ok == 1 ? "" : "the signature does not match the file";
}
