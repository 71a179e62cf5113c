/*
 * Shows the inform text in a window of its own class, holding a rich-edit control and an optional
 * button placed by InformLayout. The call blocks in a private message loop until the window is
 * destroyed. One dialog record, g_dlg, is filled by ShowDialog and read by the window procedure
 * for painting, resizing and the button. It is reset before and after each show, and the class is
 * registered and unregistered around each show.
 */
#include "autoupdate/InformDialog.h"
#include "support/ConstInit.h"

#include "support/ExecPipe.h"
#include "support/SysLib.h"
#include "support/Utils.h"

#include <richedit.h>

namespace {

constexpr const char* kClassName = "VRichEditBox";
constexpr int kButtonWidth = 160;
constexpr int kButtonHeight = 25;
constexpr LONG_PTR kButtonMark = 1;

// One dialog at a time.
struct TDialog {
  std::string address;
  HWND window = nullptr;
  HWND edit = nullptr;
  HWND button = nullptr;
  // Cleared by RunDialogLoop and set again by WM_DESTROY, which ends the loop.
  bool closed = true;
} VEL_CONSTINIT g_dlg;

bool (*g_opener)(const std::string&) = nullptr;

bool OpenAddress(const std::string& address) {
  if (g_opener) return g_opener(address);
  return OpenWithShell(address, "", SW_SHOWNORMAL);
}

struct FontHandle {
  HFONT font = nullptr;
  ~FontHandle() {
    if (font) DeleteObject(font);
  }
};

HFONT MakeFont(const std::string& face, int height, int charSet) {
  LOGFONTA lf = {};
  // A negative height asks GDI for that character height and a positive one for the cell height.
  // The face name is cut to fit LF_FACESIZE.
  lf.lfHeight = height;
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfPitchAndFamily = FF_SWISS;
  lstrcpynA(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  return CreateFontIndirectA(&lf);
}

void PlaceChildren(HWND wnd) {
  RECT client;
  GetClientRect(wnd, &client);
  // The button's presence decides the layout, not the address, so a button that failed to be
  // created leaves the edit the full height.
  const TInformLayout l = InformLayout(client.right, client.bottom, g_dlg.button != nullptr);
  const auto place = [](HWND child, const RECT& r) {
    if (child) MoveWindow(child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  };
  place(g_dlg.edit, l.edit);
  place(g_dlg.button, l.button);
}

void Paint(HWND wnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT client;
  GetClientRect(wnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  if (!g_dlg.address.empty()) {
    // With an address, the button band and its one-pixel separator are painted where the button
    // layout puts them.
    const TInformLayout l = InformLayout(client.right, client.bottom, true);
    RECT band = {0, l.bandTop, client.right, client.bottom};
    FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
    RECT line = {0, l.lineY, client.right, l.lineY + 1};
    FillRect(dc, &line, GetSysColorBrush(COLOR_3DDKSHADOW));
  }
  EndPaint(wnd, &ps);
}

LRESULT CALLBACK InformProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
  case WM_PAINT:
    Paint(wnd);
    return 0;
  case WM_SIZE:
    PlaceChildren(wnd);
    return 0;
  case WM_COMMAND:
    if (g_dlg.button && reinterpret_cast<HWND>(lParam) == g_dlg.button) {
      OpenAddress(g_dlg.address);
      // Closing through WM_CLOSE lets the default procedure destroy the window, and WM_DESTROY
      // then ends the dialog loop.
      PostMessageA(wnd, WM_CLOSE, 0, 0);
      return 0;
    }
    break;
  case WM_DESTROY:
    // No quit message is posted here, so the program's own loop goes on after the dialog.
    g_dlg.closed = true;
    return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// The rich-edit control and, with an address, the button, in their fonts.
void CreateChildren(const TInformDlgArgs& a, const std::string& address, HINSTANCE instance,
                    HFONT buttonFont, HFONT textFont) {
  DWORD editStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_WANTRETURN | ES_READONLY | ES_MULTILINE;
  DWORD editExStyle = 0;
  if (a.rightToLeft) {
    editStyle |= ES_RIGHT;
    editExStyle |= WS_EX_LEFTSCROLLBAR;
  }
  // Created with a button or without, before the first layout.
  if (!address.empty()) {
    g_dlg.button =
        CreateWindowExA(0, "Button", a.buttonCaption.c_str(), WS_CHILD | WS_VISIBLE, 0, 0,
                        kButtonWidth, kButtonHeight, g_dlg.window, nullptr, instance, nullptr);
  }
  g_dlg.edit = CreateWindowExA(editExStyle, "RICHEDIT", "", editStyle, 0, 0, 0, 0, g_dlg.window,
                               nullptr, instance, nullptr);
  PlaceChildren(g_dlg.window);
  if (g_dlg.edit) {
    SendMessageA(g_dlg.edit, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
    SendMessageA(g_dlg.edit, WM_SETFONT, reinterpret_cast<WPARAM>(textFont), TRUE);
    SendMessageA(g_dlg.edit, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_WINDOW));
    // A plain set-text: the control itself recognises rich text.
    SendMessageA(g_dlg.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a.content.c_str()));
  }
  if (g_dlg.button) {
    SendMessageA(g_dlg.button, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont), TRUE);
    SetWindowLongPtrA(g_dlg.button, GWLP_USERDATA, kButtonMark);
    SetFocus(g_dlg.button);
    SetActiveWindow(g_dlg.window);
    // The button gets the focus and the default style, so Enter presses it.
    SendMessageA(g_dlg.button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }
}

// The dialog's own loop, for every window of the thread, until it closed.
void RunDialogLoop() {
  g_dlg.closed = false;
  MSG msg;
  while (!g_dlg.closed) {
    // A null window takes every message of the thread, so other windows, such as the agent's
    // timer, keep being served while the dialog is open.
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // The program is ending: the dialog goes, and the loop outside must
      // still see the quit request.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      DestroyWindow(g_dlg.window);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void ShowDialog(const TInformDlgArgs& a, const std::string& address) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  g_dlg = TDialog{};
  g_dlg.address = address;
  // Loaded once and kept: the control's class lives in it.
  static HMODULE richEdit = LoadSystemLibrary("RICHED32.DLL");
  (void)richEdit;

  FontHandle buttonFont, textFont;
  {
    HDC screen = GetDC(nullptr);
    // Converts points to pixels: 8 pt on a 96 dpi screen gives -MulDiv(8, 96, 72) = -11.
    const int height = -MulDiv(a.pointSize, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    buttonFont.font = MakeFont(a.faceName, height, a.charSet);
  }
  // The text uses Verdana at height 15 unless a face other than Tahoma is given.
  const bool ownFace = !a.faceName.empty() && a.faceName != "Tahoma";
  textFont.font = MakeFont(ownFace ? a.faceName : "Verdana", 15, a.charSet);

  WNDCLASSA wc = {};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = InformProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);

  // Centred on the primary screen: a width of 360 on a 1920-pixel screen gives x = 780.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - a.width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - a.height) / 2;
  g_dlg.window = CreateWindowExA(WS_EX_DLGMODALFRAME, kClassName, a.title.c_str(),
                                 WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, x, y,
                                 a.width, a.height, a.owner, nullptr, instance, nullptr);
  if (g_dlg.window) {
    CreateChildren(a, address, instance, buttonFont.font, textFont.font);
    RunDialogLoop();
  }
  // The handles are dropped once the window is gone, and the class goes too, so the next show
  // registers it afresh.
  g_dlg = TDialog{};
  UnregisterClassA(kClassName, instance);
}

} // namespace

TInformLayout InformLayout(int w, int h, bool withButton) {
  TInformLayout l = {};
  // For example, 360 x 320 with a button gives an edit of (3,0)-(360,277), the line at 277, the
  // band from 278 and the button at (100,287)-(260,312). The edit leaves a 3-pixel strip at the
  // left.
  l.edit = {3, 0, w, withButton ? h - 43 : h};
  if (withButton) {
    const int x = (w - kButtonWidth) / 2;
    l.button = {x, h - 33, x + kButtonWidth, h - 33 + kButtonHeight};
    l.lineY = h - 43;
    l.bandTop = h - 42;
  }
  return l;
}

bool InformDialog(const TInformDlgArgs& a) {
  const std::string address = Trim(a.address);
  if (a.content.empty()) {
    if (address.empty()) return false;
    // Without content, the address opens at once and the result is true whatever the opening
    // returned.
    OpenAddress(address);
    return true;
  }
  ShowDialog(a, address);
  return true;
}

void SetInformOpenerForTest(bool (*opener)(const std::string&)) {
  g_opener = opener;
}
