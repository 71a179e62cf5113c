/*
 * Drives the update-notice dialog through InformDialog and checks its layout, text, fonts and
 * button behaviour by finding its rich-edit and button children. Each fixture test installs
 * RecordOpen as the opener, so any address the dialog would open lands in g_opened; TearDown
 * passes nullptr to clear it. The callback handed to Drive gets the dialog's handle, inspects it
 * and usually posts WM_CLOSE so that the modal call returns. InformLayout is also checked on its
 * own, as a pure function from a client size to rectangles.
 */
#include "autoupdate/InformDialog.h"
#include "win/modal_driver.h"

#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Wraps modal::Drive for this dialog by naming the window class VRichEditBox, which the tests also
// search for; the lambda is what shows the dialog, and holdMs is passed on unchanged.
bool Drive(const TInformDlgArgs& args, const std::function<void(HWND)>& onDialog,
           DWORD holdMs = 0) {
  return modal::Drive(
      "VRichEditBox", [&] { return InformDialog(args); }, onDialog, holdMs);
}

// Every address handed to the opener in the current test, in call order; SetUp empties it.
std::vector<std::string> g_opened;
// Returns true for each address, so every open counts as a success.
bool RecordOpen(const std::string& address) {
  g_opened.push_back(address);
  return true;
}

class InformDlg : public ::testing::Test {
protected:
  void SetUp() override {
    g_opened.clear();
    SetInformOpenerForTest(RecordOpen);
  }
  void TearDown() override { SetInformOpenerForTest(nullptr); }

  // Builds arguments that differ only in address and content; title, caption and face are fixed,
  // and tests that need another face overwrite faceName afterwards.
  static TInformDlgArgs Args(const std::string& address, const std::string& content) {
    TInformDlgArgs a;
    a.title = "New Version";
    a.buttonCaption = "Download";
    a.faceName = "Tahoma";
    a.address = address;
    a.content = content;
    return a;
  }
};

// The first RICHEDIT child, or null when there is none.
HWND Edit(HWND dlg) {
  return FindWindowExA(dlg, nullptr, "RICHEDIT", nullptr);
}
// Null when the dialog was built without a button, which the test without an address expects.
HWND Button(HWND dlg) {
  return FindWindowExA(dlg, nullptr, "Button", nullptr);
}

// A child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // A RECT is two POINTs in a row, so a count of 2 converts both corners at once from screen to
  // parent client coordinates.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Compares width and height rather than right and bottom; what labels the failing field in the
// output.
void ExpectRect(const RECT& actual, int x, int y, int w, int h, const char* what) {
  EXPECT_EQ(actual.left, x) << what;
  EXPECT_EQ(actual.top, y) << what;
  EXPECT_EQ(actual.right - actual.left, w) << what;
  EXPECT_EQ(actual.bottom - actual.top, h) << what;
}

std::string FaceOf(HWND wnd) {
  // WM_GETFONT gives null for a control using the system font; that case and a failed GetObjectA
  // both read as an empty face.
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(wnd, WM_GETFONT, 0, 0));
  LOGFONTA lf = {};
  if (!font || !GetObjectA(font, sizeof lf, &lf)) return "";
  return lf.lfFaceName;
}

std::string EditText(HWND edit) {
  // The buffer holds the length plus the terminator; the result is then cut to the count
  // GetWindowTextA copied, which drops the NUL.
  std::string s(GetWindowTextLengthA(edit) + 1, '\0');
  s.resize(GetWindowTextA(edit, s.data(), static_cast<int>(s.size())));
  return s;
}

TEST(InformLayoutTable, FollowsTheClientSize) {
  // The offsets are the ones the live dialog is checked against: 398 = 401 - 3, the line at 257 =
  // 300 - 43 with the band one pixel below it, and the button top 267 = 300 - 33. Without a button
  // the edit takes the whole height of 300.
  const TInformLayout with = InformLayout(401, 300, true);
  ExpectRect(with.edit, 3, 0, 398, 257, "edit");
  ExpectRect(with.button, 120, 267, 160, 25, "button"); // (401 - 160) / 2 truncates
  EXPECT_EQ(with.lineY, 257);
  EXPECT_EQ(with.bandTop, 258);
  const TInformLayout without = InformLayout(401, 300, false);
  ExpectRect(without.edit, 3, 0, 398, 300, "edit without a button");
}

TEST_F(InformDlg, WithAnAddressTheButtonSitsCentredBelowTheTextAndFollowsAResize) {
  // The address has blanks on both sides and must still give a button; the content is plain text,
  // so the edit shows it unchanged, bar included.
  const bool shown =
      Drive(Args("  http://127.0.0.1/get  ", "Version 2 is out | with news"), [](HWND dlg) {
        RECT c;
        GetClientRect(dlg, &c);
        HWND edit = Edit(dlg), button = Button(dlg);
        ASSERT_TRUE(edit && button);
        // The edit keeps a 3-pixel left margin and leaves 43 pixels at the bottom; the button top
        // sits 33 pixels above the client bottom, centred by the same truncating division as the
        // table.
        ExpectRect(ChildRect(edit), 3, 0, c.right - 3, c.bottom - 43, "edit");
        ExpectRect(ChildRect(button), (c.right - 160) / 2, c.bottom - 33, 160, 25, "button");
        EXPECT_EQ(EditText(edit), "Version 2 is out | with news");
        EXPECT_EQ(GetWindowLongPtrA(button, GWLP_USERDATA), 1);
        EXPECT_EQ(GetFocus(), button);

        // Resizing to 517 by 433 outer pixels must move both children by the same rules, so the
        // checks repeat against the new client rectangle.
        SetWindowPos(dlg, nullptr, 0, 0, 517, 433, SWP_NOMOVE | SWP_NOZORDER);
        GetClientRect(dlg, &c);
        ExpectRect(ChildRect(edit), 3, 0, c.right - 3, c.bottom - 43, "edit after resize");
        ExpectRect(ChildRect(button), (c.right - 160) / 2, c.bottom - 33, 160, 25,
                   "button after resize");
        PostMessageA(dlg, WM_CLOSE, 0, 0);
      });
  EXPECT_TRUE(shown);
  // WM_CLOSE must end the dialog without calling the opener.
  EXPECT_TRUE(g_opened.empty()) << "closing is not going to the address";
}

TEST_F(InformDlg, WithoutAnAddressTheTextFillsTheHeightAndThereIsNoButton) {
  // An address of blanks counts as none: no button is created and the edit reaches the client
  // bottom.
  EXPECT_TRUE(Drive(Args("   ", "Just news"), [](HWND dlg) {
    RECT c;
    GetClientRect(dlg, &c);
    EXPECT_EQ(Button(dlg), nullptr);
    ExpectRect(ChildRect(Edit(dlg)), 3, 0, c.right - 3, c.bottom, "edit");
    PostMessageA(dlg, WM_CLOSE, 0, 0);
  }));
}

TEST_F(InformDlg, TheTextIsInVerdanaUnlessAnotherFaceIsGiven) {
  struct Case {
    const char* face;
    const char* textFace;
  } cases[] = {{"Tahoma", "Verdana"}, {"", "Verdana"}, {"Courier New", "Courier New"}};
  for (const Case& c : cases) {
    TInformDlgArgs a = Args("http://127.0.0.1/", "text");
    a.faceName = c.face;
    std::string text, button;
    Drive(a, [&](HWND dlg) {
      // The rich-edit control tells its font as its default format.
      CHARFORMATA cf = {};
      cf.cbSize = sizeof cf;
      SendMessageA(Edit(dlg), EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
      text = cf.szFaceName;
      button = FaceOf(Button(dlg));
      PostMessageA(dlg, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(text, c.textFace) << "face '" << c.face << "'";
    EXPECT_EQ(button, c.face) << "the button keeps the given face";
  }
}

TEST_F(InformDlg, TheButtonOpensTheAddressAndClosesAndASecondDialogWorksAlike) {
  // BM_CLICK is sent, not posted, so the click is handled inside the callback; afterwards the
  // dialog must be gone and the trimmed address recorded once per round.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(Drive(Args(" http://127.0.0.1:8/new.exe ", "Get it"),
                      [](HWND dlg) { SendMessageA(Button(dlg), BM_CLICK, 0, 0); }));
    // No window of the class may remain after the modal call returns.
    EXPECT_EQ(FindWindowA("VRichEditBox", nullptr), nullptr) << "round " << round;
  }
  EXPECT_EQ(g_opened,
            (std::vector<std::string>{"http://127.0.0.1:8/new.exe", "http://127.0.0.1:8/new.exe"}));
}

TEST_F(InformDlg, RichTextIsShownFormatted) {
  bool bold = false, plain = false;
  std::string text;
  // An empty address means no button; the content is RTF, which must be rendered rather than shown
  // as source.
  Drive(Args("", "{\\rtf1\\ansi plain {\\b bold} end}"), [&](HWND dlg) {
    HWND edit = Edit(dlg);
    text = EditText(edit);
    // Selects the range from up to to and reads the selection's effects; only the bold bit is
    // tested afterwards.
    const auto effectsAt = [edit](int from, int to) {
      SendMessageA(edit, EM_SETSEL, from, to);
      CHARFORMATA cf = {};
      cf.cbSize = sizeof cf;
      SendMessageA(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
      return cf.dwEffects;
    };
    // Offsets come from the displayed text, so they follow whatever the control made of the RTF;
    // if the word is missing, both flags stay false and the test fails.
    const size_t b = text.find("bold");
    if (b != std::string::npos) {
      bold = (effectsAt(static_cast<int>(b), static_cast<int>(b) + 4) & CFE_BOLD) != 0;
      // Characters 0 to 5 are the word plain.
      plain = (effectsAt(0, 5) & CFE_BOLD) == 0;
    }
    PostMessageA(dlg, WM_CLOSE, 0, 0);
  });
  // The RTF control word must not appear in the text, and the three groups must read as one run
  // with single spaces.
  EXPECT_EQ(text.find("rtf1"), std::string::npos) << text;
  EXPECT_NE(text.find("plain bold end"), std::string::npos) << text;
  EXPECT_TRUE(bold);
  EXPECT_TRUE(plain);
}

TEST_F(InformDlg, WithoutContentTheAddressIsOpenedAtOnceOrNothingHappens) {
  // With empty content no dialog is shown: a non-blank address is opened at once, trimmed, and the
  // call returns true; a blank one opens nothing and returns false.
  EXPECT_TRUE(InformDialog(Args(" http://127.0.0.1/x ", "")));
  EXPECT_EQ(g_opened, std::vector<std::string>{"http://127.0.0.1/x"});
  EXPECT_FALSE(InformDialog(Args("  ", "")));
  EXPECT_EQ(g_opened.size(), 1u);
}

TEST_F(InformDlg, AQuitRequestEndsTheDialogAndIsLeftForTheLoopOutside) {
  // PostQuitMessage from inside the dialog's loop: the call must still return true with the dialog
  // gone, and the WM_QUIT with exit code 5 must still be queued for the caller.
  EXPECT_TRUE(Drive(Args("", "text"), [](HWND) { PostQuitMessage(5); }));
  EXPECT_EQ(FindWindowA("VRichEditBox", nullptr), nullptr);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 5u);
}

// Timer callback that asks the window the timer was set on to close.
void CALLBACK CloseTick(HWND wnd, UINT, UINT_PTR, DWORD) {
  PostMessageA(wnd, WM_CLOSE, 0, 0);
}

TEST_F(InformDlg, HoldForScreenshot) {
  // Runs only when the hold time is set in the environment; otherwise the test is skipped.
  const char* hold = std::getenv("VEL_SCREENSHOT_HOLD_MS");
  if (!hold) GTEST_SKIP() << "only for scripts/screenshot.sh";
  TInformDlgArgs a = Args("http://127.0.0.1/setup.exe",
                          "{\\rtf1\\ansi {\\b Version 2.0 is out}\\par\\par "
                          "It opens files twice as fast and fixes the printing of wide "
                          "tables.\\par\\par Press {\\i Download} to get it.}");
  a.height = 260;
  a.width = 360;
  // Static so the capture-less callback below can read it; it is set once per process, and atoi
  // gives 0 for text that is not a number.
  static DWORD ms = static_cast<DWORD>(std::atoi(hold));
  Drive(a, [](HWND dlg) {
    SetForegroundWindow(dlg);
    // The marker is flushed at once so that it reaches stdout while the dialog is still up; the
    // timer then closes the dialog after ms milliseconds.
    std::printf("SCREENSHOT inform\n");
    std::fflush(stdout);
    SetTimer(dlg, 1, ms, CloseTick);
  });
}

} // namespace
