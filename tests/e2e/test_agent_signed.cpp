// An agent whose package carries its publisher's public key runs only the
// setups signed for the version they are offered as, and takes only INFO
// files signed, fresh and not older than the last: everything else is
// refused before the product is touched.
#include "e2e/agent_cycle.h"
#include "package/PackageWriter.h"
#include "support/InfoSignature.h"
#include "support/Sha256.h"
#include "tools/velpack/InfoSigning.h"
#include "tools/velpack/Inform.h"
#include "tools/velpack/Signing.h"

#include <ctime>
#include <functional>

using namespace e2e;

namespace {

// Each test gets two fresh keys: key is the one the agent's package carries, otherKey is never
// named in any package, so what it signs stands for a stranger's signature.
class AgentSigned : public AgentCycle {
protected:
  void SetUp() override {
    AgentCycle::SetUp();
    ASSERT_EQ(GenerateSigningKey(key), "");
    ASSERT_EQ(GenerateSigningKey(otherKey), "");
  }
  // Builds Agent.exe pointed at the test server's /upd with key as its public key in lower-case
  // hex; given next, the package also names that key as the next one, which an INFO file may later
  // be signed with.
  void InstallSignedAgent(const SigningKey* next = nullptr) {
    PackageInput input = BaseInput();
    input.autoUpdateProg = 1;
    input.flags |= kFlagAgentLog;
    input.address[kUpdateLocation] = server.Url("/upd");
    input.address[kPublicKey] = HexLower(key.pub.data(), key.pub.size());
    if (next) input.address[kNextPublicKey] = HexLower(next->pub.data(), next->pub.size());
    MakePackage(dir, "Agent.exe", input);
  }
  // The INFO file as it is now, signed and served.
  void ServeInfo(const SigningKey& k, int64_t serial, int64_t expiresIn = 30 * 86400) {
    std::string text;
    // The file expires expiresIn seconds from now, so the default is thirty days ahead and a
    // negative value, as in the expired case with -3600, gives a file that ran out an hour ago.
    ASSERT_EQ(SignInfoText(k, ReadAll(info), serial, std::time(nullptr) + expiresIn, text), "");
    server.Serve("/upd/Info.txt", {.body = text});
  }
  // A signing failure is only an EXPECT, so the test goes on with whatever hex holds and fails
  // later on what the agent does with it.
  std::string Signature(const SigningKey& k, const std::string& path, int64_t version) {
    std::string hex;
    EXPECT_EQ(SignFile(k, path, version, hex), "");
    return hex;
  }

  SigningKey key, otherKey;
};

} // namespace

TEST_F(AgentSigned, OnlyAnUpdateSignedForTheOfferedVersionRuns) {
  EngineEnv engine(dir, "0", "1");
  InstallSignedAgent();
  OfferUpdate(server.Url("/upd"));
  Ini(original, "OriginalSetup", "ReAskSecondsInterval", "1");
  // Signed for version 2, the version the offer names; the last refused case pairs this valid
  // signature with changed bytes.
  const std::string good = Signature(key, update, 2);
  // The same setup with one byte of its program changed: its token still
  // reads as the agent's own.
  std::string changed = ReadAll(update);
  changed[0x400] ^= 0x20;
  // Each case pairs the signature written into the INFO file with the body served as Update.exe.
  struct Refused {
    const char* what;
    std::string signature;
    std::string body;
  } refused[] = {
      {"unsigned", "", ReadAll(update)},
      {"signed by another key", Signature(otherKey, update, 2), ReadAll(update)},
      {"signed for a lower version", Signature(key, update, 1), ReadAll(update)},
      {"a byte changed after signing", good, changed},
  };
  StartProduct();
  size_t probes = 0;
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    Ini(info, "NewSetup", "SignatureOfUpdateFile", r.signature);
    ServeInfo(key, 1);
    server.Serve("/upd/Update.exe", {.body = r.body});
    // The first case starts the agent, whose first probe finds the offer; later ones wait 1.5 s so
    // the one-second re-ask interval has passed, then ask the running copy to probe again.
    if (probes == 0) {
      StartAgent("");
    } else {
      PumpFor(1500);
      SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
    }
    // Each refusal raises one box naming the download's URL; it must be answered before the probe
    // can end.
    Answer("Bad Signature! " + server.Url("/upd/Update.exe"), "&OK");
    WaitProbeDone(++probes);
    EXPECT_FALSE(engine.Ran());
    EXPECT_EQ(Version(), "1");
    EXPECT_EQ(Count(ProductLog(), "close"), 0u) << "the product was touched";
    EXPECT_FALSE(FileExists(dir / "Update.exe")) << "a refused file is deleted";
  }
  const std::string log = ReadAll(dir / "X_Agent.log");
  // One error line per refused case, four in all; only the unsigned and the changed-byte reasons
  // are checked by their text.
  EXPECT_EQ(Count(log, "ERROR: Bad Signature! "), 4u) << log;
  EXPECT_TRUE(Has(log, "the file is not signed")) << log;
  EXPECT_TRUE(Has(log, "the signature does not match the file")) << log;

  // Signed for version 2 and offered as version 2: it runs.
  Ini(info, "NewSetup", "SignatureOfUpdateFile", good);
  ServeInfo(key, 1);
  server.Serve("/upd/Update.exe", {.body = ReadAll(update)});
  PumpFor(1500);
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
  // Only this last offer reaches the engine and closes the product, which the loop checked never
  // happened before.
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(engine.Ran());
  EXPECT_TRUE(Has(ProductLog(), "close"));
}

// Unsigned news is refused with a box and nothing shown; once the AutoInform section carries its
// signature for version 2, the news dialog opens and, after it closes, the recorded version is 2.
TEST_F(AgentSigned, SignedNewsIsShownAndUnsignedNewsIsNot) {
  InstallSignedAgent();
  Ini(original, "OriginalSetup", "ReAskSecondsInterval", "1");
  PackRng rng(3);
  const std::string news =
      MakeInformText("abcdefghijklmnopqrstuvwxyzabcdefghij", "Version 2 is signed.", rng);
  const std::string newsFile = updates / "News.txt";
  ASSERT_TRUE(WriteFileText(newsFile, news));
  OfferInform(news, "");
  ServeInfo(key, 1);
  StartAgent("");
  Answer("Bad Signature! " + server.Url("/upd/News.txt"), "&OK");
  WaitProbeDone(1);
  // No window of this class exists, so the news text was never displayed.
  EXPECT_EQ(FindWindowA("VRichEditBox", nullptr), nullptr);
  EXPECT_EQ(Version(), "1");

  Ini(info, "AutoInform", "SignatureOfInformFile", Signature(key, newsFile, 2));
  ServeInfo(key, 1);
  PumpFor(1500);
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
  HWND dlg = WaitInformDialog();
  ASSERT_NE(dlg, nullptr) << viewer.Text();
  PostMessageA(dlg, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return Version() == "2"; }, 20000)) << viewer.Text();
}

TEST_F(AgentSigned, AnInfoFileUnsignedReplayedOrExpiredIsRefusedAndTheNextKeyIsTaken) {
  EngineEnv engine(dir, "0", "1");
  SigningKey next;
  ASSERT_EQ(GenerateSigningKey(next), "");
  InstallSignedAgent(&next);
  OfferUpdate(server.Url("/upd"));
  Ini(original, "OriginalSetup", "ReAskSecondsInterval", "1");
  // The setup names the key that signed it.
  Ini(info, "NewSetup", "SignatureOfUpdateFile",
      KeyIdOf(HexLower(key.pub.data(), key.pub.size())) + ":" + Signature(key, update, 2));
  server.Serve("/upd/Update.exe", {.body = ReadAll(update)});
  // Kept so the real offer of version 2 can be put back after the serial-5 file, which offers
  // version 1 and so nothing new.
  const std::string offer = ReadAll(info);
  // Serial 5 offering nothing new: taken, and remembered.
  Ini(info, "NewSetup", "VersionNew", "1");
  ServeInfo(key, 5);
  StartAgent("");
  WaitProbeDone(1);
  // Restored so each refused INFO file below would offer version 2 if it were taken.
  ASSERT_TRUE(WriteFileText(info, offer));
  struct Refused {
    const char* what;
    std::function<void()> serve;
    const char* why;
  } refused[] = {
      {"unsigned", [&] { server.Serve("/upd/Info.txt", {.body = offer}); },
       "the INFO file is not signed"},
      {"an older one replayed", [&] { ServeInfo(key, 4); },
       "the INFO file's serial 4 is lower than 5"},
      {"expired", [&] { ServeInfo(key, 6, -3600); }, "the INFO file expired at "},
  };
  // One probe has already run, so the count the agent must reach starts above it.
  size_t probes = 1;
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    r.serve();
    PumpFor(1500);
    SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
    WaitProbeDone(++probes);
    const std::string log = ReadAll(dir / "X_Agent.log");
    EXPECT_TRUE(Has(log, std::string("GetOkToPerformAU = 0 - Refused .INFO file: ") + r.why))
        << log;
  }
  EXPECT_EQ(Gets("/upd/Update.exe"), 0u) << "a refused INFO file offered nothing";
  EXPECT_FALSE(engine.Ran());
  // Refused files leave the remembered serial at 5; only a taken one moves it, as the rotated file
  // does to 6.
  EXPECT_EQ(IniValue(original, "OriginalSetup", "InfoSerial"), "5");

  // Rotated: signed with the package's next key, it is taken and acted on.
  ServeInfo(next, 6);
  PumpFor(1500);
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(engine.Ran());
  EXPECT_EQ(IniValue(original, "OriginalSetup", "InfoSerial"), "6");
}
