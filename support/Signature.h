// Signed updates: a publisher signs the file it offers with its private key
// (ECDSA over P-256), the agent's package carries the public key, and the
// agent checks the signature before it runs or shows the file.
//
// What is signed is the SHA-256 of the text "VELSIG1 <version>\n" followed
// by the file's bytes, so a signature also names the version the file is
// offered as: an old signed setup cannot be offered again as a newer one.
// Keys and signatures travel as hex text: the public key is X then Y (64
// bytes), a signature r then s (64 bytes), each 128 hex digits.
#pragma once
#include "support/Sha256.h" // the hex forms

#include <array>
#include <cstdint>
#include <string>

constexpr size_t kPublicKeyBytes = 64;
constexpr size_t kSignatureBytes = 64;

// The text hashed ahead of the file's bytes.
std::string SignedPrefix(int64_t version);

#ifdef _WIN32
// Checks the signature of the file, offered as the version, against the
// public key, with the system's signature functions (bcrypt.dll, bound at
// run time). False with a short reason in error when the key or the
// signature is malformed, the file cannot be read, the system cannot check
// it, or it does not match.
bool VerifyFileSignature(const std::string& path, int64_t version, const std::string& publicKeyHex,
                         const std::string& signatureHex, std::string& error);
// The same for a digest already made.
bool VerifyDigestSignature(const std::string& publicKeyHex, const uint8_t (&digest)[32],
                           const std::string& signatureHex, std::string& error);
#endif
