// The agent telling its users about a new version instead of installing it:
// the INFORM file comes from the loopback server, the real agent shows it in
// its dialog, and an announced version is not announced again.
#include "e2e/agent_cycle.h"
#include "tools/velpack/Inform.h"

using namespace e2e;

namespace {

// The clear package token of the agents that e2e::BaseInput builds.
constexpr const char* kToken = "abcdefghijklmnopqrstuvwxyzabcdefghij";

// As velpack inform writes it.
std::string InformText(const std::string& clearToken, const std::string& content) {
  PackRng rng(11);
  return MakeInformText(clearToken, content, rng);
}

std::string Text(HWND wnd) {
  char buf[4096] = {};
  SendMessageA(wnd, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
  return buf;
}

class AgentInform : public AgentCycle {
protected:
  void Offer(const std::string& informText, const std::string& informUrl) {
    InstallAgent(server.Url("/upd"), kFlagAgentLog);
    OfferInform(informText, informUrl);
  }
};

} // namespace

TEST_F(AgentInform, TheNewsIsShownWholeOnceAndTheNextProbeFindsNothingNew) {
  Offer(InformText(kToken, "Version 2 | faster | smaller"), server.Url("/get/Setup.exe"));
  // A version offered before may be offered again a second later.
  Ini(original, "OriginalSetup", "ReAskSecondsInterval", "1");
  StartAgent("");
  HWND dlg = WaitInformDialog();
  ASSERT_NE(dlg, nullptr) << viewer.Text();
  // The window turns up before its children are made and filled.
  HWND edit = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        edit = FindWindowExA(dlg, nullptr, "RICHEDIT", nullptr);
        return edit && !Text(edit).empty();
      },
      10000));
  EXPECT_EQ(Text(edit), "Version 2 | faster | smaller");
  EXPECT_EQ(Text(dlg), "New Version");
  EXPECT_NE(FindWindowExA(dlg, nullptr, "Button", "Download"), nullptr);
  // The agent's timer keeps ticking under the dialog, and a tick does not
  // start a second probe meanwhile.
  PumpFor(2500);
  EXPECT_EQ(Probes(), 1u);
  EXPECT_EQ(Version(), "1") << "announced only once the user closed it";
  PostMessageA(dlg, WM_CLOSE, 0, 0);

  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 20000)) << viewer.Text();
  EXPECT_TRUE(WaitFor([&] { return Has(viewer.Text(), " ==== PerformAutoInform-4 ===="); }, 5000));
  EXPECT_TRUE(FileExists(dir / "News.txt")) << "the INFORM file stays";
  EXPECT_NE(Agent(), nullptr) << "the agent goes on after an announcement";
  EXPECT_EQ(Gets("/get/Setup.exe"), 0u);

  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnProbe);
  ASSERT_TRUE(WaitFor([&] { return Has(viewer.Text(), DecisionTrace(dcNotNewer)); }, 30000))
      << viewer.Text();
  EXPECT_EQ(Gets("/upd/News.txt"), 1u);
}

TEST_F(AgentInform, WithoutNewsTheAddressIsOpenedAtOnceAndCountsAsAnnounced) {
  // The address is a program, so the shell starts it: no browser is needed.
  const std::string opened = dir / "Opened.exe";
  ASSERT_TRUE(CopyFileTo(FixturePath("fakeproduct"), opened));
  reaper.Watch(opened);
  Offer(InformText(kToken, ""), "  " + opened + "  ");
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Has(ReadAll(opened + ".log"), "start"); }, 30000))
      << viewer.Text();
  EXPECT_TRUE(WaitFor([&] { return Version() == "2"; }, 10000)) << viewer.Text();
  EXPECT_EQ(FindWindowA("VRichEditBox", nullptr), nullptr);
}

TEST_F(AgentInform, AWrongTokenIsRefusedAndNothingIsShown) {
  Offer(InformText("zyxwvutsrqponmlkjihgfedcbazyxwvutsrq", "Buy now"),
        server.Url("/get/Setup.exe"));
  StartAgent("");
  Answer("Bad Secret Token!", "&OK");
  ASSERT_TRUE(WaitFor([&] { return Has(viewer.Text(), " ==== PerformShot-2 ===="); }, 20000))
      << viewer.Text();
  EXPECT_EQ(FindWindowA("VRichEditBox", nullptr), nullptr);
  EXPECT_FALSE(FileExists(dir / "News.txt"));
  EXPECT_EQ(Version(), "1");
  const std::string log = ReadAll(dir / "X_Agent.log");
  EXPECT_TRUE(Has(log, "ERROR: Bad Secret Token!")) << log;
}
