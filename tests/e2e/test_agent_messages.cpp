// The real stub running as an X_ copy: a product's client window registers,
// asks and changes the settings through real window messages, and hears
// when the agent ends.
#include "autoupdate/AgentProtocol.h"
#include "e2e/packages.h"
#include "ui/StubWin.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace e2e;

namespace {

// The message number the client asks to be notified with; it travels as lParam of wm_LocalMsg, and
// Proc records only this message.
constexpr UINT kClientMsg = WM_APP + 7;

// Products were built with these numbers; they never change.
static_assert(arVersionOriginal == 4 && arVersionNew == 5 && arActivity == 7 &&
              arProbeInterval == 8 && arSetReAskLast == 15 && OverrideRequest(5) == 25 &&
              arLifetime == 30 && arCheckNow == 31 && cnUserCheck == 2 && arJustDownloadInfo == 32);
// The notices an agent sends to a registered client's window, as wParam of kClientMsg.
static_assert(anInfoDownload == 40 && anFileDownload == 41 && anSetupRun == 42 &&
              anLoopEnded == 43 && anAgentWindow == 50 && anRequestMessage == 51 &&
              kNoticeBegin == 1 && kNoticeEnd == 2);
static_assert(acIdle == 0 && acProbing == 1 && acDownloading == 2 && acRunningSetup == 3);

// A window of the test process that keeps every notification it gets.
class ClientWindow {
public:
  // The object's address goes into GWLP_USERDATA only after the window exists, so messages sent
  // during CreateWindowExA find no object and are just passed on.
  ClientWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VelkorTestClient";
    RegisterClassA(&wc);
    wnd_ = CreateWindowExA(0, wc.lpszClassName, "client", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                           nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrA(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // The window is destroyed first because a class cannot be unregistered while a window of it
  // still exists.
  ~ClientWindow() {
    DestroyWindow(wnd_);
    UnregisterClassA("VelkorTestClient", GetModuleHandleA(nullptr));
  }
  HWND Handle() const { return wnd_; }
  // Looks through every notice received so far, in any order, so a notice that arrived at any
  // earlier time still counts.
  bool Got(WPARAM wp, LPARAM lp) const {
    for (const auto& n : got_)
      if (n.first == wp && n.second == lp) return true;
    return false;
  }

private:
  static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<ClientWindow*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    if (msg == kClientMsg && self) self->got_.emplace_back(wp, lp);
    return DefWindowProcA(w, msg, wp, lp);
  }
  HWND wnd_ = nullptr;
  std::vector<std::pair<WPARAM, LPARAM>> got_;
};

// Gives "" for a missing file, section or key; values longer than 255 characters come back cut
// short.
std::string IniValue(const std::string& file, const char* section, const char* key) {
  char buf[256] = {};
  GetPrivateProfileStringA(section, key, "", buf, sizeof buf, file.c_str());
  return buf;
}

} // namespace

TEST(AgentMessages, AClientRegistersAsksChangesAndHearsTheEnd) {
  DebugViewer viewer;
  TempDir dir;
  ProcessReaper reaper;
  PackageInput input = BaseInput();
  input.autoUpdateProg = 1;
  const std::string xPath = MakePackage(dir, "X_Agent.exe", input);
  reaper.Watch(xPath);
  // The package names Info.txt: the agent's own file is Info.original.
  const std::string original = dir / "Info.original";
  // A version of 12 set here and answered at arVersionOriginal below shows that the agent reads
  // this file.
  ASSERT_TRUE(
      WritePrivateProfileStringA("OriginalSetup", "VersionOriginal", "12", original.c_str()));
  ASSERT_TRUE(
      WritePrivateProfileStringA("OriginalSetup", "ProbeSecondsInterval", "-1", original.c_str()));

  ASSERT_NE(StartProgram("\"" + xPath + "\" /TRANSIENTx=|1|x|0|"), 0u);
  HWND agent = nullptr;
  // Finds the agent by its class alone, and the assignment inside the lambda keeps the handle that
  // was found.
  ASSERT_TRUE(WaitFor([&] { return (agent = FindWindowA(".AutoUpdate.X_Agent", nullptr)); }, 15000))
      << viewer.Text();
  // The copy took over the override bytes it was handed.
  EXPECT_NE(viewer.Text().find(" ==== Override bytes |1|255|0|255|255|255|255|255|"),
            std::string::npos)
      << viewer.Text();

  ClientWindow client;
  // wParam carries the client's window and lParam the message to reply with; the agent answers
  // with anRequestMessage and anAgentWindow.
  PostMessageA(agent, wm_LocalMsg, reinterpret_cast<WPARAM>(client.Handle()), kClientMsg);
  EXPECT_TRUE(WaitFor([&] { return client.Got(anRequestMessage, wm_AgentMsg); }, 5000));
  // This is not waited for, so anAgentWindow must already be there by the time anRequestMessage
  // has arrived.
  EXPECT_TRUE(client.Got(anAgentWindow, reinterpret_cast<LPARAM>(agent)));

  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, arVersionOriginal, 0), 12);
  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, arProbeInterval, 0), -1);
  // A set answers 0, and the new value is then read back both from the file and through the agent.
  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, arSetProbeInterval, 3600), 0);
  EXPECT_EQ(IniValue(original, "OriginalSetup", "ProbeSecondsInterval"), "3600");
  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, arProbeInterval, 0), 3600);
  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, OverrideRequest(0), 1), 0);
  // An unknown request number also answers 0, so 0 alone does not show that a request was
  // understood.
  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, 99, 1), 0); // no such request

  ASSERT_TRUE(CloseStubWindow(xPath));
  // Once the stub window is closed, the client gets anLoopEnded with lParam 0.
  EXPECT_TRUE(WaitFor([&] { return client.Got(anLoopEnded, 0); }, 10000)) << viewer.Text();
}
