/*
 * Implements the two offline commands. ReadArgs splits switches from positionals, and each command
 * fills its settings from the switches in order, so a repeated switch keeps its last value.
 * sign-info strips old signature lines, signs the rest with the key and writes the file back in
 * place. verify either checks an INFO file's own signature line, or digests an UPDATE, INFORM or
 * delta file for a version and tries up to two public keys. A signature and version can come from
 * switches or be looked up in an INFO file. Every failure throws through Fail with a one-line
 * reason.
 */
#include "tools/velpack/InfoSigning.h"

#include "package/Delta.h"
#include "package/PackageInfo.h"
#include "support/InfoSignature.h"
#include "support/IniText.h"
#include "support/Sha256.h"
#include "tools/velpack/Paths.h"
#include "tools/velpack/Usage.h"

#include <algorithm>
#include <ctime>
#include <ostream>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& message) {
  throw std::runtime_error(message);
}

// "--name value" / "--name=value" switches and the positionals.
struct Args {
  std::vector<std::pair<std::string, std::string>> switches;
  std::vector<std::string> files;
};
// Anything not starting with "--" is a positional, including "-x". A switch must be one of known,
// otherwise it fails with the usage text. Its value follows "=" or is the next argument, so "--key
// k.txt" uses up two entries.
Args ReadArgs(const std::vector<std::string>& args, std::initializer_list<const char*> known,
              const std::string& usage) {
  Args a;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s.size() < 2 || s.compare(0, 2, "--") != 0) {
      a.files.push_back(s);
      continue;
    }
    const size_t eq = s.find('=');
    const std::string name = s.substr(0, eq);
    bool ok = false;
    for (const char* k : known)
      ok = ok || name == k;
    if (!ok) Fail("unknown switch " + name + " (" + usage + ")");
    if (eq != std::string::npos)
      a.switches.emplace_back(name, s.substr(eq + 1));
    else if (i + 1 < args.size())
      a.switches.emplace_back(name, args[++i]);
    else
      Fail(name + " needs a value");
  }
  return a;
}

// Only plain digits are accepted, so there is no sign and no blanks. The digit limit keeps stoll
// in range: 18 nines is still below 2^63.
int64_t Decimal(const std::string& text, size_t maxDigits, const char* what) {
  if (text.empty() || text.size() > maxDigits || text.find_first_not_of("0123456789") != text.npos)
    Fail(std::string(what) + " needs a decimal number of up to " + std::to_string(maxDigits) +
         " digits, not \"" + text + "\"");
  return std::stoll(text);
}

SigningKey LoadKey(const std::string& path) {
  std::string text;
  if (auto e = ReadWholeFile(path, text); !e.empty()) Fail(e);
  // The size cap rejects large files before parsing.
  if (text.size() > 4096) Fail(path + ": not a velpack signing key");
  SigningKey key;
  if (auto e = ParseKeyFile(text, key); !e.empty()) Fail(path + ": " + e);
  return key;
}

std::string Read(const std::string& path) {
  std::string bytes;
  if (auto e = ReadWholeFile(path, bytes); !e.empty()) Fail(e);
  return bytes;
}

// Looks only for the UTF-16 byte-order mark, in either byte order.
bool IsUtf16(const std::string& text) {
  return text.size() >= 2 &&
         ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
}

// Passes the check to VerifyDigestHex and rewords only the generic mismatch message for the
// INFO-file case.
class VelpackVerifier : public IDigestVerifier {
public:
  bool DigestSigned(const std::string& publicKeyHex, const std::array<uint8_t, 32>& digest,
                    const std::string& signatureHex, std::string& why) override {
    why = VerifyDigestHex(publicKeyHex, digest, signatureHex);
    if (why == "the signature does not match the file")
      why = "the signature does not match the INFO file: changed after signing";
    return why.empty();
  }
};

} // namespace

std::string SignInfoText(const SigningKey& key, const std::string& text, int64_t serial,
                         int64_t expires, std::string& signedText) {
  // The signature line is appended as single bytes, so a UTF-16 file is refused rather than mixed.
  if (IsUtf16(text)) return "a UTF-16 INFO file cannot carry a signature line: save it as ANSI";
  // Every old signature line goes; the file keeps its own line ends.
  std::string body;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    nl = nl == std::string::npos ? text.size() : nl + 1;
    // Only lines starting exactly with "; VELSIG2" are dropped; indented ones are kept. A tail
    // shorter than 9 bytes never compares equal.
    if (text.compare(at, 9, "; VELSIG2") != 0) body.append(text, at, nl - at);
    at = nl;
  }
  // Any CRLF in the file makes CRLF the end used for the added line.
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  // The body must end with a line end so the signature line starts on its own line; an empty body
  // stays empty.
  if (!body.empty() && body.back() != '\n') body += eol;
  const std::string id = KeyIdOf(HexLower(key.pub.data(), key.pub.size()));
  TInfoSigLine line;
  line.keyId = id;
  line.serial = serial;
  line.expiresText = UtcText(expires);
  // The signed length is the body alone, without the signature line that follows it.
  line.signedLength = body.size();
  std::array<uint8_t, kSignatureBytes> signature{};
  if (auto e = SignDigest(key, InfoDigest(body, line), signature); !e.empty()) return e;
  signedText = body + "; VELSIG2 " + id + " " + std::to_string(serial) + " " + line.expiresText +
               " " + HexLower(signature.data(), signature.size()) + eol;
  return "";
}

int CmdSignInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string usage = CommandUsage("sign-info");
  const Args a = ReadArgs(args, {"--key", "--serial", "--expires", "--package"}, usage);
  std::string keyPath, serialText, daysText = "30", package;
  // Any switch other than the first three lands in package; ReadArgs has already limited the names
  // to the four known ones.
  for (const auto& [name, value] : a.switches)
    (name == "--key"       ? keyPath
     : name == "--serial"  ? serialText
     : name == "--expires" ? daysText
                           : package) = value;
  if (a.files.size() != 1 || keyPath.empty() || serialText.empty()) Fail(usage);
  const int64_t serial = Decimal(serialText, 18, "--serial");
  const int64_t days = Decimal(daysText, 5, "--expires");
  // Negative counts cannot reach this point because Decimal takes no sign; at most 99999 days
  // pass.
  if (days == 0) Fail("--expires needs at least 1 day");
  const SigningKey key = LoadKey(keyPath);
  const std::string id = KeyIdOf(HexLower(key.pub.data(), key.pub.size()));
  if (!package.empty()) {
    TPackageInfo agent(package);
    if (!agent.HasPackage()) Fail(package + ": not a package");
    // A key that is neither the package's current nor its next key only warns, because signing can
    // still go ahead.
    if (KeyIdOf(agent.PublicKey()) != id && KeyIdOf(agent.NextPublicKey()) != id)
      err << "velpack: warning: key " << id << " is not in " << package
          << "; its agents will refuse this INFO file\n";
  }
  const std::string& path = a.files[0];
  std::string signedText;
  // Expiry is the current time plus whole days, e.g. the default 30 gives now + 2592000 seconds.
  const int64_t expires = static_cast<int64_t>(std::time(nullptr)) + days * 86400;
  if (auto e = SignInfoText(key, Read(path), serial, expires, signedText); !e.empty())
    Fail(path + ": " + e);
  // The signed text replaces the original file.
  if (auto e = WriteWholeFile(path, signedText); !e.empty()) Fail(e);
  out << "velpack: signed " << path << " with key " << id << ", serial " << serial << ", expires "
      << UtcText(expires) << "\n";
  return 0;
}

int CmdVerify(const std::vector<std::string>& args, std::ostream& out) {
  const std::string usage = CommandUsage("verify");
  const Args a = ReadArgs(args, {"--key", "--pub", "--info", "--version", "--signature"}, usage);
  TPublicKeys keys;
  std::string info, versionText, signature;
  bool haveSignature = false;
  for (const auto& [name, value] : a.switches) {
    std::string pub = value;
    // --key takes a signing key file and uses its public half; --pub takes the hex text directly.
    if (name == "--key") pub = HexLower(LoadKey(value).pub.data(), kPublicKeyBytes);
    if (name == "--key" || name == "--pub") {
      // An empty key id means the text is not a well-formed public key.
      if (KeyIdOf(pub).empty())
        Fail("--pub needs 128 hex digits (PublicKey=), not \"" + pub + "\"");
      if (!keys.key.empty() && !keys.next.empty()) Fail("at most two keys: " + usage);
      (keys.key.empty() ? keys.key : keys.next) = pub;
    } else if (name == "--info") {
      info = value;
    } else if (name == "--version") {
      versionText = value;
    } else {
      signature = value;
      haveSignature = true;
    }
  }
  if (a.files.size() != 1 || keys.Empty()) Fail(usage);
  const std::string& path = a.files[0];
  VelpackVerifier verifier;

  // Without an INFO file, signature or version, the file itself is taken to be an INFO file
  // carrying its own signature line.
  if (info.empty() && !haveSignature && versionText.empty()) {
    // An INFO file and its signature line.
    const std::string bytes = Read(path);
    const TInfoTrust t = CheckInfoSignature(bytes, keys, TSerialFloor{}, std::time(nullptr), verifier);
    if (!t.ok) Fail(path + ": " + t.why);
    out << "velpack: " << path << ": good: signed with key " << t.line.keyId << ", serial "
        << t.line.serial << ", expires " << t.line.expiresText << "\n";
    return 0;
  }
  // An UPDATE or INFORM file: its signature and version as the INFO file
  // names them (the INFORM file's when the name is NameOfInformFile).
  DeltaHeader delta;
  bool isDelta = false;
  // A file that cannot be opened, or has no delta header, is handled as a plain UPDATE or INFORM
  // file.
  if (auto f = OpenReadFile(path)) isDelta = ReadDeltaHeader(*f, delta);
  if (!info.empty()) {
    const TIniText ini(Read(info));
    std::string name = path;
    const size_t slash = name.find_last_of("/\\");
    // Only the bare file name is compared with the names in the INFO file.
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // If the name matches NameOfInformFile, the inform signature is used; otherwise the update
    // signature is.
    const bool inform = ini.Read("AutoInform", "NameOfInformFile", "") == name;
    signature = inform ? ini.Read("AutoInform", "SignatureOfInformFile", "")
                       : ini.Read("NewSetup", "SignatureOfUpdateFile", "");
    versionText = ini.Read("NewSetup", "VersionNew", "");
    // For a delta, the signature of the matching offer replaces the NewSetup one, and the offer's
    // source version must match the header.
    if (isDelta) {
      // The delta the INFO file offers under this name.
      const std::vector<TDeltaOffer> offers = ReadDeltaOffers(ini);
      const auto o = std::find_if(offers.begin(), offers.end(),
                                  [&](const TDeltaOffer& d) { return d.name == name; });
      if (o == offers.end()) Fail(info + " offers no delta named " + name);
      if (o->fromVersion != delta.fromVersion)
        Fail(path + ": the INFO file offers it from version " + std::to_string(o->fromVersion) +
             ", but it leads from version " + std::to_string(delta.fromVersion));
      signature = o->signature;
    }
  }
  // The version comes from --version or from VersionNew, and must have at most 9 digits.
  const int64_t version = Decimal(versionText, 9, "--version (VersionNew)");
  if (isDelta && delta.toVersion != static_cast<uint64_t>(version))
    Fail(path + ": a delta to version " + std::to_string(delta.toVersion) + ", not " +
         std::to_string(version));
  std::string tryKeys[2], bare, why;
  // KeysForSignature chooses which of the given keys to try and leaves the bare signature text in
  // bare.
  if (!KeysForSignature(signature, keys, tryKeys, bare, why)) Fail(path + ": " + why);
  std::array<uint8_t, 32> digest{};
  if (auto e = DigestOfFile(path, version, digest); !e.empty()) Fail(e);
  // Each candidate key is tried in turn; if all fail, why holds the reason from the last one
  // tried.
  for (const std::string& k : tryKeys) {
    if (k.empty()) continue;
    why = VerifyDigestHex(k, digest, bare);
    if (why.empty()) {
      out << "velpack: " << path << ": good: signed with key " << KeyIdOf(k) << " for version "
          << version;
      if (isDelta) out << " (a delta from version " << delta.fromVersion << ")";
      out << "\n";
      return 0;
    }
  }
  // The mismatch reason lists the likely causes, since the digest covers both the file and the
  // version.
  if (why == "the signature does not match the file")
    why += " (changed, signed for another version than " + std::to_string(version) +
           ", or with another key)";
  // Fail never returns, so the function needs no return after it.
  Fail(path + ": " + why);
}
