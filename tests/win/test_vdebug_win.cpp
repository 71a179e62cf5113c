/*
 * Tests the Windows debug trace channel against a fake viewer window, and the developer-mode
 * switch. FakeViewer registers the viewer's window class once, creates its window on a worker
 * thread and signals when that window exists, before the test writes. Its window procedure appends
 * each registered debug message's channel id and atom text to one process-wide list, which the
 * tests read back. A pumping viewer dispatches messages, while a non-pumping one stays hung until
 * its destructor releases it.
 */
#include "support/VDebug.h"
#include "support/VDebugPlatform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A stand-in for the debug viewer: a top-level window of the viewer's class
// on its own thread, reading each chunk from its atom while the send lasts.
class FakeViewer {
public:
  explicit FakeViewer(bool pumping) : pumping_(pumping) {
    // Registration runs once per process even though each test builds a new viewer, because
    // RegisterClassA fails for a class name that is already registered.
    static const bool registered = [] {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = &FakeViewer::WndProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = ".VDebug.";
      return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    // The list is static and shared by every viewer, so it is emptied here before a test sends
    // anything.
    received().clear();
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &FakeViewer::Run, this, 0, nullptr);
    // Waiting until the thread has created its window keeps a test from writing before a viewer
    // exists; if the wait times out, hwnd() may still be null, which the tests assert against.
    WaitForSingleObject(ready_, 10000);
  }
  ~FakeViewer() {
    // Release is set first so a hung thread can destroy its own window and exit; a pumping thread
    // instead quits on WM_CLOSE, whose WM_DESTROY posts the quit message.
    SetEvent(release_);
    if (hwnd_) PostMessageA(hwnd_, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread_, 20000);
    CloseHandle(thread_);
    CloseHandle(ready_);
    CloseHandle(release_);
  }
  FakeViewer(const FakeViewer&) = delete;
  FakeViewer& operator=(const FakeViewer&) = delete;

  HWND hwnd() const { return hwnd_; }
  static std::vector<std::pair<WPARAM, std::string>>& received() {
    static std::vector<std::pair<WPARAM, std::string>> r;
    return r;
  }

private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    static const UINT debugMsg = RegisterWindowMessageA(".V_DebugMsg.");
    if (msg == debugMsg) {
      char text[256] = {};
      // The sender's text arrives as a global atom named in lParam; the 256-byte buffer bounds how
      // much of it is read back.
      GlobalGetAtomNameA(static_cast<ATOM>(lp), text, sizeof(text));
      received().emplace_back(wp, text);
      return 0;
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wp, lp);
  }

  static DWORD WINAPI Run(void* arg) {
    auto* self = static_cast<FakeViewer*>(arg);
    self->hwnd_ = CreateWindowA(".VDebug.", "viewer", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    SetEvent(self->ready_);
    // The hung thread owns the window but never calls GetMessage, so a message sent to it cannot
    // be answered until the window is gone.
    if (!self->pumping_) {
      // Hung: takes no messages until the test lets go.
      WaitForSingleObject(self->release_, 30000);
      DestroyWindow(self->hwnd_);
      return 0;
    }
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0)
      DispatchMessageA(&m);
    return 0;
  }

  bool pumping_;
  HWND hwnd_ = nullptr;
  HANDLE ready_ = nullptr, release_ = nullptr, thread_ = nullptr;
};

class DebugViewerChannel : public ::testing::Test {
protected:
  void SetUp() override {
    ResetDebugSink();
    DebugWriteln(); // an empty buffer for each test
  }
};

TEST_F(DebugViewerChannel, ViewerReceivesEachChunkAsAnAtom) {
  FakeViewer viewer(true);
  ASSERT_NE(viewer.hwnd(), nullptr);
  const std::string a(128, 'a'), b(128, 'b'), c(44, 'c');
  // A 300-character line arrives as three chunks: 128 'a', 128 'b', then 44 'c' with the newline
  // added, so lines are cut every 128 characters and the newline travels on the last chunk.
  DebugWriteln(a + b + c);
  auto& got = FakeViewer::received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].second, a);
  EXPECT_EQ(got[1].second, b);
  EXPECT_EQ(got[2].second, c + "\n");
  for (const auto& g : got)
    EXPECT_EQ(g.first, DebugChannelId);
  // The sender removes each atom after the send.
  EXPECT_EQ(GlobalFindAtomA(a.c_str()), 0);
  EXPECT_EQ(GlobalFindAtomA((c + "\n").c_str()), 0);

  // A short line ending in a space still arrives as one chunk, with the newline added after the
  // space.
  DebugWriteln(DebugPid() + " ==== STUB START ====> ");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].second, DebugPid() + " ==== STUB START ====> \n");
}

TEST_F(DebugViewerChannel, HungViewerDoesNotStallTracing) {
  FakeViewer viewer(false);
  ASSERT_NE(viewer.hwnd(), nullptr);
  const DWORD start = GetTickCount();
  DebugWriteln("to a viewer that takes no messages");
  // Finishing in under ten seconds shows that the send gives up on a window that answers nothing,
  // and the atom is still deleted afterward.
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_EQ(GlobalFindAtomA("to a viewer that takes no messages\n"), 0);
}

TEST_F(DebugViewerChannel, NoViewerTracingReturnsAtOnce) {
  // No viewer window may exist here, so each write has nobody to send to; 100 lines of 300
  // characters in under two seconds checks that such writes return quickly.
  ASSERT_EQ(FindWindowA(".VDebug.", nullptr), nullptr);
  const DWORD start = GetTickCount();
  for (int i = 0; i < 100; ++i)
    DebugWriteln(std::string(300, 'x'));
  EXPECT_LT(GetTickCount() - start, 2000u);
}

TEST(DeveloperModeWin, EnvironmentVariable) {
  const struct {
    const char* value; // nullptr = unset
    bool developer;
  } cases[] = {{nullptr, false}, {"582", true}, {" 582", false}, {"", false}};
  for (const auto& c : cases) {
    SetEnvironmentVariableA("DVX", c.value);
    std::string value;
    const bool exists = ReadEnvironment("DVX", value);
    EXPECT_EQ(exists, c.value != nullptr) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(IsDeveloperCode(exists, value), c.developer) << (c.value ? c.value : "(unset)");
  }
  // The answer is kept for the life of the process.
  SetEnvironmentVariableA("DVX", "582");
  const bool first = IsDeveloperMode();
  // The variable is switched to the opposite of the first answer, so an unchanged second answer
  // shows the result is cached.
  SetEnvironmentVariableA("DVX", first ? nullptr : "582");
  EXPECT_EQ(IsDeveloperMode(), first);
  SetEnvironmentVariableA("DVX", nullptr);
}

} // namespace
