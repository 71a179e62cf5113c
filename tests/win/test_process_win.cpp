/*
 * Tests process lookup, window ranking and program control against fakeapp::Copy, a copy of a
 * fixture program started through fakeapp::Process with arguments such as /windows or /hang. Most
 * tests first wait, via WaitForFakeWindows, until TAnalizer sees the fixture's main window and two
 * dialogs. They then check that every lookup path (process status, snapshot, task list, window
 * list) and every way of ending the program agree on the same process. The later tests create a
 * Recorder window on the test thread itself to check that the waiting helpers dispatch messages,
 * stop when the window is gone and leave a posted WM_QUIT in the queue.
 */
#include "support/Dates.h"
#include "support/OsInfo.h"
#include "support/Process.h"
#include "support/ProcessViewer.h"
#include "support/Utils.h"
#include "support/PipeList.h"

#include "win/fake_app.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fakeapp::Copy;
using fakeapp::Process;

// Waits until the fixture shows its three windows; the main one, or nullptr.
HWND WaitForFakeWindows(const Process& p) {
  // Up to 10 s for startup, then up to 200 polls 50 ms apart, about 10 s more. A fresh TAnalizer
  // is used each round because windows keep appearing.
  WaitForInputIdle(p.handle(), 10000);
  for (int i = 0; i < 200; ++i) {
    TAnalizer a(p.id());
    a.Collect();
    HWND main = nullptr;
    int titled = 0;
    for (uint32_t k = 0; k < a.Count(); ++k) {
      const std::string title = WindowTextOf(a.Handle(k));
      if (title == "Fake App Main") main = a.Handle(k);
      // Counts every window whose title starts with "Fake "; the main window plus its two dialogs
      // make 3.
      if (title.rfind("Fake ", 0) == 0) ++titled;
    }
    if (main && titled == 3) return main;
    Sleep(50);
  }
  return nullptr;
}

TEST(ProcessWin, MainWindowOutranksItsOwnedDialogs) {
  Copy exe;
  ASSERT_TRUE(exe.ok());
  Process app(exe.Path(), "/windows");
  ASSERT_TRUE(app.started());
  HWND main = WaitForFakeWindows(app);
  ASSERT_NE(main, nullptr);

  TAnalizer a(app.id());
  a.Collect();
  // Score must follow Collect, since ScoreOf and Best read the scores it computes.
  a.Score();
  int dialogs = 0;
  for (uint32_t k = 0; k < a.Count(); ++k) {
    HWND w = a.Handle(k);
    if (w == main) {
      EXPECT_EQ(a.ScoreOf(k), 15); // 3 x 4 + title 2 + visible 1
    } else if (WindowClassName(w) == "VFakeAppDialog") {
      ++dialogs;
      EXPECT_EQ(a.ScoreOf(k), 3);
      EXPECT_EQ(TopOwnerWindow(w), main);
    }
  }
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(a.Best(), main);
  EXPECT_EQ(TopOwnerWindow(main), main);
  EXPECT_EQ(WindowClassName(main), "VFakeAppMain");
  EXPECT_TRUE(SameTextTrimmed(ExeNameOfWindow(main), exe.Name()));

  EXPECT_EQ(FindMainWindow(exe.Path(), true), main);
  // With the full-path flag false, the bare file name is enough to match.
  EXPECT_EQ(FindMainWindow(exe.Name(), false), main);
  // A bare file name is no full path.
  EXPECT_EQ(FindMainWindow(exe.Name(), true), nullptr);
}

TEST(ProcessWin, LookupsFindTheRunningProgram) {
  Copy exe;
  ASSERT_TRUE(exe.ok());
  Process app(exe.Path(), "/windows");
  ASSERT_TRUE(app.started());
  ASSERT_NE(WaitForFakeWindows(app), nullptr);
  const uint32_t pid = app.id();

  // Wine reports Windows 7, which takes the process-status lookup.
  EXPECT_EQ(ProcessIdOfExe(exe.Path(), true), pid);
  // With the flag true, only the full path matches, so the bare name gives 0. The 8.3 short form
  // of the path still matches.
  EXPECT_EQ(ProcessIdByProcessStatus(exe.Path(), true), pid);
  EXPECT_EQ(ProcessIdByProcessStatus(exe.Name(), false), pid);
  EXPECT_EQ(ProcessIdByProcessStatus(exe.Name(), true), 0u);
  EXPECT_EQ(ProcessIdBySnapshot(exe.Name(), false), pid);
  const std::string shortPath = ShortPathOf(exe.Path());
  ASSERT_FALSE(shortPath.empty());
  EXPECT_EQ(ProcessIdByProcessStatus(shortPath, true), pid) << shortPath;

  const std::string id = std::to_string(pid);
  // Each list maps a program to its process id, which PipeList::Value looks up by name, or by path
  // for the full-path variant.
  EXPECT_EQ(PipeList::Value(ProcessListPsapi(false), exe.Name(), true, false, "", "-"), id);
  EXPECT_EQ(PipeList::Value(ProcessListPsapi(true), exe.Path(), true, false, "", "-"), id);
  EXPECT_EQ(PipeList::Value(ProcessListFromWindows(), exe.Name(), true, false, "", "-"), id);
  EXPECT_EQ(PipeList::Value(ProcessList(false), exe.Name(), true, false, "", "-"), id);

  // One row per program, from its first window.
  const TWindowTable t = BuildWindowTable();
  const int row = PipeList::IndexOf(t.exeNames, exe.Name());
  ASSERT_GE(row, 0);
  EXPECT_EQ(PipeList::Item(t.processIds, row), id);
  const std::string cls = PipeList::Item(t.classNames, row);
  EXPECT_TRUE(cls == "VFakeAppMain" || cls == "VFakeAppDialog") << cls;
  int rows = 0;
  for (int k = 0; k < PipeList::Count(t.exeNames); ++k)
    if (SameTextTrimmed(PipeList::Item(t.exeNames, k), exe.Name())) ++rows;
  EXPECT_EQ(rows, 1);
  // The table's columns are parallel lists, so every column has one item per row.
  EXPECT_EQ(PipeList::Count(t.titles), PipeList::Count(t.exeNames));
  EXPECT_EQ(PipeList::Count(t.visible), PipeList::Count(t.exeNames));

  EXPECT_TRUE(IsProgramRunning(exe.Path()));
  // Surrounding spaces and quotes around the path are expected to be ignored.
  EXPECT_TRUE(IsProgramRunning("  \"" + exe.Path() + "\" "));
}

// Each way of ending the program, seen through its exit code: WM_CLOSE and
// WM_QUIT carry wParam 15 and lParam 255, termination gives 0.
TEST(ProcessWin, ClosingQuittingAndKillingEndTheProgram) {
  struct Case {
    const char* name;
    bool (*end)(const std::string&, bool);
    DWORD exitCode;
  } cases[] = {
      {"close", &CloseProgramWindow, 115255},
      {"quit", &QuitProgramWindow, 15255},
      {"kill", &KillProgram, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Copy per case means no earlier instance can still be running under the same path.
    Copy exe;
    ASSERT_TRUE(exe.ok());
    EXPECT_FALSE(IsProgramRunning(exe.Path()));
    Process app(exe.Path(), "/windows");
    ASSERT_TRUE(app.started());
    ASSERT_NE(WaitForFakeWindows(app), nullptr);
    EXPECT_TRUE(IsProgramRunning(exe.Path()));

    EXPECT_TRUE(c.end(exe.Path(), true));
    EXPECT_TRUE(WaitWhileRunning(exe.Path(), 15000));
    EXPECT_FALSE(IsProgramRunning(exe.Path()));
    // The exit code shows which way the program ended, not just that it ended.
    EXPECT_EQ(app.ExitCode(10000), c.exitCode);
  }
}

TEST(ProcessWin, WaitWhileRunningGivesUpAfterASecondByDefault) {
  Copy exe;
  ASSERT_TRUE(exe.ok());
  Process app(exe.Path(), "/windows");
  ASSERT_TRUE(app.started());
  ASSERT_NE(WaitForFakeWindows(app), nullptr);
  const int64_t start = MillisecondCounter();
  // A timeout of 0 takes the default wait, which the bounds below put at about one second (at
  // least 950 ms). The result is false because the program outlives it.
  EXPECT_FALSE(WaitWhileRunning(exe.Name(), 0));
  const int64_t elapsed = MillisecondCounter() - start;
  EXPECT_GE(elapsed, 950);
  EXPECT_LT(elapsed, 10000);
  // STILL_ACTIVE shows the program was only waited on, never stopped.
  EXPECT_EQ(app.ExitCode(0), static_cast<DWORD>(STILL_ACTIVE));
}

TEST(ProcessWin, ProgramWithoutWindowsHasNothingToPostTo) {
  Copy exe;
  ASSERT_TRUE(exe.ok());
  Process app(exe.Path(), "/hang=30000");
  ASSERT_TRUE(app.started());
  // The /hang fixture has no window to wait for, so the process list is polled instead, up to 100
  // times 50 ms apart.
  for (int i = 0; i < 100 && ProcessIdOfExe(exe.Path(), true) == 0; ++i)
    Sleep(50);
  EXPECT_EQ(ProcessIdOfExe(exe.Path(), true), app.id());
  EXPECT_EQ(FindMainWindow(exe.Path(), true), nullptr);
  EXPECT_FALSE(CloseProgramWindow(exe.Path(), true));
  EXPECT_FALSE(QuitProgramWindow(exe.Path(), true));
  // The list of this Windows comes from top-level windows.
  if (!IsWinXP()) {
    EXPECT_FALSE(IsProgramRunning(exe.Path()));
    EXPECT_FALSE(KillProgram(exe.Path(), true));
  }
  EXPECT_EQ(app.ExitCode(0), static_cast<DWORD>(STILL_ACTIVE));
}

TEST(ProcessWin, MissingProgramIsNotRunning) {
  const std::string missing = "Z:\\no\\such\\vel_missing_program.exe";
  EXPECT_EQ(ProcessIdOfExe(missing, true), 0u);
  EXPECT_EQ(FindMainWindow(missing, true), nullptr);
  EXPECT_FALSE(IsProgramRunning(missing));
  EXPECT_FALSE(IsProgramRunning(""));
  EXPECT_FALSE(PostToProgramWindow(missing, true, WM_USER, 1, 2));
  EXPECT_FALSE(KillProgram(missing, true));
  // Nothing matches the missing path, so there is nothing to wait for and the wait reports
  // success.
  EXPECT_TRUE(WaitWhileRunning(missing, 5000));
  // Wine's task list prints nothing, so this can only show that it returns.
  EXPECT_EQ(ProcessIdByTaskList(missing), 0u);
}

// --- Waiting with messages, on this thread's own windows -------------------

struct Recorder {
  // Only messages numbered WM_USER and above are recorded.
  std::vector<UINT> messages;
  HWND window = nullptr;

  Recorder() {
    // The class is registered once per process; later Recorders reuse it, and every one checks
    // that the first registration worked.
    static const bool registered = [] {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = &Recorder::Proc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "VelProcessTestWindow";
      return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    // Passing this as the create parameter lets Proc find the object for each message.
    window = CreateWindowA("VelProcessTestWindow", Title().c_str(), WS_POPUP, 0, 0, 10, 10, nullptr,
                           nullptr, GetModuleHandleA(nullptr), this);
  }
  ~Recorder() {
    if (IsWindow(window)) DestroyWindow(window);
    // Leave no message of this test for the next one.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // The window stores this object's address, so copying would leave it pointing at the original.
  Recorder(const Recorder&) = delete;
  // Another test program may run at the same time in the same Wine.
  static std::string Title() { return "recorder " + std::to_string(GetCurrentProcessId()); }
  Recorder& operator=(const Recorder&) = delete;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE comes before the window's other creation messages; until it stores the pointer,
    // self is null and nothing is recorded.
    if (msg == WM_NCCREATE)
      SetWindowLongPtrA(
          hwnd, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<Recorder*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self && msg >= WM_USER) self->messages.push_back(msg);
    if (msg == WM_TIMER) {
      // The timer is killed first so it cannot fire again for a window being destroyed.
      KillTimer(hwnd, wp);
      DestroyWindow(hwnd);
      return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
};

TEST(ProcessWin, PumpingDispatchesAndKeepsTheQuitMessage) {
  Recorder r;
  ASSERT_NE(r.window, nullptr);
  PostMessageA(r.window, WM_USER + 1, 0, 0);
  // YieldX(0) dispatches what is already queued, so the posted message reaches Proc before the
  // check.
  YieldX(0);
  ASSERT_EQ(r.messages.size(), 1u);

  PostMessageA(r.window, WM_USER + 2, 0, 0);
  const int64_t start = MillisecondCounter();
  // WaitPumping keeps dispatching for the whole span, at least 100 ms here, and handles the second
  // posted message along the way.
  WaitPumping(0, 100);
  EXPECT_GE(MillisecondCounter() - start, 100);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[1], static_cast<UINT>(WM_USER + 2));

  // A wait inside a handler must leave the end of the program to the loop.
  PostQuitMessage(7);
  YieldX(0);
  WaitPumping(0, 20);
  MSG m;
  // Both helpers must leave the posted WM_QUIT, with its code 7, in the queue.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 7u);
}

TEST(ProcessWin, WindowWaitEndsWhenTheWindowIsGone) {
  Recorder r;
  ASSERT_NE(r.window, nullptr);
  // Only dispatched timer messages destroy the window.
  SetTimer(r.window, 1, 200, nullptr);
  const int64_t start = MillisecondCounter();
  EXPECT_TRUE(WaitWhileWindowExists("VelProcessTestWindow", Recorder::Title()));
  EXPECT_FALSE(IsWindow(r.window));
  EXPECT_LT(MillisecondCounter() - start, 10000);

  // A class with no windows ends the wait at once with true.
  EXPECT_TRUE(WaitWhileWindowExists("VelNoSuchClass", ""));
  // Neither class nor title would wait for any window at all.
  EXPECT_FALSE(WaitWhileWindowExists("", ""));
}

TEST(ProcessWin, WindowWaitStopsWhenTheThreadIsToldToQuit) {
  Recorder r;
  ASSERT_NE(r.window, nullptr);
  PostQuitMessage(3);
  // The quit request ends the wait with false while the window still exists, and the WM_QUIT stays
  // queued for the caller.
  EXPECT_FALSE(WaitWhileWindowExists("VelProcessTestWindow", Recorder::Title()));
  EXPECT_TRUE(IsWindow(r.window));
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3u);
}

TEST(ProcessWin, ScreenFacts) {
  SetAutoPlayCancel(true);
  EXPECT_NE(AutoPlayMessageId(), 0);
  // When enabled, the id is the registered "QueryCancelAutoPlay" message; when disabled, it is 0.
  EXPECT_EQ(AutoPlayMessageId(), RegisterWindowMessageA("QueryCancelAutoPlay"));
  SetAutoPlayCancel(false);
  EXPECT_EQ(AutoPlayMessageId(), 0);

  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(PointsToPixels(72), dpi);
  // 72 points is one inch, so at 96 dpi 10 points gives MulDiv(10, 96, 72) = 13.
  EXPECT_EQ(PointsToPixels(10), MulDiv(10, dpi, 72));

  RECT area;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
  const POINT p = CenterInWorkArea(200, 100);
  // The origin sits half the spare space in; e.g. a 1024-wide work area from 0 centres a 200-wide
  // window at x = 412.
  EXPECT_EQ(p.x, area.left + (area.right - area.left - 200) / 2);
  EXPECT_EQ(p.y, area.top + (area.bottom - area.top - 100) / 2);

  // Null window handles give empty text or a null owner, not a failure.
  EXPECT_EQ(WindowClassName(nullptr), "");
  EXPECT_EQ(WindowTextOf(nullptr), "");
  EXPECT_EQ(TopOwnerWindow(nullptr), nullptr);
  EXPECT_EQ(ExeNameOfWindow(nullptr), "");
}

} // namespace
