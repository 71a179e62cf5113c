// An agent whose package carries its publisher's public key runs only the
// setups signed for the version they are offered as: everything else is
// refused before the product is touched.
#include "e2e/agent_cycle.h"
#include "package/PackageWriter.h"
#include "support/Sha256.h"
#include "tools/velpack/Inform.h"
#include "tools/velpack/Inform.h"
#include "tools/velpack/Signing.h"

using namespace e2e;

namespace {

class AgentSigned : public AgentCycle {
protected:
  void SetUp() override {
    AgentCycle::SetUp();
    ASSERT_EQ(GenerateSigningKey(key), "");
    ASSERT_EQ(GenerateSigningKey(otherKey), "");
  }
  void InstallSignedAgent() {
    PackageInput input = BaseInput();
    input.autoUpdateProg = 1;
    input.flags |= kFlagAgentLog;
    input.address[kUpdateLocation] = server.Url("/upd");
    input.address[kPublicKey] = HexLower(key.pub.data(), key.pub.size());
    MakePackage(dir, "Agent.exe", input);
  }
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
  const std::string good = Signature(key, update, 2);
  // The same setup with one byte of its program changed: its token still
  // reads as the agent's own.
  std::string changed = ReadAll(update);
  changed[0x400] ^= 0x20;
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
    server.Serve("/upd/Info.txt", {.body = ReadAll(info)});
    server.Serve("/upd/Update.exe", {.body = r.body});
    if (probes == 0) {
      StartAgent("");
    } else {
      PumpFor(1500);
      SendMessageA(Agent(), wm_AgentMsg, 31, 1);
    }
    Answer("Bad Signature! " + server.Url("/upd/Update.exe"), "&OK");
    WaitProbeDone(++probes);
    EXPECT_FALSE(engine.Ran());
    EXPECT_EQ(Version(), "1");
    EXPECT_EQ(Count(ProductLog(), "close"), 0u) << "the product was touched";
    EXPECT_FALSE(FileExists(dir / "Update.exe")) << "a refused file is deleted";
  }
  const std::string log = ReadAll(dir / "X_Agent.log");
  EXPECT_EQ(Count(log, "ERROR: Bad Signature! "), 4u) << log;
  EXPECT_TRUE(Has(log, "the file is not signed")) << log;
  EXPECT_TRUE(Has(log, "the signature does not match the file")) << log;

  // Signed for version 2 and offered as version 2: it runs.
  Ini(info, "NewSetup", "SignatureOfUpdateFile", good);
  ServeOffer();
  PumpFor(1500);
  SendMessageA(Agent(), wm_AgentMsg, 31, 1);
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(engine.Ran());
  EXPECT_TRUE(Has(ProductLog(), "close"));
}

TEST_F(AgentSigned, SignedNewsIsShownAndUnsignedNewsIsNot) {
  InstallSignedAgent();
  Ini(original, "OriginalSetup", "ReAskSecondsInterval", "1");
  PackRng rng(3);
  const std::string news =
      MakeInformText("abcdefghijklmnopqrstuvwxyzabcdefghij", "Version 2 is signed.", rng);
  const std::string newsFile = updates / "News.txt";
  ASSERT_TRUE(WriteFileText(newsFile, news));
  OfferInform(news, "");
  StartAgent("");
  Answer("Bad Signature! " + server.Url("/upd/News.txt"), "&OK");
  WaitProbeDone(1);
  EXPECT_EQ(FindWindowA("VRichEditBox", nullptr), nullptr);
  EXPECT_EQ(Version(), "1");

  Ini(info, "AutoInform", "SignatureOfInformFile", Signature(key, newsFile, 2));
  server.Serve("/upd/Info.txt", {.body = ReadAll(info)});
  PumpFor(1500);
  SendMessageA(Agent(), wm_AgentMsg, 31, 1);
  HWND dlg = WaitInformDialog();
  ASSERT_NE(dlg, nullptr) << viewer.Text();
  PostMessageA(dlg, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return Version() == "2"; }, 20000)) << viewer.Text();
}
