#include "ui/VMsgBox.h"
#include "support/ConstInit.h"

#include "support/Process.h"
#include "support/SysLib.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "support/PipeList.h"

#include <windows.h>
#include <richedit.h>

#include <algorithm>

namespace {

constexpr const char* kBoxClass = "VMsgBox";
constexpr UINT_PTR kTimeoutTimer = 1;
constexpr int kBandWidth = 54;  // the coloured band left of the text
constexpr int kButtonBand = 36; // the button band at the bottom
constexpr int kButtonWidth = 70;
constexpr int kButtonHeight = 23;
constexpr int kMaxButtons = 3;
constexpr int kFieldRow = 26; // a label and its field

struct FontSettings {
  std::string face = "Tahoma";
  int size = 8;
  int charset = DEFAULT_CHARSET;
} VEL_CONSTINIT g_font;

// The rich-edit library stays loaded once it was; a failed load is tried
// again by the next box.
struct RichEditLibrary {
  std::string name = "RICHED32.DLL";
  HMODULE module = nullptr;
  ~RichEditLibrary() { Release(); }
  void Release() {
    if (module) FreeLibrary(module);
    module = nullptr;
  }
  bool Load() {
    if (!module) module = LoadSystemLibrary(name.c_str());
    return module != nullptr;
  }
} VEL_CONSTINIT g_richEdit;

// One open box. Boxes nest (a timer of another window may open one while
// this one is up), so each keeps its own state.
struct Box {
  HWND wnd = nullptr;
  HWND text = nullptr;
  bool rich = false;
  HWND owner = nullptr;
  HWND buttons[kMaxButtons] = {};
  std::vector<MsgButton> set;
  HFONT font = nullptr;
  int result = kMsgNone;
  UINT timeoutMs = 0;
  HICON icon = nullptr;
  bool done = false;
  // A sign-in box: labels in, typed texts out (user name, password).
  std::string* fields = nullptr;
  HWND edits[2] = {};
};
int g_openBoxes = 0;
// The next box is a sign-in box with these fields (taken by that box only).
std::string* g_nextFields = nullptr;

int ButtonIndex(const Box& box, HWND wnd) {
  for (int i = 0; i < static_cast<int>(box.set.size()); ++i)
    if (box.buttons[i] && box.buttons[i] == wnd) return i;
  return -1;
}

void Choose(Box& box, int index) {
  if (index < 0 || index >= static_cast<int>(box.set.size())) return;
  box.result = static_cast<int>(GetWindowLongPtrA(box.buttons[index], GWLP_USERDATA));
  for (int i = 0; box.fields && i < 2; ++i) {
    char typed[256] = {};
    GetWindowTextA(box.edits[i], typed, sizeof typed);
    box.fields[2 + i] = typed;
  }
  SendMessageA(box.wnd, WM_CLOSE, 0, 0);
}

void FocusButton(Box& box, int index) {
  for (int i = 0; i < static_cast<int>(box.set.size()); ++i)
    SendMessageA(box.buttons[i], BM_SETSTYLE, i == index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  if (index >= 0) SetFocus(box.buttons[index]);
}

// Keys are read before dispatch, so a button reacts whichever control of the
// box has the focus. True when the message was used up.
bool FilterKey(Box& box, const MSG& m) {
  const int count = static_cast<int>(box.set.size());
  if (m.message == WM_SYSCHAR) {
    const int i = MsgBoxAltKeyButton(box.set, static_cast<char>(m.wParam));
    if (i < 0) return false;
    Choose(box, i);
    return true;
  }
  if (m.message != WM_KEYDOWN) return false;
  const int focused = ButtonIndex(box, GetFocus());
  if (box.fields && focused < 0) {
    // Typing goes into the fields; Tab moves on, Enter is the default button.
    if (m.wParam == VK_TAB)
      SetFocus(GetFocus() == box.edits[0] ? box.edits[1] : box.buttons[0]);
    else if (m.wParam == VK_RETURN)
      Choose(box, MsgBoxDefaultButton(1, count));
    else if (m.wParam != VK_ESCAPE)
      return false;
    else
      SendMessageA(box.wnd, WM_CLOSE, 0, 0);
    return true;
  }
  switch (m.wParam) {
  case VK_LEFT:
  case VK_UP:
    FocusButton(box, MsgBoxNextButton(focused, count, false));
    return true;
  case VK_TAB:
  case VK_RIGHT:
  case VK_DOWN:
    FocusButton(box, MsgBoxNextButton(focused, count, true));
    return true;
  case VK_RETURN:
    if (focused < 0) return false;
    Choose(box, focused);
    return true;
  case VK_ESCAPE:
    SendMessageA(box.wnd, WM_CLOSE, 0, 0);
    return true;
  default:
    break;
  }
  if (m.wParam >= 'A' && m.wParam <= 'Z') {
    const int i = MsgBoxLetterButton(box.set, static_cast<char>(m.wParam));
    if (i < 0) return false;
    Choose(box, i);
    return true;
  }
  return false;
}

void Paint(Box& box, HWND wnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT rc;
  GetClientRect(wnd, &rc);
  const int bottom = rc.bottom;
  FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
  RECT line = {0, bottom - kButtonBand - 1, rc.right, bottom - kButtonBand};
  FillRect(dc, &line, GetSysColorBrush(COLOR_3DDKSHADOW));
  line = {0, bottom - kButtonBand, rc.right, bottom - kButtonBand + 1};
  FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT band = {0, bottom - kButtonBand + 1, rc.right, bottom};
  FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
  HBRUSH blue = CreateSolidBrush(RGB(0, 78, 152));
  RECT side = {0, 0, kBandWidth, bottom - kButtonBand - 1};
  FillRect(dc, &side, blue);
  DeleteObject(blue);
  if (box.icon) DrawIcon(dc, 11, 20, box.icon);
  EndPaint(wnd, &ps);
}

LRESULT CALLBACK BoxProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  Box* box = reinterpret_cast<Box*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
  if (!box) return DefWindowProcA(wnd, msg, wp, lp);
  // The shell must not start AutoPlay while a disk prompt is up.
  if (AutoPlayMessageId() != 0 && msg == AutoPlayMessageId()) return 1;

  switch (msg) {
  case WM_CREATE:
    box->wnd = wnd;
    if (box->timeoutMs > 0) SetTimer(wnd, kTimeoutTimer, box->timeoutMs, nullptr);
    return 0;
  case WM_TIMER:
    if (wp != kTimeoutTimer) break;
    if (!box->set.empty()) box->result = box->set.front().result;
    SendMessageA(wnd, WM_CLOSE, 0, 0);
    return 0;
  case WM_COMMAND: {
    const int i = ButtonIndex(*box, reinterpret_cast<HWND>(lp));
    if (i >= 0 && HIWORD(wp) == BN_CLICKED) Choose(*box, i);
    return 0;
  }
  case WM_CTLCOLORSTATIC:
    // The read-only plain edit of the fallback would be grey otherwise.
    SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
  case WM_CLOSE:
    // The owner must be enabled before the box goes, or the system activates
    // some other program's window.
    if (box->owner && IsWindow(box->owner)) {
      EnableWindow(box->owner, TRUE);
      SetActiveWindow(box->owner);
      SetFocus(box->owner);
    }
    if (box->timeoutMs > 0) KillTimer(wnd, kTimeoutTimer);
    break;
  case WM_DESTROY:
    box->done = true;
    return 0;
  case WM_PAINT:
    Paint(*box, wnd);
    return 0;
  default:
    break;
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}

HFONT CreateBoxFont(int weight) {
  return CreateFontA(-PointsToPixels(g_font.size), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                     static_cast<BYTE>(g_font.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, FF_SWISS, g_font.face.c_str());
}

void SetBold(HWND text, const BoldRange& range) {
  CHARRANGE sel = {static_cast<LONG>(range.start), static_cast<LONG>(range.end)};
  SendMessageA(text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  CHARFORMATA cf = {};
  cf.cbSize = sizeof(cf);
  cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  cf.dwEffects = CFE_BOLD;
  SendMessageA(text, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
}

// Fills the text control and sizes it to the text.
void PutText(Box& box, const std::string& text) {
  const MarkupText m = ParseMarkup(text);
  SetWindowTextA(box.text, m.text.c_str());
  if (box.rich) {
    for (const auto& r : m.bold)
      SetBold(box.text, r);
    CHARRANGE start = {0, 0};
    SendMessageA(box.text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
  }

  // Bold runs are measured with a bold font, so the control is wide enough
  // for them from the start.
  HFONT boldFont = CreateBoxFont(FW_BOLD);
  HDC dc = GetDC(box.text);
  HGDIOBJ old = SelectObject(dc, box.font);
  TEXTMETRICA tm = {};
  GetTextMetricsA(dc, &tm);
  int lineHeight = tm.tmHeight + tm.tmExternalLeading;
  if (SameTextTrimmed(g_font.face, "MS PGothic")) ++lineHeight;
  // Tabs advance to the control's stops (every half inch), or a line with a
  // tab would wrap and lose its end.
  const int tabStop = std::max(1, GetDeviceCaps(dc, LOGPIXELSX) / 2);
  const std::vector<BoldRange> bold = box.rich ? m.bold : std::vector<BoldRange>{};
  auto piece = [&](const std::string& run, bool isBold) {
    SelectObject(dc, isBold && boldFont ? boldFont : box.font);
    SIZE sz = {};
    GetTextExtentPoint32A(dc, run.data(), static_cast<int>(run.size()), &sz);
    return static_cast<int>(sz.cx);
  };
  const BoxExtent e = MeasureText(m.text, lineHeight, [&](size_t offset, const std::string& line) {
    return MarkupLineExtent(line, offset, bold, tabStop, piece);
  });
  SelectObject(dc, old);
  ReleaseDC(box.text, dc);
  if (boldFont) DeleteObject(boldFont);

  SetWindowPos(box.text, nullptr, 0, 0, e.width + 10, e.height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HICON BoxIcon(uint32_t flags) {
  switch (flags & 0xF0) {
  case kMsgIconHand:
    return LoadIconA(nullptr, MAKEINTRESOURCEA(32513));
  case kMsgIconQuestion:
    return LoadIconA(nullptr, MAKEINTRESOURCEA(32514));
  case kMsgIconExclamation:
    return LoadIconA(nullptr, MAKEINTRESOURCEA(32515));
  case kMsgIconAsterisk:
    return LoadIconA(nullptr, MAKEINTRESOURCEA(32516));
  default:
    return LoadIconA(GetModuleHandleA(nullptr), "MainIcon");
  }
}

void CreateButtons(Box& box, uint32_t flags, const std::string& captions) {
  box.set = MsgBoxButtonsOf(flags, captions);
  RECT rc;
  GetClientRect(box.wnd, &rc);
  const int count = static_cast<int>(box.set.size());
  const int def = MsgBoxDefaultButton(flags, count);
  for (int i = 0; i < count; ++i) {
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : 0);
    box.buttons[i] = CreateWindowExA(
        0, "BUTTON", box.set[i].caption.c_str(), style, MsgBoxButtonLeft(i, count, rc.right),
        rc.bottom - 29, kButtonWidth, kButtonHeight, box.wnd, reinterpret_cast<HMENU>(100 + i),
        GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(box.buttons[i], GWLP_USERDATA, box.set[i].result);
    SendMessageA(box.buttons[i], WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);
  }
  if (def >= 0) {
    SetForegroundWindow(box.wnd);
    SetActiveWindow(box.wnd);
    SetFocus(box.buttons[def]);
  }
}

// Creates the text control: rich edit when its library is there, else a
// plain read-only edit, so the box always shows its text.
void CreateTextControl(Box& box, uint32_t flags) {
  const DWORD style = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_WANTRETURN |
                      ((flags & kMsgRightAlign) ? ES_RIGHT : 0);
  const DWORD exStyle = (flags & kMsgRtlReading) ? WS_EX_RTLREADING : 0;
  HINSTANCE inst = GetModuleHandleA(nullptr);
  if (g_richEdit.Load())
    box.text = CreateWindowExA(exStyle, "RICHEDIT", "", style, 86, 30, 100, 13, box.wnd, nullptr,
                               inst, nullptr);
  box.rich = box.text != nullptr;
  if (!box.rich) {
    DebugWriteln("RichMsgBox() - no rich edit, plain text");
    box.text = CreateWindowExA(exStyle, "EDIT", "", style, 86, 30, 100, 13, box.wnd, nullptr, inst,
                               nullptr);
  }
  if (box.rich) {
    SendMessageA(box.text, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_WINDOW));
  }
  SendMessageA(box.text, WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);
}

void PlaceBox(Box& box, const std::string& text) {
  RECT tr;
  GetWindowRect(box.text, &tr);
  const int w = tr.right - tr.left;
  const int h = tr.bottom - tr.top;
  const BoxExtent size =
      MsgBoxOuterSize(w, h, GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME),
                      GetSystemMetrics(SM_CYCAPTION));
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  WindowOrigin at =
      CenterInArea(work.left, work.top, work.right, work.bottom, size.width, size.height);
  // Keeps the developer's own store question clear of the window it is about.
  if (text.find("Do you want to store the new Entry in") != std::string::npos &&
      IsDeveloperMode()) {
    at.left += 150;
    at.top += 150;
  }
  SetWindowPos(box.wnd, nullptr, at.left, at.top, size.width, size.height, SWP_NOZORDER);
  ShowWindow(box.wnd, SW_SHOW);

  RECT rc;
  GetClientRect(box.wnd, &rc);
  const int x = (rc.right - kBandWidth - w) / 2 + kBandWidth;
  const int y = (rc.bottom - kButtonBand - h) / 2;
  SetWindowPos(box.text, nullptr, x, y, w, rc.bottom - y - 39, SWP_NOZORDER | SWP_SHOWWINDOW);
}

// The user name and password fields of a sign-in box, at the bottom of the
// text area: fields[0] and [1] label them, fields[2] is the user name.
void CreateFields(Box& box) {
  RECT rc, tr;
  GetClientRect(box.wnd, &rc);
  GetWindowRect(box.text, &tr);
  const int left = kBandWidth + 16, top = rc.bottom - kButtonBand - 2 * kFieldRow - 6;
  POINT at = {tr.left, tr.top};
  ScreenToClient(box.wnd, &at);
  SetWindowPos(box.text, nullptr, 0, 0, tr.right - tr.left, std::max(13L, top - 4 - at.y),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  HINSTANCE inst = GetModuleHandleA(nullptr);
  for (int i = 0; i < 2; ++i) {
    const int y = top + i * kFieldRow;
    HWND label = CreateWindowExA(0, "STATIC", box.fields[i].c_str(), WS_CHILD | WS_VISIBLE, left,
                                 y + 3, 90, 16, box.wnd, nullptr, inst, nullptr);
    box.edits[i] =
        CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", i == 0 ? box.fields[2].c_str() : "",
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | (i ? ES_PASSWORD : 0),
                        left + 95, y, rc.right - left - 111, 21, box.wnd, nullptr, inst, nullptr);
    for (HWND w : {label, box.edits[i]})
      SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);
  }
  SetFocus(box.edits[box.fields[2].empty() ? 0 : 1]);
}

// The box could not be made at all: the system's box still tells the user.
int SystemBoxFallback(HWND owner, const std::string& text, const std::string& caption,
                      uint32_t flags) {
  DebugWriteln("RichMsgBox() - no box window, system box");
  const UINT set = flags & 0xF;
  return MessageBoxA(owner, ParseMarkup(text).text.c_str(), caption.c_str(),
                     (set <= 5 ? set : 0) | (flags & 0xF0) | MB_TOPMOST);
}

} // namespace

void SetMsgBoxFont(const std::string& faceName, int pointSize, int charset) {
  g_font.face = faceName;
  if (pointSize != 0) g_font.size = pointSize;
  g_font.charset = charset;
}

void SetMsgBoxRichEditLibrary(const std::string& dllName) {
  g_richEdit.Release();
  g_richEdit.name = dllName;
}

namespace {

// The box's window, under its owner where that can be; null when none can
// be made.
HWND CreateBoxWindow(Box& box, const std::string& caption) {
  HINSTANCE inst = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = BoxProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kBoxClass;
  RegisterClassA(&wc); // fails harmlessly while an outer box holds the class

  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;
  const DWORD style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
  HWND wnd = CreateWindowExA(exStyle, kBoxClass, caption.c_str(), style, -100, -100, 10, 10,
                             box.owner, nullptr, inst, &box);
  if (!wnd && box.owner) {
    box.owner = nullptr;
    wnd = CreateWindowExA(exStyle, kBoxClass, caption.c_str(), style, -100, -100, 10, 10, nullptr,
                          nullptr, inst, &box);
  }
  return wnd;
}

// The text, the buttons and the fields, and the box placed around them.
void FillBox(Box& box, const std::string& text, const std::string& captions, uint32_t flags) {
  CreateTextControl(box, flags);
  PutText(box, text);
  if (box.fields) {
    // Room for the fields below the text.
    RECT tr;
    GetWindowRect(box.text, &tr);
    SetWindowPos(box.text, nullptr, 0, 0, tr.right - tr.left, tr.bottom - tr.top + 2 * kFieldRow,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  PlaceBox(box, text);
  CreateButtons(box, flags, captions);
  if (box.fields) CreateFields(box);
}

// Until the box is answered. The program ending (or the queue failing)
// closes it as Escape would, and the quit goes on to the loop that owns the
// thread.
void RunBox(Box& box, HWND wnd) {
  bool quit = false;
  WPARAM quitCode = 0;
  MSG m;
  while (!box.done) {
    const BOOL got = GetMessageA(&m, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      quitCode = m.wParam;
      break;
    }
    if (got < 0) break;
    if (FilterKey(box, m)) continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  if (!box.done && IsWindow(wnd)) {
    if (box.owner && IsWindow(box.owner)) EnableWindow(box.owner, TRUE);
    DestroyWindow(wnd);
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

} // namespace

int RichMsgBox(void* owner, const std::string& text, const std::string& caption,
               const std::string& buttons, uint32_t flags, uint32_t timeoutMs) {
  // Buttons without captions would leave the user guessing.
  const std::string captions = buttons.empty() ? std::string(kMsgBoxButtons) : buttons;
  Box box;
  box.fields = g_nextFields;
  g_nextFields = nullptr;
  box.timeoutMs = timeoutMs;
  box.owner = owner ? static_cast<HWND>(owner) : GetActiveWindow();
  if (box.owner && !IsWindow(box.owner)) box.owner = nullptr;
  const bool noClose = (flags & kMsgNoClose) != 0;
  flags &= ~kMsgNoClose;

  box.font = CreateBoxFont(FW_NORMAL);
  box.icon = BoxIcon(flags);
  ++g_openBoxes;
  HWND wnd = CreateBoxWindow(box, caption);
  if (!wnd) {
    --g_openBoxes;
    if (box.font) DeleteObject(box.font);
    return SystemBoxFallback(box.owner, text, caption, flags);
  }
  if (box.owner) EnableWindow(box.owner, FALSE);
  if (noClose) EnableMenuItem(GetSystemMenu(wnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  FillBox(box, text, captions, flags);
  RunBox(box, wnd);

  if (box.font) DeleteObject(box.font);
  if (--g_openBoxes == 0) UnregisterClassA(kBoxClass, GetModuleHandleA(nullptr));
  return box.result;
}

int MsgBoxShow(TBoxOwner owner, const std::string& text, const std::string& caption,
               const std::string& buttons, int charset, uint32_t flags, uint32_t timeoutMs) {
  flags = MsgBoxShowFlags(owner, charset, flags);
  const std::string body = owner == TBoxOwner::Heading ? MsgBoxHeadingText(caption, text) : text;
  DebugWriteln({DebugPid(), " MsgBox [", caption, "] ", text});
  HWND window = IsOwnerWindow(owner) ? reinterpret_cast<HWND>(owner) : GetActiveWindow();
  const int result = RichMsgBox(window, body, caption, buttons, flags, timeoutMs);
  DebugWriteln({DebugPid(), " MsgBox result ", std::to_string(result)});
  WaitPumping(10, 100);
  return result;
}

namespace {

std::string CaptionOr(const std::string& caption, int item) {
  return caption.empty() ? PipeList::Item(kMsgBoxCaptions, item) : caption;
}

std::string ButtonsOr(const std::string& buttons) {
  return buttons.empty() ? std::string(kMsgBoxButtons) : buttons;
}

} // namespace

void MsgBoxError(TBoxOwner owner, const std::string& text, const std::string& caption,
                 const std::string& buttons, int charset) {
  MsgBoxShow(owner, text, CaptionOr(caption, 0), ButtonsOr(buttons), charset, 16, 0);
}

void MsgBoxAttention(TBoxOwner owner, const std::string& text, const std::string& caption,
                     const std::string& buttons, int charset, uint32_t timeoutMs) {
  MsgBoxShow(owner, text, CaptionOr(caption, 1), ButtonsOr(buttons), charset, 48, timeoutMs);
}

bool MsgBoxConfirm(TBoxOwner owner, const std::string& text, const std::string& caption,
                   const std::string& buttons, int charset, uint32_t timeoutMs) {
  return MsgBoxShow(owner, text, CaptionOr(caption, 2), ButtonsOr(buttons), charset, 36,
                    timeoutMs) == kMsgYes;
}

bool MsgBoxOkCancel(TBoxOwner owner, const std::string& text, const std::string& caption,
                    const std::string& buttons, int charset) {
  return MsgBoxShow(owner, text, CaptionOr(caption, 2), ButtonsOr(buttons), charset, 33, 0) ==
         kMsgOk;
}

bool MsgBoxSignIn(const std::string& text, const std::string& caption, const std::string& buttons,
                  int charset, const std::string& userLabel, const std::string& passwordLabel,
                  std::string& user, std::string& password) {
  std::string fields[4] = {userLabel, passwordLabel, user, ""};
  g_nextFields = fields;
  const bool ok = MsgBoxShow(TBoxOwner::Active, text, caption, ButtonsOr(buttons), charset, 0x21,
                             0) == kMsgOk &&
                  !fields[2].empty();
  g_nextFields = nullptr;
  if (ok) {
    user = fields[2];
    password = fields[3];
  }
  // What was typed does not stay in memory longer than it must.
  SecureZeroMemory(&fields[3][0], fields[3].size());
  return ok;
}

std::function<bool(bool refused, std::string& user, std::string& password)>
ProxySignInBox(const TProxyPrompt& p) {
  return [p](bool refused, std::string& user, std::string& password) {
    return MsgBoxSignIn(refused ? p.refused : p.text, p.caption, p.buttons, p.charset, p.userLabel,
                        p.passwordLabel, user, password);
  };
}
