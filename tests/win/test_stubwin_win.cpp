/*
 * Drives the stub's main window inside its own message loop. A thread timer runs scripted steps
 * against the live window, and the tests check layout, fonts, visibility, close handling, agent
 * messages and progress bars. The fixture installs an in-memory package as the running file, with
 * English chosen through the language cache. It resets agent, download-abort and autoplay state
 * around each test. RunWindow points a global at a script, starts a 40 ms timer and runs the agent
 * or setup window. The test fails if the watchdog had to end the loop or the loop ended before
 * every step ran.
 */
#include "autoupdate/AgentState.h"
#include "autoupdate/AgentWindow.h"
#include "support/DownloadAbort.h"
#include "package/PackageWriter.h"
#include "package/PackageInfo.h"
#include "package/ProcessContext.h"
#include "setup/SetupOutcome.h"
#include "stub/Stub.h"
#include "ui/StubWin.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Utils.h"
#include "ui/LangStrings.h"
#include "ui/Progress.h"
#include "ui/VMsgBox.h"

#include "unit/package_fixtures.h"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Name source handed to ResetLanguageCache in SetUp and Install; the package holds one English
// entry.
std::string EnglishName() {
  return "ENGLISH";
}

// The descriptor of a package with one English entry; agent packages run
// the (idle) agent tick instead of the setup, so the window stays until a
// test closes it.
std::unique_ptr<TPackageInfo> Descriptor(int charset, bool agent) {
  // s0 becomes the window title the first test reads back and s1 the status text; the charset
  // comes from the caller, so the mirroring test can try 0, 177 and 178.
  PackageInput in;
  in.languages.push_back({"English",
                          {{"Charset", std::to_string(charset)},
                           {"FontSize", "8"},
                           {"FontName", "Tahoma"},
                           {"s0", "Main Window Title"},
                           {"s1", "Extracting Files..."}}});
  in.address = {"http://127.0.0.1/upd", "Product.info", "Agent.exe", "", ""};
  in.autoUpdateProg = agent ? 1 : 0;
  in.files.push_back(fixtures::MemFile("Engine.exe", "engine", 0));
  in.files.back().launch = true;
  // Build packs the input into package bytes, which TPackageInfo reads through the in-memory
  // reader.
  const std::string bytes = fixtures::Build(in);
  auto file = std::make_unique<MemReadFile>(bytes);
  return std::make_unique<TPackageInfo>(*file);
}

// Steps run one by one from a thread timer inside the window's own message
// loop; a watchdog ends a loop that does not end by itself.
struct Script {
  std::vector<std::function<void(HWND)>> steps;
  // Index of the next step; RunStep advances it before the step runs.
  size_t next = 0;
  // Tick count after which the watchdog may end the loop.
  DWORD deadline = 0;
  // Set once, so the watchdog destroys and quits only one time.
  bool timedOut = false;
};
// The script of the running RunWindow. The timer callback gets no user data, so it reaches the
// script through this global, which is null outside RunWindow.
Script* g_script = nullptr;

// On each tick it runs the next step against the current main window. Once all steps have run and
// the deadline has passed, it destroys the window and posts a quit, so that run() returns.
void CALLBACK RunStep(HWND, UINT, UINT_PTR, DWORD) {
  Script& s = *g_script;
  if (s.next < s.steps.size()) {
    // Advance first: a step may pump messages and re-enter here.
    auto& step = s.steps[s.next++];
    step(StubMainWindow());
  } else if (GetTickCount() > s.deadline && !s.timedOut) {
    s.timedOut = true;
    if (StubMainWindow()) DestroyWindow(StubMainWindow());
    PostQuitMessage(0);
  }
}

// Runs the main window (the agent's, unless told) until its loop ends;
// false when the watchdog ended it.
bool RunWindow(std::vector<std::function<void(HWND)>> steps, DWORD limitMs = 15000,
               const std::function<void()>& run = &RunAgentWindow) {
  // The script lives on this stack frame; the global points at it only while run() executes.
  Script s;
  s.steps = std::move(steps);
  s.deadline = GetTickCount() + limitMs;
  g_script = &s;
  // A thread timer with no window: its WM_TIMER is dispatched by whatever loop pumps this thread,
  // including run()'s own, and calls RunStep every 40 ms.
  const UINT_PTR timer = SetTimer(nullptr, 0, 40, &RunStep);
  run();
  // Killing the timer and clearing the global before returning keeps a later tick from reaching
  // the Script after this frame is gone.
  KillTimer(nullptr, timer);
  g_script = nullptr;
  // Fewer steps than given means the loop ended early, for example because a step destroyed the
  // window before the next tick.
  EXPECT_EQ(s.next, s.steps.size()) << "the loop ended before every step ran";
  return !s.timedOut;
}

// The screen rectangle mapped into the parent's client coordinates; passing the RECT as two POINTs
// converts both corners in one call.
RECT ChildRect(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string ClassOf(HWND w) {
  char buf[256] = {};
  GetClassNameA(w, buf, sizeof(buf));
  return buf;
}

// Stays all zero when the control reports no font, since WM_GETFONT then returns null.
LOGFONTA FontOf(HWND w) {
  LOGFONTA lf{};
  HFONT f = reinterpret_cast<HFONT>(SendMessageA(w, WM_GETFONT, 0, 0));
  if (f) GetObjectA(f, sizeof(lf), &lf);
  return lf;
}

// Checks the position, and the size as right-left and bottom-top, all in the parent's client
// coordinates.
void ExpectRect(HWND child, int x, int y, int w, int h, const char* what) {
  const RECT r = ChildRect(child);
  EXPECT_EQ(r.left, x) << what;
  EXPECT_EQ(r.top, y) << what;
  EXPECT_EQ(r.right - r.left, w) << what;
  EXPECT_EQ(r.bottom - r.top, h) << what;
}

// State is reset both before and after each test, so a failed test does not carry the agent
// window, the download abort or the autoplay flag into the next one.
class StubWin : public ::testing::Test {
protected:
  void SetUp() override {
    ResetLanguageCache(&EnglishName);
    ResetAgentWindowForTest();
    SetDownloadAbort(false);
  }
  void TearDown() override {
    SetRunningFileForTest(nullptr, "");
    ResetLanguageCache();
    ResetAgentWindowForTest();
    SetAutoPlayCancel(false);
    // The window handed its language's font to the boxes; give them theirs back.
    SetMsgBoxFont("Tahoma", 8, 1);
  }
  // Looping tests call this once per case, so the language cache is cleared each time before the
  // new descriptor and its argument line take effect.
  void Install(int charset, bool agent, const std::string& args = "") {
    ResetLanguageCache(&EnglishName);
    SetRunningFileForTest(Descriptor(charset, agent), args);
  }
};

// The first step checks the hidden window and the second destroys it; afterwards the handle must
// be invalid and StubMainWindow null.
TEST_F(StubWin, CentredHiddenWindowWithTitleChildrenAndFont) {
  Install(0, true);
  HWND seen = nullptr;
  ASSERT_TRUE(RunWindow({[&](HWND w) {
                           ASSERT_NE(w, nullptr);
                           seen = w;
                           EXPECT_FALSE(IsWindowVisible(w));
                           char title[256] = {};
                           GetWindowTextA(w, title, sizeof(title));
                           EXPECT_STREQ(title, "Main Window Title");
                           // The window class is named after ProgramPath().
                           EXPECT_TRUE(SameTextTrimmed(ClassOf(w), ProgramPath()));
                           EXPECT_EQ(GetClassLongA(w, GCL_STYLE) & CS_DBLCLKS,
                                     static_cast<DWORD>(CS_DBLCLKS));

                           const LONG style = GetWindowLongA(w, GWL_STYLE);
                           EXPECT_EQ(style & 0x02C80000, 0x02C80000);
                           EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

                           RECT r, work;
                           GetWindowRect(w, &r);
                           SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
                           // Centred in the work area: for a work area 1920 wide starting at 0,
                           // left is (1920 - 492) / 2 = 714.
                           EXPECT_EQ(r.right - r.left, 492);
                           EXPECT_EQ(r.bottom - r.top, 110);
                           EXPECT_EQ(r.left, work.left + (work.right - work.left - 492) / 2);
                           EXPECT_EQ(r.top, work.top + (work.bottom - work.top - 110) / 2);

                           HWND label = StatusLabelWindow(), bar = MainBarWindow(),
                                act = ActivityBarWindow();
                           EXPECT_TRUE(SameTextTrimmed(ClassOf(label), "Static"));
                           EXPECT_TRUE(SameTextTrimmed(ClassOf(bar), "msctls_progress32"));
                           EXPECT_TRUE(SameTextTrimmed(ClassOf(act), "msctls_progress32"));
                           // Label 70..410, main bar 70..462 and activity bar 416..462: both bars
                           // end at the same right edge.
                           ExpectRect(label, 70, 20, 340, 18, "label");
                           ExpectRect(bar, 70, 38, 392, 13, "main bar");
                           ExpectRect(act, 416, 20, 46, 13, "activity bar");
                           EXPECT_EQ(GetWindowLongA(label, GWL_STYLE) & ~WS_VISIBLE, WS_CHILD);
                           EXPECT_NE(GetWindowLongA(bar, GWL_STYLE) & WS_VISIBLE, 0);
                           EXPECT_EQ(GetWindowLongA(act, GWL_STYLE) & WS_VISIBLE, 0);
                           EXPECT_EQ(GetWindowTextLengthA(label), 0);

                           const LOGFONTA lf = FontOf(label);
                           // 8 points from the descriptor as a negative character height; at 96
                           // DPI, 8 * 96 / 72 = 10.67 rounds to 11.
                           EXPECT_EQ(lf.lfHeight, -11);
                           EXPECT_EQ(lf.lfCharSet, 0);
                           EXPECT_STREQ(lf.lfFaceName, "Tahoma");
                         },
                         [](HWND w) { DestroyWindow(w); }}));
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_EQ(StubMainWindow(), nullptr);
}

// For charsets 177 and 178 the label and activity bar swap sides. The label at 122 ends at 462,
// the main bar's right edge, and the activity bar at 70 spans 70..116.
TEST_F(StubWin, HebrewAndArabicMirrorLabelAndActivityBar) {
  struct Case {
    int charset;
    int labelX, activityX;
    LONG labelStyle, labelExStyle;
  } cases[] = {
      {0, 70, 416, 0x50000000, 0},
      {177, 122, 70, 0x50000002, WS_EX_RTLREADING},
      {178, 122, 70, 0x50000002, WS_EX_RTLREADING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    Install(c.charset, true);
    ASSERT_TRUE(RunWindow({[&](HWND) {
                             ExpectRect(StatusLabelWindow(), c.labelX, 20, 340, 18, "label");
                             ExpectRect(MainBarWindow(), 70, 38, 392, 13, "main bar");
                             ExpectRect(ActivityBarWindow(), c.activityX, 20, 46, 13,
                                        "activity bar");

                             // SetStatusLabel applies text, face, charset and size together; the
                             // label's style and extended style then follow the charset.
                             SetStatusLabel("Extracting Files...", "Arial", c.charset, 10);
                             HWND label = StatusLabelWindow();
                             EXPECT_EQ(GetWindowLongA(label, GWL_STYLE), c.labelStyle);
                             EXPECT_EQ(GetWindowLongA(label, GWL_EXSTYLE), c.labelExStyle);
                             char text[64] = {};
                             GetWindowTextA(label, text, sizeof(text));
                             EXPECT_STREQ(text, "Extracting Files...");
                             const LOGFONTA lf = FontOf(label);
                             // Compared with PointsToPixels rather than a fixed number, so the
                             // check follows the display density.
                             EXPECT_EQ(lf.lfHeight, -PointsToPixels(10));
                             EXPECT_EQ(lf.lfCharSet, c.charset);
                             EXPECT_STREQ(lf.lfFaceName, "Arial");
                           },
                           [](HWND w) { DestroyWindow(w); }}));
  }
}

// The setup job of the tests: when it began and what it found.
struct JobSeen {
  bool ran = false;
  DWORD at = 0;
  HWND window = nullptr;
};
// Reset by each test before the job is installed; RecordingJob writes it from inside the window's
// loop.
JobSeen g_jobSeen;

// Records when the job ran and which window was open, checks that ShowMainWindow refuses under
// /hide, and returns EngineRan with engine exit code 7 for ExitCodeOf to report.
SetupOutcome RecordingJob() {
  g_jobSeen.ran = true;
  g_jobSeen.at = GetTickCount();
  g_jobSeen.window = StubMainWindow();
  // Background operation: the window stays hidden whatever the job asks.
  EXPECT_FALSE(ShowMainWindow(true));
  ShowActivityBar(true);
  SetupOutcome out;
  out.result = SetupResult::EngineRan;
  out.engineExitCode = 7;
  return out;
}

TEST_F(StubWin, SetupJobBeginsASecondAfterTheWindowOpenedAndHandsBackItsOutcome) {
  Install(0, false, "/hide");
  SetSetupJobForTest(&RecordingJob);
  g_jobSeen = JobSeen{};
  HWND seen = nullptr;
  bool everVisible = false;
  // Keeps the last non-null window and whether it was ever visible; three ticks of 40 ms sample
  // the window before the job starts.
  auto watch = [&](HWND w) {
    if (w) seen = w;
    if (w && IsWindowVisible(w)) everVisible = true;
  };
  std::optional<SetupOutcome> out;
  const DWORD start = GetTickCount();
  ASSERT_TRUE(RunWindow({watch, watch, watch}, 15000, [&] { out = RunSetupWindow(); }));
  SetSetupJobForTest(nullptr);
  ASSERT_TRUE(g_jobSeen.ran);
  // Unsigned tick differences stay right across a GetTickCount wrap. The bounds allow the
  // one-second delay 100 ms of slack below and up to five seconds above.
  EXPECT_GE(g_jobSeen.at - start, 900u);
  EXPECT_LT(g_jobSeen.at - start, 5000u);
  // The job ran while the window was open; the window went after it.
  EXPECT_EQ(g_jobSeen.window, seen);
  EXPECT_NE(seen, nullptr);
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_FALSE(everVisible);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->result, SetupResult::EngineRan);
  EXPECT_EQ(ExitCodeOf(*out), 7u);
}

// Both cases end the loop before the job's delay, so no job runs and RunSetupWindow gives no
// outcome.
TEST_F(StubWin, NoSetupJobOnceTheWindowWentOrTheProgramWasToldToEnd) {
  const struct {
    const char* what;
    std::function<void(HWND)> step;
  } cases[] = {
      {"closed twice",
       [](HWND w) {
         // The first WM_CLOSE only aborts the download (as the close test below shows); the second
         // closes the window.
         PostMessageA(w, WM_CLOSE, 0, 0);
         PostMessageA(w, WM_CLOSE, 0, 0);
       }},
      {"quit posted to the window", [](HWND w) { PostMessageA(w, WM_QUIT, 0, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Install(0, false, "/hide");
    // A close in the previous case set the abort flag; clear it for the next.
    SetDownloadAbort(false);
    SetSetupJobForTest(&RecordingJob);
    g_jobSeen = JobSeen{};
    std::optional<SetupOutcome> out;
    ASSERT_TRUE(RunWindow({c.step}, 15000, [&] { out = RunSetupWindow(); }));
    SetSetupJobForTest(nullptr);
    EXPECT_FALSE(g_jobSeen.ran);
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(StubMainWindow(), nullptr);
  }
}

TEST_F(StubWin, ForegroundShowHidesAgain) {
  Install(0, true);
  ASSERT_TRUE(RunWindow({[](HWND w) {
                           EXPECT_TRUE(ShowMainWindow(true));
                           EXPECT_TRUE(IsWindowVisible(w));
                         },
                         [](HWND w) {
                           EXPECT_FALSE(ShowMainWindow(false));
                           EXPECT_FALSE(IsWindowVisible(w));
                           DestroyWindow(w);
                         }}));
  // With the window destroyed, a show request reports false.
  EXPECT_FALSE(ShowMainWindow(true));
}

// The first close sets the download abort but keeps the window; the second destroys it, and the
// abort stays set.
TEST_F(StubWin, FirstCloseOnlyAbortsTheDownloadSecondCloses) {
  Install(0, true);
  HWND seen = nullptr;
  ASSERT_TRUE(RunWindow({[&](HWND w) {
                           seen = w;
                           PostMessageA(w, WM_CLOSE, 0, 0);
                         },
                         [&](HWND w) {
                           EXPECT_EQ(w, seen);
                           EXPECT_TRUE(IsWindow(seen));
                           EXPECT_TRUE(DownloadAborted());
                           PostMessageA(w, WM_CLOSE, 0, 0);
                         }}));
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_TRUE(DownloadAborted());
}

// Receiver of the agent notifications.
std::vector<std::pair<WPARAM, LPARAM>> g_notes;
// Message number the client registers through wm_LocalMsg; the agent sends its notes to the client
// with it.
constexpr UINT kClientMsg = WM_APP + 7;
// Keeps every agent note in order and lets all other messages take the default path.
LRESULT CALLBACK ClientProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kClientMsg) {
    g_notes.push_back({wp, lp});
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

TEST_F(StubWin, AgentMessagesRegisterClientAndSetState) {
  // With /SleepX=5, the first step expects the auto-update counter to start at -5.
  Install(0, true, "/SleepX=5");
  WNDCLASSA wc{};
  wc.lpfnWndProc = &ClientProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "VStubWinTestClient";
  RegisterClassA(&wc);
  HWND client = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
  ASSERT_NE(client, nullptr);
  g_notes.clear();
  HWND seen = nullptr;
  // The registered shell message; the agent answers 0 until SetAutoPlayCancel(true), then 1.
  const UINT autoPlay = RegisterWindowMessageA("QueryCancelAutoPlay");

  ASSERT_TRUE(RunWindow(
      {[&](HWND w) {
         seen = w;
         const TAgentState& s = AgentWindowState();
         EXPECT_EQ(s.AutoUpdateTimerCount, -5);
         // wParam carries the client window, lParam the message number the notes use.
         SendMessageA(w, wm_LocalMsg, reinterpret_cast<WPARAM>(client), kClientMsg);
         EXPECT_EQ(s.ClientWindow, reinterpret_cast<uintptr_t>(client));
         EXPECT_EQ(s.ClientMessage, kClientMsg);

         // wm_ShutDown takes the lifetime from wParam; the arLifetime request through wm_AgentMsg
         // takes it from lParam, here -1.
         SendMessageA(w, wm_ShutDown, 7, 0);
         EXPECT_EQ(s.LifetimeTicks, 7);
         EXPECT_EQ(SendMessageA(w, wm_AgentMsg, arLifetime, -1), 0);
         EXPECT_EQ(s.LifetimeTicks, -1);

         // A user check sets the request, raises the counter from -5 to 1 and marks the
         // interactive check as requested.
         EXPECT_EQ(SendMessageA(w, wm_AgentMsg, arCheckNow, cnUserCheck), 0);
         EXPECT_TRUE(s.CheckNowRequest);
         EXPECT_EQ(s.AutoUpdateTimerCount, 1);
         EXPECT_EQ(s.InteractiveCheck, ucRequested);
         // A plain request neither lowers the counter nor
         // ends the user's check asked for.
         SendMessageA(w, wm_AgentMsg, arCheckNow, cnProbe);
         EXPECT_EQ(s.AutoUpdateTimerCount, 1);
         EXPECT_EQ(s.InteractiveCheck, ucRequested);

         EXPECT_FALSE(s.JustDownloadInfoFileRequest);
         EXPECT_EQ(SendMessageA(w, wm_AgentMsg, arJustDownloadInfo, 0), 0);
         EXPECT_TRUE(s.JustDownloadInfoFileRequest);
         // An unknown request code still returns 0.
         EXPECT_EQ(SendMessageA(w, wm_AgentMsg, 99, 5), 0);

         // The shell's question is answered only once asked for.
         EXPECT_EQ(SendMessageA(w, autoPlay, 0, 0), 0);
         SetAutoPlayCancel(true);
         EXPECT_EQ(SendMessageA(w, autoPlay, 0, 0), 1);
       },
       [&](HWND w) {
         // By the second tick the loop has dispatched the notes sent during the first: the agent
         // window handle, then the message for requests.
         const std::vector<std::pair<WPARAM, LPARAM>> expected = {
             {anAgentWindow, reinterpret_cast<LPARAM>(w)}, {anRequestMessage, wm_AgentMsg}};
         EXPECT_EQ(g_notes, expected);
         DestroyWindow(w);
       }}));
  EXPECT_FALSE(IsWindow(seen));
  // The end of the loop is posted last; nobody has dispatched it yet.
  MSG m;
  // The loop-ended note is still queued after the loop returns, so it is taken directly with
  // PeekMessage, and exactly one must be there.
  ASSERT_TRUE(PeekMessageA(&m, client, kClientMsg, kClientMsg, PM_REMOVE));
  EXPECT_EQ(m.wParam, anLoopEnded);
  EXPECT_EQ(m.lParam, 0);
  EXPECT_FALSE(PeekMessageA(&m, client, kClientMsg, kClientMsg, PM_REMOVE));
  DestroyWindow(client);
  // Unregistering lets the class be registered again by a later run in the same process.
  UnregisterClassA(wc.lpszClassName, wc.hInstance);
}

// A range of 70000 exceeds 16 bits; PBM_GETRANGE with FALSE returns the high limit.
TEST_F(StubWin, ProgressDrivesBothBarsBeyondSixteenBits) {
  Install(0, true);
  ASSERT_TRUE(RunWindow({[](HWND w) {
    HWND bar = MainBarWindow(), act = ActivityBarWindow();
    ShowActivityBar(true);
    EXPECT_NE(GetWindowLongA(act, GWL_STYLE) & WS_VISIBLE, 0);

    // Start(70000, 1) gives the main bar range 70000 at position 1, while the activity bar keeps a
    // range of 5 starting at 0.
    ProgressReporter().Start(70000, 1);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 70000);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 1);
    EXPECT_EQ(SendMessageA(act, PBM_GETRANGE, FALSE, 0), 5);
    EXPECT_EQ(SendMessageA(act, PBM_GETPOS, 0, 0), 0);
    for (int i = 0; i < 3; ++i)
      ProgressReporter().Step("x");
    // Steps reach the controls at most every few ms; a flush hands them on.
    FlushMainBars();
    // Position 1 plus three steps gives 4.
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 4);
    EXPECT_EQ(SendMessageA(act, PBM_GETPOS, 0, 0), MainBars().Activity());

    MainWinProgress(kProgStart, 10, 10, 1, "");
    MainWinProgress(kProgStep, 0, 0, 0, "");
    FlushMainBars();
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 10);

    // A burst of steps costs the controls one update, not one each.
    MainWinProgress(kProgStart, 1000, 0, 1, "");
    for (int i = 0; i < 500; ++i)
      MainWinProgress(kProgStep, 0, 0, 0, "");
    EXPECT_LT(SendMessageA(bar, PBM_GETPOS, 0, 0), 500);
    FlushMainBars();
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 500);
    DestroyWindow(w);
  }}));
  // The bars are gone: the sink must not reach for them.
  MainWinProgress(kProgStart, 10, 1, 1, "");
  MainWinProgress(kProgStep, 0, 0, 0, "");
}

// Not a test: keeps a filled-in main window and a message box on screen for
// scripts/screenshot.sh, which sets VEL_SCREENSHOT_HOLD_MS.
TEST_F(StubWin, HoldForScreenshot) {
  // The screenshot script sets this; without it the test is skipped.
  const char* hold = std::getenv("VEL_SCREENSHOT_HOLD_MS");
  if (!hold) GTEST_SKIP() << "only for scripts/screenshot.sh";
  // atoi gives 0 for text that is not a number, which makes both holds zero length.
  const DWORD ms = static_cast<DWORD>(std::atoi(hold));
  Install(0, true);
  ASSERT_TRUE(RunWindow({[&](HWND w) {
                          SetStatusLabel("Extracting Files...", "Tahoma", 0, 8);
                          ShowActivityBar(true);
                          MainWinProgress(kProgStart, 10, 4, 1, "");
                          MainWinProgress(kProgStep, 0, 0, 0, "");
                          ShowMainWindow(true);
                          SetForegroundWindow(w);
                          // The markers are flushed at once, so the waiting script sees them while
                          // the window or box is still up.
                          std::printf("SCREENSHOT main\n");
                          std::fflush(stdout);
                          WaitPumping(0, ms);
                          ShowMainWindow(false);
                          std::printf("SCREENSHOT box\n");
                          std::fflush(stdout);
                          MsgBoxShow(TBoxOwner::Heading,
                                     "Velkor will extract files to your Temp Drive (C:)<P>"
                                     "<P>Estimated space required on your Temp drive is: <T>  "
                                     "12.5 MB<P><B>Continue with Setup?</B>",
                                     "Confirm", "", 0, 4, ms);
                          DestroyWindow(w);
                        }},
                        60000));
}

} // namespace
