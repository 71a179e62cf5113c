/*
 * Checks the signature line of an INFO text. ParseInfoSigLine finds the one line starting with ";
 * VELSIG2" and requires it to be last. InfoDigest hashes a prefix made of the line's id, serial
 * and expiry, followed by every byte before the line. CheckInfoSignature picks the held key with
 * that id, asks the verifier, and refuses serials below the stored floor and expired lines. Key
 * ids are the first 8 bytes of the SHA-256 of the public key, in lower-case hex. TSerialFloor
 * keeps one floor per key in a pipe list.
 */
#include "support/InfoSignature.h"

#include "support/Dates.h"
#include "support/PipeList.h"
#include "support/Sha256.h"
#include "support/Signature.h"
#include "support/Utils.h"

#include <algorithm>

namespace {

constexpr std::string_view kTag = "; VELSIG2";

bool AllOf(std::string_view s, const char* set) {
  return s.find_first_not_of(set) == std::string_view::npos;
}
constexpr const char* kLowerHex = "0123456789abcdef";

// The digits of s as a number; s holds only digits.
int64_t Number(std::string_view s) {
  int64_t n = 0;
  for (const char c : s)
    n = n * 10 + (c - '0');
  return n;
}

} // namespace

std::string KeyIdOf(const std::string& publicKeyHex) {
  // Gives empty text when the hex does not decode to kPublicKeyBytes bytes. 8 bytes of the hash
  // give a 16-character id.
  uint8_t pub[kPublicKeyBytes];
  if (!HexToBytes(publicKeyHex, pub, sizeof pub)) return "";
  Sha256 sha;
  sha.Update(pub, sizeof pub);
  return HexLower(sha.Final().data(), 8);
}

bool ParseUtcText(std::string_view t, int64_t& seconds) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || t[19] != 'Z')
    return false;
  // The fields start at 0 (year, four digits) and at 5, 8, 11, 14 and 17 (two digits each).
  for (const size_t at : {0u, 5u, 8u, 11u, 14u, 17u})
    if (!AllOf(t.substr(at, at == 0 ? 4 : 2), "0123456789")) return false;
  const int64_t y = Number(t.substr(0, 4)), mo = Number(t.substr(5, 2)), d = Number(t.substr(8, 2)),
                h = Number(t.substr(11, 2)), mi = Number(t.substr(14, 2)),
                s = Number(t.substr(17, 2));
  // Years before 1970 are refused, and seconds stop at 59. "2023-02-29T00:00:00Z" fails the
  // DaysInMonth test.
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 ||
      s > 59)
    return false;
  seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return true;
}

std::string UtcText(int64_t seconds) {
  // Negative times print as time zero. The year is printed without padding, while the other fields
  // always take two digits.
  if (seconds < 0) seconds = 0;
  int y = 0, m = 0, d = 0;
  CivilFromDays(seconds / 86400, y, m, d);
  const int64_t rest = seconds % 86400;
  const auto two = [](int64_t v) {
    return std::string(1, char('0' + v / 10)) + char('0' + v % 10);
  };
  std::string year = std::to_string(y);
  // A remainder of 3725 seconds prints as 01:02:05: 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 %
  // 60 = 5.
  return year + "-" + two(m) + "-" + two(d) + "T" + two(rest / 3600) + ":" + two(rest / 60 % 60) +
         ":" + two(rest % 60) + "Z";
}

TInfoSigParse ParseInfoSigLine(std::string_view bytes, TInfoSigLine& line) {
  size_t start = std::string_view::npos;
  // Only line starts are tested, because at jumps from one newline to the next, so the tag in the
  // middle of a line is ignored. A second tagged line gives Twice.
  for (size_t at = 0; at < bytes.size();) {
    if (bytes.substr(at, kTag.size()) == kTag) {
      if (start != std::string_view::npos) return TInfoSigParse::Twice;
      start = at;
    }
    const size_t nl = bytes.find('\n', at);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  if (start == std::string_view::npos) return TInfoSigParse::None;
  size_t end = bytes.find('\n', start);
  // The tagged line must end the text. Its own newline may be the last byte.
  if (end != std::string_view::npos && end + 1 != bytes.size()) return TInfoSigParse::NotLast;
  if (end == std::string_view::npos) end = bytes.size();
  std::string_view text = bytes.substr(start, end - start);
  // A CRLF line end loses its CR.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);

  // "; VELSIG2 " id " " serial " " expires " " signature, single blanks.
  text.remove_prefix(kTag.size());
  std::string_view parts[4];
  // Each of the four fields must follow exactly one blank. A double blank yields an empty field,
  // which the checks below refuse, and text left after the fourth field is refused too.
  for (std::string_view& part : parts) {
    if (text.empty() || text[0] != ' ') return TInfoSigParse::Malformed;
    text.remove_prefix(1);
    const size_t blank = text.find(' ');
    part = text.substr(0, blank);
    text.remove_prefix(part.size());
  }
  if (!text.empty()) return TInfoSigParse::Malformed;
  // Required shapes: id has 16 lower-case hex characters, serial has 1 to 18 digits, sig has 2 ×
  // kSignatureBytes lower-case hex characters, and expires is a UTC text.
  const std::string_view id = parts[0], serial = parts[1], expires = parts[2], sig = parts[3];
  // The serial in its one decimal form ("3", not "03"): the line says
  // exactly what was signed.
  if (id.size() != 16 || !AllOf(id, kLowerHex) || serial.empty() || serial.size() > 18 ||
      !AllOf(serial, "0123456789") || (serial.size() > 1 && serial[0] == '0') ||
      sig.size() != 2 * kSignatureBytes || !AllOf(sig, kLowerHex) ||
      !ParseUtcText(expires, line.expires))
    return TInfoSigParse::Malformed;
  line.keyId = std::string(id);
  line.serial = Number(serial);
  line.expiresText = std::string(expires);
  line.signature = std::string(sig);
  // The offset of the tag line: exactly the bytes before it are signed.
  line.signedLength = start;
  return TInfoSigParse::Ok;
}

std::string InfoSignedPrefix(const std::string& keyId, int64_t serial,
                             const std::string& expiresText) {
  // The prefix repeats the line's id, serial and expiry without "; " and without the signature.
  // Changing any of them changes the digest.
  return "VELSIG2 " + keyId + " " + std::to_string(serial) + " " + expiresText + "\n";
}

std::array<uint8_t, 32> InfoDigest(std::string_view bytes, const TInfoSigLine& line) {
  Sha256 sha;
  const std::string prefix = InfoSignedPrefix(line.keyId, line.serial, line.expiresText);
  sha.Update(prefix.data(), prefix.size());
  // bytes must be the same text that produced line, since signedLength counts from its start.
  sha.Update(bytes.data(), line.signedLength);
  return sha.Final();
}

int64_t TSerialFloor::Of(const std::string& keyId) const {
  // A serials text shorter than two characters counts as no list, and the legacy floor then
  // applies to every key.
  if (serials.size() < 2) return legacy;
  for (int i = 0, n = PipeList::Count(serials); i < n; ++i) {
    const std::string item = PipeList::Item(serials, i);
    // Items read "<16-character id> <serial>". A held key without an item, or with an unreadable
    // serial, has floor 0.
    if (item.size() > 17 && item.compare(0, 16, keyId) == 0 && item[16] == ' ')
      return StrToInt64Def(item.substr(17), 0);
  }
  return 0;
}

std::string TSerialFloor::After(const std::string& keyId, int64_t serial,
                                const TPublicKeys& keys) const {
  // The list is rebuilt for the held keys only, with "|" before and after each item. An id already
  // listed is skipped, so a key that equals next appears once, and items of keys no longer held
  // drop out.
  std::string list = "|";
  for (const std::string* k : {&keys.key, &keys.next}) {
    const std::string id = k->empty() ? "" : KeyIdOf(*k);
    if (id.empty() || list.find("|" + id + " ") != std::string::npos) continue;
    // The signing key keeps the larger of the new serial and its old floor: an old floor of 5 with
    // serial 3 stays 5.
    const int64_t taken = id == keyId ? std::max(serial, Of(id)) : Of(id);
    // Other keys are carried over only when a list existed and their floor is positive, so the
    // legacy floor is never copied onto them.
    if (id == keyId || (serials.size() >= 2 && taken > 0))
      list += id + " " + std::to_string(taken) + "|";
  }
  return list;
}

TInfoTrust CheckInfoSignature(std::string_view bytes, const TPublicKeys& keys,
                              const TSerialFloor& floor, int64_t utcNow,
                              IDigestVerifier& verifier) {
  TInfoTrust t;
  // Indexed by the TInfoSigParse value, so these texts must stay in the order of that enum.
  static const char* const kRefused[] = {"", "the INFO file is not signed",
                                         "the INFO file has two signature lines",
                                         "the INFO file's signature line is malformed",
                                         "the INFO file goes on after its signature line"};
  if (const TInfoSigParse p = ParseInfoSigLine(bytes, t.line); p != TInfoSigParse::Ok) {
    t.why = kRefused[static_cast<int>(p)];
    return t;
  }
  const std::string* key = nullptr;
  // The loop does not stop at the first match, so when key and next share an id, next is used.
  for (const std::string* k : {&keys.key, &keys.next})
    if (!k->empty() && KeyIdOf(*k) == t.line.keyId) key = k;
  if (!key) {
    t.why = "the INFO file is signed with key " + t.line.keyId + ", which this agent does not hold";
    return t;
  }
  // The verifier may fill why itself; a general text is set only when it left why empty.
  if (!verifier.DigestSigned(*key, InfoDigest(bytes, t.line), t.line.signature, t.why)) {
    if (t.why.empty()) t.why = "the signature does not match the INFO file";
    return t;
  }
  // An equal serial passes, so the same file can be checked again.
  if (const int64_t highest = floor.Of(t.line.keyId); t.line.serial < highest) {
    t.why = "the INFO file's serial " + std::to_string(t.line.serial) + " is lower than " +
            std::to_string(highest) + ", the highest this install took: an older file";
    return t;
  }
  // Compared in whole seconds: a file that expires exactly at utcNow still passes.
  if (t.line.expires < utcNow) {
    t.why = "the INFO file expired at " + t.line.expiresText + " (the clock says " +
            UtcText(utcNow) + ")";
    return t;
  }
  t.ok = true;
  return t;
}

bool KeysForSignature(const std::string& text, const TPublicKeys& keys, std::string (&tryKeys)[2],
                      std::string& signature, std::string& why) {
  tryKeys[0] = keys.key;
  tryKeys[1] = keys.next;
  signature = text;
  // Without "<16-character id>:" at the start, the whole text is the signature and both keys are
  // tried.
  if (text.size() < 17 || text[16] != ':') return true;
  const std::string id = text.substr(0, 16);
  signature = text.substr(17);
  for (std::string& k : tryKeys)
    if (!k.empty() && KeyIdOf(k) != id) k.clear();
  if (!tryKeys[0].empty() || !tryKeys[1].empty()) return true;
  why = "signed with key " + id + ", which this agent does not hold";
  return false;
}
