/*
 * Exercises the message boxes from RichMsgBox, MsgBoxShow, MsgBoxError and MsgBoxConfirm through
 * modal::Drive, which is given the box's window class and a callback that receives the box. The
 * callback reads the box's children, a RICHEDIT control or a plain EDIT without the library, plus
 * BUTTON controls sorted left to right, and then ends the box by posting keys or clicks. The
 * checks cover the markup for paragraphs, bold and tabs, button sets and results, keyboard choice,
 * width limits measured with the same font, owner disabling, nesting and right-to-left reading.
 */
#include "support/Process.h"
#include "ui/VMsgBox.h"
#include "win/modal_driver.h"

#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Shares modal::Drive with the other dialog tests; the int result is compared with the kMsg codes
// below.
int Drive(const std::function<int()>& show, const std::function<void(HWND)>& onBox,
          DWORD holdMs = 0) {
  return modal::Drive("VMsgBox", show, onBox, holdMs);
}

void Key(HWND box, WPARAM vk) {
  // Posted, not sent, so the key is handled by the box's own loop after the callback returns;
  // lParam 1 is a repeat count of one.
  PostMessageA(box, WM_KEYDOWN, vk, 1);
}

void AltKey(HWND box, char c) {
  // WM_SYSCHAR with bit 29 of lParam set, the context code that marks the Alt key as down.
  PostMessageA(box, WM_SYSCHAR, static_cast<WPARAM>(c), 1 | (1 << 29));
}

HWND TextControl(HWND box) {
  // Prefers the rich-edit control and falls back to a plain edit, for boxes built without the
  // rich-edit library.
  HWND rich = FindWindowExA(box, nullptr, "RICHEDIT", nullptr);
  return rich ? rich : FindWindowExA(box, nullptr, "EDIT", nullptr);
}

std::string WindowText(HWND wnd) {
  // Sized to the length plus the terminator, then cut to what GetWindowTextA copied.
  std::string s(GetWindowTextLengthA(wnd) + 1, '\0');
  s.resize(GetWindowTextA(wnd, s.data(), static_cast<int>(s.size())));
  return s;
}

RECT WindowRect(HWND wnd) {
  RECT r = {};
  GetWindowRect(wnd, &r);
  return r;
}

// The buttons of the box, left to right.
std::vector<HWND> Buttons(HWND box) {
  std::vector<HWND> out;
  // Each call continues after b and returns null after the last button, which ends the loop; the
  // order it walks need not match the screen, hence the sort by left edge.
  for (HWND b = nullptr; (b = FindWindowExA(box, b, "BUTTON", nullptr));)
    out.push_back(b);
  std::sort(out.begin(), out.end(),
            [](HWND a, HWND b) { return WindowRect(a).left < WindowRect(b).left; });
  return out;
}

// Whether all characters of [from, to) of the rich edit are bold.
bool IsBold(HWND rich, LONG from, LONG to) {
  CHARRANGE sel = {from, to};
  SendMessageA(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  CHARFORMATA cf = {};
  cf.cbSize = sizeof(cf);
  SendMessageA(rich, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  // Both mask and effect must hold, since a selection of mixed weight clears CFM_BOLD from the
  // mask.
  return (cf.dwMask & CFM_BOLD) && (cf.dwEffects & CFE_BOLD);
}

bool NoneBold(HWND rich, LONG from, LONG to) {
  // Checks one character at a time, because a partly bold range would fail IsBold without showing
  // whether any character is bold.
  for (LONG i = from; i < to; ++i)
    if (IsBold(rich, i, i + 1)) return false;
  return true;
}

int LineCount(HWND text) {
  return static_cast<int>(SendMessageA(text, EM_GETLINECOUNT, 0, 0));
}

TEST(MsgBoxWin, ParagraphMarkAndEscapeGiveThreeLines) {
  std::string text;
  int lines = 0;
  const int r =
      Drive([] { return RichMsgBox(nullptr, "First<p>second\\\\nthird", "Lines", "", 0, 0); },
            [&](HWND box) {
              HWND rich = FindWindowExA(box, nullptr, "RICHEDIT", nullptr);
              ASSERT_NE(rich, nullptr);
              text = WindowText(rich);
              lines = LineCount(rich);
              Key(box, VK_ESCAPE);
            });
  // Escape ends the box without a button, which gives kMsgNone.
  EXPECT_EQ(r, kMsgNone);
  EXPECT_EQ(text, "First\r\nsecond\r\nthird");
  EXPECT_EQ(lines, 3);
}

TEST(MsgBoxWin, BoldRangesOnTheRightCharacters) {
  bool boldWords = false, plainRest = false, boldAfterBreak = false, plainBefore = false;
  Drive(
      [] {
        return RichMsgBox(nullptr, "<b>Bold words</B> plain<P>line <B>two</b>.", "", "", 0, 0);
      },
      [&](HWND box) {
        HWND rich = FindWindowExA(box, nullptr, "RICHEDIT", nullptr);
        ASSERT_NE(rich, nullptr);
        // "Bold words plain\r\nline two."
        boldWords = IsBold(rich, 0, 10);
        // Bold words is 0 to 10; plain, the CR LF and line end at 23; two is 23 to 26; the full
        // stop is 26.
        plainRest = NoneBold(rich, 10, 23);
        boldAfterBreak = IsBold(rich, 23, 26);
        plainBefore = NoneBold(rich, 26, 27);
        Key(box, VK_ESCAPE);
      });
  EXPECT_TRUE(boldWords);
  EXPECT_TRUE(plainRest);
  EXPECT_TRUE(boldAfterBreak);
  EXPECT_TRUE(plainBefore);
}

TEST(MsgBoxWin, ErrorHeadingOnTopForOwnerCodeZero) {
  std::string title, text;
  bool headingBold = false, bodyPlain = false;
  Drive(
      [] {
        // The Heading owner puts a bold ERROR line and a blank line before the message;
        // MsgBoxError's result is not used, so the lambda returns 0.
        MsgBoxError(TBoxOwner::Heading, "Disk full");
        return 0;
      },
      [&](HWND box) {
        title = WindowText(box);
        HWND rich = FindWindowExA(box, nullptr, "RICHEDIT", nullptr);
        ASSERT_NE(rich, nullptr);
        text = WindowText(rich);
        // Characters 0 to 5 are ERROR; Disk full starts at 9, after ERROR and two CR LF pairs.
        headingBold = IsBold(rich, 0, 5);
        // Wine reports the line end right after a bold run as bold; only
        // visible characters are checked.
        bodyPlain = NoneBold(rich, 9, 18);
        Key(box, VK_ESCAPE);
      });
  EXPECT_EQ(title, "Error");
  EXPECT_EQ(text, "ERROR\r\n\r\nDisk full\r\n");
  EXPECT_TRUE(headingBold);
  EXPECT_TRUE(bodyPlain);
}

TEST(MsgBoxWin, YesNoCancelResultsAndDefault) {
  // Flags 3 give the buttons Yes, No and Cancel; each round clicks the i-th and expects its
  // result.
  const int expected[] = {kMsgYes, kMsgNo, kMsgCancel};
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> captions;
    const int r =
        Drive([] { return MsgBoxShow(TBoxOwner::Active, "Continue?", "Confirm", "", 0, 3, 0); },
              [&](HWND box) {
                auto buttons = Buttons(box);
                for (HWND b : buttons)
                  captions.push_back(WindowText(b));
                // Clicks the i-th of the sorted buttons only when exactly three were found.
                if (buttons.size() == 3) PostMessageA(buttons[i], BM_CLICK, 0, 0);
              });
    EXPECT_EQ(r, expected[i]);
    EXPECT_EQ(captions, (std::vector<std::string>{"&Yes", "&No", "&Cancel"}));
  }

  std::string focused;
  bool defStyle = false;
  const int r =
      Drive([] { return MsgBoxShow(TBoxOwner::Active, "Continue?", "Confirm", "", 0, 0x203, 0); },
            [&](HWND box) {
              HWND f = GetFocus();
              focused = WindowText(f);
              // The low four bits of a button style hold its type, so the mask compares the type
              // alone with BS_DEFPUSHBUTTON.
              defStyle = (GetWindowLongA(f, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
              Key(box, VK_RETURN);
            });
  EXPECT_EQ(focused, "&Cancel");
  EXPECT_TRUE(defStyle);
  EXPECT_EQ(r, kMsgCancel);
}

TEST(MsgBoxWin, Keys) {
  // Escape closes without a button: a question answered that way is a no.
  EXPECT_FALSE(Drive([] { return MsgBoxConfirm(TBoxOwner::Active, "Store it?") ? 1 : 0; },
                     [](HWND box) { Key(box, VK_ESCAPE); }));
  // A letter chooses without Alt; Alt + letter chooses too.
  EXPECT_EQ(
      Drive([] { return MsgBoxShow(TBoxOwner::Active, "Store it?", "Confirm", "", 0, 36, 0); },
            [](HWND box) { Key(box, 'N'); }),
      kMsgNo);
  EXPECT_TRUE(Drive([] { return MsgBoxConfirm(TBoxOwner::Active, "Store it?") ? 1 : 0; },
                    [](HWND box) { AltKey(box, 'y'); }));
  // Arrows move the focus (and the default look) along; Enter takes it.
  EXPECT_EQ(
      Drive([] { return MsgBoxShow(TBoxOwner::Active, "Store it?", "Confirm", "", 0, 36, 0); },
            [](HWND box) {
              // Both keys are posted before the loop runs, so they arrive in order: Right moves
              // the focus to No, then Enter takes it.
              Key(box, VK_RIGHT);
              Key(box, VK_RETURN);
            }),
      kMsgNo);
  EXPECT_EQ(
      Drive([] { return MsgBoxShow(TBoxOwner::Active, "Store it?", "Confirm", "", 0, 36, 0); },
            [](HWND box) {
              Key(box, VK_LEFT);
              Key(box, VK_LEFT);
              Key(box, VK_RETURN);
            }),
      kMsgYes);
  // A letter no button has does nothing; the time-out then takes the first.
  EXPECT_EQ(Drive([] { return RichMsgBox(nullptr, "Wait", "", "", 4, 300); },
                  [](HWND box) { Key(box, 'Q'); }),
            kMsgYes);
}

TEST(MsgBoxWin, OneLineTextGivesTheNarrowestBox) {
  int width = 0;
  Drive([] { return RichMsgBox(nullptr, "Short text.", "Note", "", 0, 0); },
        [&](HWND box) {
          const RECT r = WindowRect(box);
          width = r.right - r.left;
          Key(box, VK_ESCAPE);
        });
  // A one-line text must give an outer width of exactly 360.
  EXPECT_EQ(width, 360);
}

// Line height and extent of the box's default font, measured as the box does.
struct FontMetrics {
  int lineHeight = 0;
  int charWidth = 0;
};
// Creates the 8-point Tahoma font, measures it on the screen DC, then restores, releases and
// deletes in the reverse order. Line height is the height plus external leading; the character
// width is the ten-x extent divided by ten and truncated, so an extent of 55 pixels gives 5.
FontMetrics BoxFontMetrics() {
  HFONT font =
      CreateFontA(-PointsToPixels(8), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "Tahoma");
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm = {};
  GetTextMetricsA(dc, &tm);
  SIZE sz = {};
  GetTextExtentPoint32A(dc, "xxxxxxxxxx", 10, &sz);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return {tm.tmHeight + tm.tmExternalLeading, sz.cx / 10};
}

TEST(MsgBoxWin, LongLineCountsThreeLinesAndStopsAt610) {
  const FontMetrics fm = BoxFontMetrics();
  ASSERT_GT(fm.charWidth, 0);
  // Words of x, about 1300 pixels in all.
  std::string line;
  // Each pass adds ten characters, nine x and a space, until the estimate reaches 1300 pixels; at
  // a width of 5 that stops at 260 characters.
  while (static_cast<int>(line.size()) * fm.charWidth < 1300)
    line += "xxxxxxxxx ";
  int controlWidth = 0, boxWidth = 0, boxHeight = 0, lines = 0;
  Drive([&] { return RichMsgBox(nullptr, line, "Long", "", 0, 0); },
        [&](HWND box) {
          HWND rich = TextControl(box);
          const RECT c = WindowRect(rich);
          controlWidth = c.right - c.left;
          const RECT b = WindowRect(box);
          boxWidth = b.right - b.left;
          boxHeight = b.bottom - b.top;
          lines = LineCount(rich);
          Key(box, VK_ESCAPE);
        });
  // The text control must be 610 wide, and the box's outer size must equal MsgBoxOuterSize for
  // that width and three line heights, with the system's frame and caption sizes.
  const BoxExtent expected =
      MsgBoxOuterSize(610, 3 * fm.lineHeight, GetSystemMetrics(SM_CXFRAME),
                      GetSystemMetrics(SM_CYFRAME), GetSystemMetrics(SM_CYCAPTION));
  EXPECT_EQ(controlWidth, 610);
  EXPECT_EQ(boxWidth, expected.width);
  EXPECT_EQ(boxHeight, expected.height);
  EXPECT_EQ(lines, 3);
}

TEST(MsgBoxWin, BoldAndTabbedLinesDoNotWrap) {
  const FontMetrics fm = BoxFontMetrics();
  ASSERT_GT(fm.charWidth, 0);
  // A bold line just short of the 600-pixel limit when measured plain.
  std::string words;
  // The loop keeps the plain measure of the words plus ten spare characters under 520 pixels.
  while ((static_cast<int>(words.size()) + 10) * fm.charWidth < 520)
    words += "xxxxxxxxx ";
  std::vector<int> lines;
  Drive(
      [&] {
        return RichMsgBox(nullptr, "<b>" + words + "</b><P>Estimated space required: <T>  12 MB<P>",
                          "Bold", "", 0, 0);
      },
      [&](HWND box) {
        HWND rich = TextControl(box);
        // Offset 0 is the bold line; words.size() + 2 is the first character after the words and
        // their CR LF, the start of the tab line.
        for (LONG at : {0L, static_cast<LONG>(words.size() + 2)})
          lines.push_back(static_cast<int>(SendMessageA(rich, EM_EXLINEFROMCHAR, 0, at)));
        lines.push_back(LineCount(rich));
        Key(box, VK_ESCAPE);
      });
  // Line 0 and line 1 start where the text's lines start; the trailing line
  // end makes the third (empty) line of the control.
  EXPECT_EQ(lines, (std::vector<int>{0, 1, 3}));
}

TEST(MsgBoxWin, OwnerDisabledWhileUpAndCloseGreyed) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "VMsgBoxTestOwner";
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(0, wc.lpszClassName, "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                               nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(owner, nullptr);

  bool ownerEnabled = true, closeGreyed = false, ownedByIt = false;
  LRESULT autoPlay = 0;
  // While set, the box must answer the AutoPlay message with 1; it is cleared again after the box
  // closes.
  SetAutoPlayCancel(true);
  Drive(
      [&] {
        // kMsgNoClose is or-ed into the flags and must grey the Close item of the system menu.
        return MsgBoxShow(BoxOwnedBy(owner), "Insert disk 2", "Attention", "", 0,
                          0x30 | kMsgNoClose, 0);
      },
      [&](HWND box) {
        ownerEnabled = IsWindowEnabled(owner);
        ownedByIt = GetWindow(box, GW_OWNER) == owner;
        closeGreyed = GetMenuState(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED;
        autoPlay = SendMessageA(box, AutoPlayMessageId(), 0, 0);
        Key(box, VK_RETURN);
      });
  SetAutoPlayCancel(false);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(ownedByIt);
  EXPECT_TRUE(closeGreyed);
  EXPECT_EQ(autoPlay, 1);
  // The owner is enabled again once the box has closed.
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
  UnregisterClassA(wc.lpszClassName, wc.hInstance);
}

// The way the stub asks: from a timer tick of its hidden main window, whose
// messages keep flowing while the box is up.
struct HiddenMain {
  // Static, so the window procedure, which has no object, can hand results back to the test.
  static inline int answer = -1;
  static inline bool appSeenDuringBox = false;
  static inline bool boxOpen = false;
  static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER) {
      // The timer is killed first, so the box's nested loop cannot deliver a second tick and open
      // another box.
      KillTimer(wnd, 1);
      boxOpen = true;
      answer = MsgBoxConfirm(TBoxOwner::Active, "Install the update now?") ? 1 : 0;
      boxOpen = false;
      // Ends the outer GetMessage loop in the show function once the box has answered.
      PostQuitMessage(0);
      return 0;
    }
    // Records whether WM_APP arrived while the box was open, which shows the box's loop dispatched
    // this window's messages.
    if (msg == WM_APP) appSeenDuringBox = boxOpen;
    return DefWindowProcA(wnd, msg, wp, lp);
  }
};

TEST(MsgBoxWin, FromATimerOfAHiddenWindow) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = HiddenMain::Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "VMsgBoxTestMain";
  RegisterClassA(&wc);
  HWND main = CreateWindowExA(0, wc.lpszClassName, "Main", WS_OVERLAPPEDWINDOW, 0, 0, 492, 110,
                              nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(main, nullptr);
  // A 10 ms timer opens the box from inside the message loop below.
  SetTimer(main, 1, 10, nullptr);
  Drive(
      [] {
        MSG m;
        // Pumps messages until GetMessageA returns 0 for the WM_QUIT posted by Proc, or -1 on
        // failure.
        while (GetMessageA(&m, nullptr, 0, 0) > 0) {
          TranslateMessage(&m);
          DispatchMessageA(&m);
        }
        return 0;
      },
      [main](HWND box) {
        // WM_APP is posted before Alt+Y answers Yes, so Proc sees it while boxOpen is set.
        PostMessageA(main, WM_APP, 0, 0);
        AltKey(box, 'Y');
      });
  EXPECT_EQ(HiddenMain::answer, 1);
  EXPECT_TRUE(HiddenMain::appSeenDuringBox);
  DestroyWindow(main);
  UnregisterClassA(wc.lpszClassName, wc.hInstance);
}

TEST(MsgBoxWin, HebrewCharsetReadsRightToLeft) {
  LONG style = 0, exStyle = 0;
  // Charset 177 must give the text control right alignment and right-to-left reading.
  Drive([] { return MsgBoxShow(TBoxOwner::Active, "Text", "Caption", "", 177, 0, 0); },
        [&](HWND box) {
          HWND rich = TextControl(box);
          style = GetWindowLongA(rich, GWL_STYLE);
          exStyle = GetWindowLongA(rich, GWL_EXSTYLE);
          Key(box, VK_ESCAPE);
        });
  EXPECT_TRUE(style & ES_RIGHT);
  EXPECT_TRUE(exStyle & WS_EX_RTLREADING);
}

TEST(MsgBoxWin, PlainTextWhenTheRichEditLibraryIsMissing) {
  // A library name that cannot load makes the box use a plain EDIT control; RICHED32.DLL is set
  // again at the end for the tests that follow.
  SetMsgBoxRichEditLibrary("no_such_richedit.dll");
  std::string text;
  size_t buttons = 0;
  bool visible = false;
  const int r = Drive(
      [] {
        return MsgBoxShow(TBoxOwner::Heading, "Plain <b>still</b> shown", "Error", "", 0, 17, 0);
      },
      [&](HWND box) {
        visible = IsWindowVisible(box);
        EXPECT_EQ(FindWindowExA(box, nullptr, "RICHEDIT", nullptr), nullptr);
        HWND edit = FindWindowExA(box, nullptr, "EDIT", nullptr);
        if (edit) {
          text = WindowText(edit);
          visible = visible && IsWindowVisible(edit);
        }
        buttons = Buttons(box).size();
        // The box with flags 17 has two buttons, and the letter C picks Cancel.
        Key(box, 'C');
      });
  SetMsgBoxRichEditLibrary("RICHED32.DLL");
  EXPECT_TRUE(visible);
  // The markup tags are removed from the plain text too, and the Heading owner still adds the
  // ERROR heading.
  EXPECT_EQ(text, "ERROR\r\n\r\nPlain still shown\r\n");
  EXPECT_EQ(buttons, 2u);
  EXPECT_EQ(r, kMsgCancel);
}

TEST(MsgBoxWin, BoxesNest) {
  int inner = -1;
  const int outer = Drive([] { return RichMsgBox(nullptr, "Outer", "", "", 1, 0); },
                          [&](HWND box) {
                            // A second box from inside the first one's loop; its
                            // time-out answers it.
                            inner = RichMsgBox(nullptr, "Inner", "", "", 4, 200);
                            // The outer box must still exist after the inner one has closed.
                            EXPECT_TRUE(IsWindow(box));
                            Key(box, VK_ESCAPE);
                          });
  EXPECT_EQ(inner, kMsgYes);
  // Escape on the outer box gives kMsgNone.
  EXPECT_EQ(outer, kMsgNone);
}

// A representative box. With VEL_SCREENSHOT_MS set it stays up that long, so
// a screenshot of the display can be taken meanwhile.
TEST(MsgBoxShot, SampleBox) {
  const char* hold = std::getenv("VEL_SCREENSHOT_MS");
  // Unset, the hold is 0; atoi also gives 0 for text that is not a number.
  const DWORD holdMs = hold ? static_cast<DWORD>(std::atoi(hold)) : 0;
  Drive(
      [] {
        return MsgBoxShow(TBoxOwner::Heading,
                          "Velkor will extract files to your Temp Drive (C:)<P>"
                          "<P>Estimated space required on your Temp drive is: <T>  12 MB<P>"
                          "Free space available on your Temp drive is: <T>  2,048 MB<P>"
                          "<P><b>Continue with Setup?</b><P>",
                          "Confirm", "", 0, 0x23, 0);
      },
      [](HWND box) { Key(box, VK_ESCAPE); }, holdMs);
}

} // namespace
