// The signed INFO file: a keyed agent takes only one signed with one of its
// two keys, not older than the newest it took and not expired; whole probes
// over the scripted host with real signatures.
#include "autoupdate/ProbeTimer.h"
#include "support/InfoSignature.h"
#include "support/Sha256.h"
#include "tools/velpack/InfoSigning.h"
#include "unit/agent_test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The install already took serial 7, which is the bar an INFO file's serial must reach. Probes are
// a day apart with no spread.
constexpr const char* kOriginal = "[OriginalSetup]\n"
                                  "VersionOriginal=5\nStamp=1\nProbeSecondsInterval=86400\n"
                                  "ProbeSpreadSeconds=0\nInfoSerial=7\n"
                                  "[Directories]\nTargetDir=C:\\App\n";
constexpr int64_t kNow = 1800000000; // 2027-01-15T08:00:00Z
constexpr int64_t kDay = 86400;

// Builds the unsigned INFO text offering version 6 at 10 bytes. Any other line end replaces each
// "\n", so "\r\n" yields CR LF lines.
std::string Info(const std::string& eol = "\n") {
  std::string s = "[NewSetup]\nDownloadURL_UPDATE=http://h/new\nNameOfUpdateFile=Setup.exe\n"
                  "SizeOfUpdateFile=10\nVersionNew=6\nStamp=2\nProgramName=Acme\n";
  if (eol == "\n") return s;
  std::string out;
  for (const char c : s)
    out += c == '\n' ? eol : std::string(1, c);
  return out;
}

class SignedInfo : public ::testing::Test {
protected:
  // The three keys are made once for the whole suite; an empty result means the key was generated.
  // other_ is never among the keys the agents in the first test hold.
  static void SetUpTestSuite() {
    ASSERT_EQ(GenerateSigningKey(key_), "");
    ASSERT_EQ(GenerateSigningKey(next_), "");
    ASSERT_EQ(GenerateSigningKey(other_), "");
  }
  // Lower-case hex of the public key bytes is the form TPublicKeys holds and KeyIdOf takes.
  static std::string Pub(const SigningKey& k) { return HexLower(k.pub.data(), k.pub.size()); }
  static std::string Signed(const SigningKey& k, const std::string& text, int64_t serial,
                            int64_t expires = kNow + 30 * kDay) {
    std::string out;
    EXPECT_EQ(SignInfoText(k, text, serial, expires, out), "");
    return out;
  }
  struct Probe {
    TScriptHost host;
    TAgentState state;
    // Returns the text after "GetOkToPerformAU = " (19 characters) in the first such log line, or
    // "-" if the probe logged none.
    std::string Decision() const {
      for (const std::string& l : host.log)
        if (l.rfind("GetOkToPerformAU = ", 0) == 0) return l.substr(19);
      return "-";
    }
  };
  // One probe of an agent holding keys over the INFO file served.
  static void Run(Probe& p, const std::string& info, TPublicKeys keys, bool userCheck = false,
                  const std::string& original = kOriginal) {
    p.host.package.keys = std::move(keys);
    p.host.originalText = original;
    p.host.utcNow = kNow;
    p.host.Serve("http://h/upd/Product.info", info);
    p.host.Serve("http://h/new/Setup.exe", "0123456789");
    p.host.remoteSizes["http://h/new/Setup.exe"] = 10;
    p.state.AutoUpdateTimerCount = userCheck ? -20 : 0;
    if (userCheck) RequestCheckNow(p.state, cnUserCheck);
    AutoUpdateTimerTick(p.host, p.state);
  }

  static SigningKey key_, next_, other_;
};
SigningKey SignedInfo::key_, SignedInfo::next_, SignedInfo::other_;

TEST_F(SignedInfo, OnlyASignedFreshFileFromOneOfTheKeysIsTaken) {
  // Serial 8 is above the stored 7, so this file should be taken.
  const std::string good = Signed(key_, Info(), 8);
  // Offset of the signature line, used to tamper inside it and to copy it.
  const size_t line = good.find("; VELSIG2");
  std::string before = good, inLine = good, after = good + "RestartProcess=1\n";
  // "Stamp=" is six characters, so this turns the stamp digit 2 into 3, a change above the
  // signature line.
  before[good.find("Stamp=2") + 6] = '3';
  // Swapping 1 for 2 and anything else for 1 guarantees the byte differs from what it was.
  inLine[line + 30] = inLine[line + 30] == '1' ? '2' : '1'; // a digit of the expiry
  // The expected expiry text for the refused expired row's reason.
  const std::string expiresAt = UtcText(kNow - 1);
  struct Row {
    const char* name;
    std::string info;
    bool taken;
    std::string why; // part of the refusal's reason
  } rows[] = {
      {"good", good, true, ""},
      {"an equal serial: the same file probed again", Signed(key_, Info(), 7), true, ""},
      {"the next key", Signed(next_, Info(), 9), true, ""},
      {"CR LF lines", Signed(key_, Info("\r\n"), 8), true, ""},
      {"unsigned", Info(), false, "the INFO file is not signed"},
      {"another key", Signed(other_, Info(), 8), false,
       "signed with key " + KeyIdOf(Pub(other_)) + ", which this agent does not hold"},
      {"a byte changed before the line", before, false, "does not match"},
      {"a byte changed in the line", inLine, false, "does not match"},
      {"bytes after the line", after, false, "goes on after its signature line"},
      {"a lower serial: an older file replayed", Signed(key_, Info(), 6), false,
       "serial 6 is lower than 7"},
      {"expired", Signed(key_, Info(), 8, kNow - 1), false,
       "expired at " + expiresAt + " (the clock says 2027-01-15T08:00:00Z)"},
      {"two signature lines", good + good.substr(line), false, "two signature lines"},
      {"a UTF-16 text", std::string("\xFF\xFE[\0N\0", 6), false, "not signed"},
  };
  // Every row gets a fresh probe by an agent holding key_ and next_.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Probe p;
    Run(p, r.info, {Pub(key_), Pub(next_)});
    // The probe time is recorded whether the file is taken or refused.
    EXPECT_EQ(p.host.written["ProbeSecondsLast"], std::to_string(p.host.now));
    // A taken file gives an OK decision for version 6, is stored byte for byte, and leads to the
    // setup being run.
    if (r.taken) {
      EXPECT_EQ(p.Decision(), "6 - OK");
      EXPECT_EQ(p.host.files[TScriptHost::kInfoPath], r.info);
      EXPECT_TRUE(p.host.HasPrefix("setup "));
      continue;
    }
    // A refused file reports version 0 with a reason that must contain the row's fragment.
    EXPECT_EQ(p.Decision().rfind("0 - Refused .INFO file: ", 0), 0u) << p.Decision();
    EXPECT_NE(p.Decision().find(r.why), std::string::npos) << p.Decision();
    // Nothing of it is acted on, kept, or remembered.
    EXPECT_FALSE(p.host.Has("download http://h/new/Setup.exe"));
    EXPECT_FALSE(p.host.HasPrefix("size "));
    EXPECT_EQ(p.host.files[TScriptHost::kInfoPath], "");
    EXPECT_EQ(p.host.written.count("InfoSerial"), 0u);
    EXPECT_EQ(p.host.written.count("InfoETag"), 0u);
    EXPECT_FALSE(p.host.HasPrefix("error ")) << "no box outside a user's check";
  }
}

// Serial 12 beats 7 and is stored. Serial 7 equals the stored value, so it is taken but nothing is
// written. With no keys at all, even the unsigned file is taken.
TEST_F(SignedInfo, TheHighestSerialIsKeptAndAnAgentWithoutAKeyTakesAnyFile) {
  Probe newer;
  Run(newer, Signed(key_, Info(), 12), {Pub(key_), ""});
  EXPECT_EQ(newer.host.written["InfoSerial"], "12");
  Probe same;
  Run(same, Signed(key_, Info(), 7), {Pub(key_), ""});
  EXPECT_EQ(same.host.written.count("InfoSerial"), 0u) << "7 is already the highest";

  Probe keyless;
  Run(keyless, Info(), {});
  EXPECT_EQ(keyless.Decision(), "6 - OK");
  EXPECT_TRUE(keyless.host.HasPrefix("setup "));
}

TEST_F(SignedInfo, EachKeyKeepsItsOwnHighestSerial) {
  // InfoSerials holds one "id serial" entry per key id between pipes; InfoSerial is the single
  // older value.
  const std::string a = KeyIdOf(Pub(key_)), b = KeyIdOf(Pub(next_));
  const auto state = [](const std::string& serials, const std::string& legacy) {
    return "[OriginalSetup]\nVersionOriginal=5\nStamp=1\nProbeSecondsInterval=86400\n"
           "ProbeSpreadSeconds=0\nInfoSerial=" +
           legacy + "\nInfoSerials=" + serials + "\n[Directories]\nTargetDir=C:\\App\n";
  };
  // The serial a leaked key could have pushed an install up to.
  const std::string huge = "999999999999999999";
  struct Row {
    const char* name;
    std::string original;
    const SigningKey* signer;
    int64_t serial;
    bool rotated; // the agent holds (next, other) instead of (key, next)
    bool taken;
    std::string after; // InfoSerials written; "-" none
  } rows[] = {
      {"a leaked key's huge serial does not bind the next key",
       state("|" + a + " " + huge + "|", huge), &next_, 13, false, true,
       "|" + a + " " + huge + "|" + b + " 13|"},
      {"the leaked key stays bound by its own serial", state("|" + a + " " + huge + "|", huge),
       &key_, 13, false, false, "-"},
      {"an older file of the same key", state("|" + b + " 20|", "20"), &next_, 13, false, false,
       "-"},
      {"the same file again", state("|" + b + " 20|", "20"), &next_, 20, false, true, "-"},
      {"after the rotation the retired key's serial goes",
       state("|" + a + " " + huge + "|" + b + " 13|", huge), &next_, 14, true, true,
       "|" + b + " 14|"},
      {"an install from before: its one serial counts for every key", state("", "7"), &next_, 6,
       false, false, "-"},
      {"an install from before takes a newer file", state("", "7"), &next_, 8, false, true,
       "|" + b + " 8|"},
  };
  // The expected refusal names the bar that applies: 7 for the older install refusing serial 6,
  // huge for key_, and 20 for next_.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Probe p;
    const TPublicKeys keys =
        r.rotated ? TPublicKeys{Pub(next_), Pub(other_)} : TPublicKeys{Pub(key_), Pub(next_)};
    // Worked: next_ signing 13 over "|a huge|" is taken and appends "b 13". After the rotation,
    // key_'s entry is dropped and "b 14" replaces "b 13". An install with only InfoSerial=7
    // refuses 6 and records "b 8" on taking 8.
    Run(p, Signed(*r.signer, Info(), r.serial), keys, false, r.original);
    EXPECT_EQ(p.Decision(), r.taken ? "6 - OK"
                                    : "0 - Refused .INFO file: the INFO file's serial " +
                                          std::to_string(r.serial) + " is lower than " +
                                          (r.serial == 6       ? "7"
                                           : r.signer == &key_ ? huge
                                                               : "20") +
                                          ", the highest this install took: an older file")
        << p.Decision();
    // "-" means the list must not be written at all.
    if (r.after == "-")
      EXPECT_EQ(p.host.written.count("InfoSerials"), 0u) << p.host.written["InfoSerials"];
    else
      EXPECT_EQ(p.host.written["InfoSerials"], r.after);
  }
}

TEST_F(SignedInfo, AUserWhoChecksIsToldWhyTheFileWasRefused) {
  // In a user's check the refusal is shown in a box naming the INFO address and the reason.
  Probe p;
  Run(p, Signed(key_, Info(), 8, kNow - kDay), {Pub(key_), ""}, true);
  EXPECT_TRUE(p.host.HasPrefix("error 0 Bad Signature! http://h/upd/Product.info: the INFO file "
                               "expired at "));
}

TEST_F(SignedInfo, SigningAgainReplacesTheLine) {
  // Re-signing with next_ puts the new line where the old one began, keeps CR LF endings, and
  // carries the new key id and serial.
  const std::string once = Signed(key_, Info("\r\n"), 1);
  const std::string twice = Signed(next_, once, 2);
  EXPECT_EQ(twice.find("; VELSIG2"), once.find("; VELSIG2"));
  TInfoSigLine line;
  ASSERT_EQ(ParseInfoSigLine(twice, line), TInfoSigParse::Ok);
  EXPECT_EQ(line.keyId, KeyIdOf(Pub(next_)));
  EXPECT_EQ(line.serial, 2);
  EXPECT_EQ(twice.substr(twice.size() - 2), "\r\n");
  // A file without a last line end gets one before the signature.
  std::string unterminated = Info();
  unterminated.pop_back();
  // The signature line starts one byte past the text's end, where the added "\n" sits.
  EXPECT_EQ(Signed(key_, unterminated, 1).find("; VELSIG2"), unterminated.size() + 1);
}

// A valid line has a 16-character lower-case id, a serial in plain form, a real UTC time and a
// 128-character signature, optionally followed by CR LF. A double space, sign, leading zero, 29
// February of 2027, a short signature, an upper-case id or an extra field makes it Malformed. A
// following empty line gives NotLast, and no space after ";" means no signature line.
TEST(InfoSignatureLine, MalformedLinesAreRefused) {
  const std::string id(16, 'a'), sig(128, 'b');
  const std::string exp = "2027-01-15T08:00:00Z";
  struct Row {
    std::string line;
    TInfoSigParse want;
  } rows[] = {
      {"; VELSIG2 " + id + " 1 " + exp + " " + sig, TInfoSigParse::Ok},
      {"; VELSIG2 " + id + " 1 " + exp + " " + sig + "\r\n", TInfoSigParse::Ok},
      {"; VELSIG2 " + id + "  1 " + exp + " " + sig, TInfoSigParse::Malformed},
      {"; VELSIG2 " + id + " -1 " + exp + " " + sig, TInfoSigParse::Malformed},
      {"; VELSIG2 " + id + " 03 " + exp + " " + sig, TInfoSigParse::Malformed}, // one form only
      {"; VELSIG2 " + id + " 0 " + exp + " " + sig, TInfoSigParse::Ok},
      {"; VELSIG2 " + id + " 1 2027-02-29T08:00:00Z " + sig, TInfoSigParse::Malformed},
      {"; VELSIG2 " + id + " 1 " + exp + " " + sig.substr(1), TInfoSigParse::Malformed},
      {"; VELSIG2 AAAAAAAAAAAAAAAA 1 " + exp + " " + sig, TInfoSigParse::Malformed},
      {"; VELSIG2 " + id + " 1 " + exp + " " + sig + " x", TInfoSigParse::Malformed},
      {"; VELSIG2 " + id + " 1 " + exp + " " + sig + "\n\n", TInfoSigParse::NotLast},
      {";VELSIG2 " + id + " 1 " + exp + " " + sig, TInfoSigParse::None},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    TInfoSigLine line;
    EXPECT_EQ(ParseInfoSigLine("[NewSetup]\nVersionNew=6\n" + r.line, line), r.want);
  }
  int64_t t = 0;
  // 2028 is a leap year, so its 29 February parses and prints back unchanged; time 0 is
  // 1970-01-01.
  ASSERT_TRUE(ParseUtcText("2028-02-29T23:59:59Z", t));
  EXPECT_EQ(UtcText(t), "2028-02-29T23:59:59Z");
  EXPECT_EQ(UtcText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtcText(kNow), "2027-01-15T08:00:00Z");
}

TEST(UpdateSignatureKey, ANamedKeyIsTheOnlyOneTried) {
  // A bare signature tries both held keys. "id:sig" tries only the named key, leaving the other
  // slot empty, and strips the prefix. An id the agent does not hold fails with a reason naming
  // it.
  const TPublicKeys keys{std::string(128, '1'), std::string(128, '2')};
  const std::string sig(128, 'c');
  std::string tryKeys[2], bare, why;
  ASSERT_TRUE(KeysForSignature(sig, keys, tryKeys, bare, why)); // the old form: both
  EXPECT_EQ(tryKeys[0], keys.key);
  EXPECT_EQ(tryKeys[1], keys.next);
  ASSERT_TRUE(KeysForSignature(KeyIdOf(keys.next) + ":" + sig, keys, tryKeys, bare, why));
  EXPECT_EQ(tryKeys[0], "");
  EXPECT_EQ(tryKeys[1], keys.next);
  EXPECT_EQ(bare, sig);
  EXPECT_FALSE(KeysForSignature("0123456789abcdef:" + sig, keys, tryKeys, bare, why));
  EXPECT_EQ(why, "signed with key 0123456789abcdef, which this agent does not hold");
}

} // namespace
