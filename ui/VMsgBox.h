// The message box of the stub and the agent: translated button captions, the
// language's font, a small mark-up (line breaks, tabs, bold), a box that
// sizes itself to the text, and the usual dialog result codes.
//
// Mark-up: "<P>" line break and "<T>" tab in any case; the three characters
// backslash, backslash, "n" (or "t") as line break (tab); "<B>" ... "</B>"
// bold in any case.
//
// The rules (mark-up, measuring, buttons, keys) are portable; the box itself
// is in the Windows build only.
#pragma once
#include "ui/BoxOwner.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Results; 0 when the box was closed without a button.
constexpr int kMsgNone = 0;
constexpr int kMsgOk = 1;
constexpr int kMsgCancel = 2;
constexpr int kMsgAbort = 3;
constexpr int kMsgRetry = 4;
constexpr int kMsgIgnore = 5;
constexpr int kMsgYes = 6;
constexpr int kMsgNo = 7;

// Captions by item: OK, Cancel, Yes, No, Abort, Retry, Ignore.
constexpr const char* kMsgBoxButtons = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
constexpr const char* kMsgBoxCaptions = "|Error|Attention|Confirm|";

// Flags word: bits 0-3 button set (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore,
// 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel, others none); bits 4-7 icon
// (0x10 hand, 0x20 question, 0x30 exclamation, 0x40 asterisk, others the
// program's "MainIcon"); bits 8-11 the default button (modulo the count).
constexpr uint32_t kMsgIconHand = 0x10;
constexpr uint32_t kMsgIconQuestion = 0x20;
constexpr uint32_t kMsgIconExclamation = 0x30;
constexpr uint32_t kMsgIconAsterisk = 0x40;
constexpr uint32_t kMsgRightAlign = 0x80000;
constexpr uint32_t kMsgRtlReading = 0x100000;
constexpr uint32_t kMsgNoClose = 0x10000000; // Close of the system menu greyed
constexpr uint32_t kMsgShowExtra = 0x52000;  // MsgBoxShow adds it; no effect on the box

// --- Portable rules ------------------------------------------------------

// Line-break and tab mark-up replaced by CR LF and tab (bold tags stay).
std::string ConvertMarkup(const std::string& text);

// [start, end) in characters of the plain text.
struct BoldRange {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const BoldRange&) const = default;
};

struct MarkupText {
  std::string text; // all mark-up removed
  std::vector<BoldRange> bold;
};

// The plain text and its bold ranges. A "<<b>" at the very start loses its
// first "<". Each "<B>" pairs with the first "</B>" of the text when that
// lies after it; an opener without one is dropped, and so is every closer
// left over.
MarkupText ParseMarkup(const std::string& text);

struct BoxExtent {
  int width = 0;
  int height = 0;
};

// Width and height of the text area before margins. Each line (CR LF
// separated; a trailing CR LF adds none) counts one line height plus one per
// full 600 pixels of its extent; the width is the widest extent + 10, at most
// 600. An empty text is measured as one blank. extent gets each line with
// its offset in plain.
using LineExtentFn = std::function<int(size_t offset, const std::string& line)>;
BoxExtent MeasureText(const std::string& plain, int lineHeight, const LineExtentFn& extent);

// Extent of a line that starts at offset of a text with the given bold
// ranges: runs are measured with piece (bold or not), a tab advances to the
// next multiple of tabStop.
using PieceExtentFn = std::function<int(const std::string& piece, bool bold)>;
int MarkupLineExtent(const std::string& line, size_t offset, const std::vector<BoldRange>& bold,
                     int tabStop, const PieceExtentFn& piece);

// Outer size of a box whose text control is textWidth x textHeight, for the
// given sizing-frame and caption metrics; at least 360 wide.
BoxExtent MsgBoxOuterSize(int textWidth, int textHeight, int frameX, int frameY, int captionHeight);

struct MsgButton {
  std::string caption;
  int result = 0;
};
// The buttons of the flags' set, left to right, captions from the pipe list
// captions (missing items give empty captions).
std::vector<MsgButton> MsgBoxButtonsOf(uint32_t flags, const std::string& captions);
// Index of the default button; -1 when there are none.
int MsgBoxDefaultButton(uint32_t flags, int count);
// Left edge of button index (from the left) of count, buttons 70 wide and
// edge to edge, the rightmost at clientWidth - 80.
int MsgBoxButtonLeft(int index, int count, int clientWidth);
// Alt + ch: the leftmost button whose caption's second character is ch
// (ignoring case); -1 when none.
int MsgBoxAltKeyButton(const std::vector<MsgButton>& buttons, char ch);
// Letter key: the last button whose caption has letter right after its first
// "&" (or first, without "&"), ignoring case; -1 when none.
int MsgBoxLetterButton(const std::vector<MsgButton>& buttons, char letter);
// The button after (or before) current, cyclic; current -1 = none focused.
int MsgBoxNextButton(int current, int count, bool forward);

// What MsgBoxShow makes of its arguments: right-to-left for the Hebrew and
// Arabic character sets, Close greyed for TBoxOwner::NoClose, kMsgShowExtra.
uint32_t MsgBoxShowFlags(TBoxOwner owner, int charset, uint32_t flags);
// The text with the caption as a bold heading (TBoxOwner::Heading); the three
// standard captions are upper-cased.
std::string MsgBoxHeadingText(const std::string& caption, const std::string& text);

// --- Windows build only --------------------------------------------------

// Face name, point size (0 keeps the current one) and character set of the
// boxes from now on. Initially "Tahoma", 8, 1 (the system's default set).
void SetMsgBoxFont(const std::string& faceName, int pointSize, int charset);

// Shows a modal box and returns its result; blocks until it is closed, while
// all windows of the thread keep getting their messages. owner is an HWND
// (nullptr = the active window), disabled while the box is up. timeoutMs > 0
// chooses the first button after that time. Boxes may nest.
int RichMsgBox(void* owner, const std::string& text, const std::string& caption,
               const std::string& buttons, uint32_t flags, uint32_t timeoutMs);

// See TBoxOwner for whose box it is. Handles the messages of the thread for
// 100 ms after the box has gone.
int MsgBoxShow(TBoxOwner owner, const std::string& text, const std::string& caption,
               const std::string& buttons, int charset, uint32_t flags, uint32_t timeoutMs);

// Empty caption and buttons take "Error", "Attention" or "Confirm" and
// kMsgBoxButtons.
void MsgBoxError(TBoxOwner owner, const std::string& text, const std::string& caption = "",
                 const std::string& buttons = "", int charset = 0);
void MsgBoxAttention(TBoxOwner owner, const std::string& text, const std::string& caption = "",
                     const std::string& buttons = "", int charset = 0, uint32_t timeoutMs = 0);
// True for Yes.
bool MsgBoxConfirm(TBoxOwner owner, const std::string& text, const std::string& caption = "",
                   const std::string& buttons = "", int charset = 0, uint32_t timeoutMs = 0);
// True for OK.
bool MsgBoxOkCancel(TBoxOwner owner, const std::string& text, const std::string& caption = "",
                    const std::string& buttons = "", int charset = 0);

// A sign-in box: the text, then two labelled fields (the password hidden),
// OK and Cancel. user is shown as typed before. True for OK with a user
// name; user and password then hold what was typed.
bool MsgBoxSignIn(const std::string& text, const std::string& caption, const std::string& buttons,
                  int charset, const std::string& userLabel, const std::string& passwordLabel,
                  std::string& user, std::string& password);
// The texts of a proxy's sign-in box; refused: the one shown after the
// proxy refused a sign-in.
struct TProxyPrompt {
  std::string text, userLabel, passwordLabel, caption, buttons;
  int charset = 0;
  std::string refused;
};
// The box that asks for a proxy's sign-in with these texts, as the network
// layer's sign-in function.
std::function<bool(bool refused, std::string& user, std::string& password)>
ProxySignInBox(const TProxyPrompt& p);

// The rich-edit library the next box loads ("RICHED32.DLL"); tests use a
// missing one to see the plain-text fallback.
void SetMsgBoxRichEditLibrary(const std::string& dllName);
