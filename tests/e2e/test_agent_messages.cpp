// The real stub running as an X_ copy: a product's client window registers,
// asks and changes the settings through real window messages, and hears
// when the agent ends.
#include "e2e/packages.h"
#include "ui/StubWin.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace e2e;

namespace {

constexpr UINT kClientMsg = WM_APP + 7;

// A window of the test process that keeps every notification it gets.
class ClientWindow {
public:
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
  ~ClientWindow() {
    DestroyWindow(wnd_);
    UnregisterClassA("VelkorTestClient", GetModuleHandleA(nullptr));
  }
  HWND Handle() const { return wnd_; }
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
  ASSERT_TRUE(
      WritePrivateProfileStringA("OriginalSetup", "VersionOriginal", "12", original.c_str()));
  ASSERT_TRUE(
      WritePrivateProfileStringA("OriginalSetup", "ProbeSecondsInterval", "-1", original.c_str()));

  ASSERT_NE(StartProgram("\"" + xPath + "\" /TRANSIENTx=|1|x|0|"), 0u);
  HWND agent = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (agent = FindWindowA(".AutoUpdate.X_Agent", nullptr)); }, 15000))
      << viewer.Text();
  // The copy took over the override bytes it was handed.
  EXPECT_NE(viewer.Text().find(" ==== Override bytes |1|255|0|255|255|255|255|255|"),
            std::string::npos)
      << viewer.Text();

  ClientWindow client;
  PostMessageA(agent, wm_LocalMsg, reinterpret_cast<WPARAM>(client.Handle()), kClientMsg);
  EXPECT_TRUE(WaitFor([&] { return client.Got(51, wm_AgentMsg); }, 5000));
  EXPECT_TRUE(client.Got(50, reinterpret_cast<LPARAM>(agent)));

  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, 4, 0), 12);
  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, 8, 0), -1);
  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, 12, 3600), 0);
  EXPECT_EQ(IniValue(original, "OriginalSetup", "ProbeSecondsInterval"), "3600");
  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, 8, 0), 3600);
  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, 20, 1), 0);
  EXPECT_EQ(SendMessageA(agent, wm_AgentMsg, 99, 1), 0);

  ASSERT_TRUE(CloseStubWindow(xPath));
  EXPECT_TRUE(WaitFor([&] { return client.Got(43, 0); }, 10000)) << viewer.Text();
}
