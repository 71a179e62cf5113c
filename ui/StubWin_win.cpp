#include "ui/StubWin.h"
#include "support/ConstInit.h"

#include "package/ProcessContext.h"
#include "package/PackageInfo.h"
#include "support/Fatal.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/SysLib.h"
#include "support/VDebug.h"
#include "ui/LangStrings.h"
#include "ui/Progress.h"
#include "ui/VMsgBox.h"

#include <commctrl.h>

#include <exception>

namespace {

// 0x02C80000: caption, system menu, clip children; no sizing border and no
// minimise or maximise box.
constexpr DWORD kMainStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLabelStyleRtl = WS_CHILD | WS_VISIBLE | SS_RIGHT;
constexpr const char* kDefaultTitle = "Velkor Installation Suite";

struct TMainWindow {
  std::string className;
  bool registered = false;
  HWND main = nullptr;
  HWND label = nullptr;
  HWND bar = nullptr;
  HWND activity = nullptr;
  HFONT labelFont = nullptr;
  HICON icon = nullptr;
  bool destroyed = false;
  TStubWinHandlers handlers;
};

VEL_CONSTINIT TMainWindow g_win;

RECT Box(int x, int y, int width, int height) {
  return RECT{x, y, x + width, y + height};
}

HWND CreateChild(HWND parent, const char* cls, DWORD style, const RECT& r) {
  return CreateWindowExA(0, cls, "", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

HFONT MakeFont(int height, int charset, const std::string& face) {
  return CreateFontA(height, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE,
                     static_cast<DWORD>(charset & 0xFF), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

// The label keeps one font; the one it replaces is freed only after the
// label has let go of it.
void SetLabelFont(HFONT font) {
  if (!font || !g_win.label) {
    if (font) DeleteObject(font);
    return;
  }
  SendMessageA(g_win.label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (g_win.labelFont) DeleteObject(g_win.labelFont);
  g_win.labelFont = font;
}

void CreateChildren(HWND wnd) {
  const TStubLayout layout = StubLayout(GetLangCharset(RunningFile()));
  g_win.label = CreateChild(wnd, "Static", kLabelStyle, layout.label);
  g_win.bar = CreateChild(wnd, PROGRESS_CLASSA, WS_CHILD | WS_VISIBLE, layout.mainBar);
  g_win.activity = CreateChild(wnd, PROGRESS_CLASSA, WS_CHILD, layout.activityBar);
  AttachMainBars(g_win.bar, g_win.activity);
  if (g_win.handlers.timer) SetTimer(wnd, kMainTimerId, kMainTimerMs, nullptr);
  SetLabelFont(MakeFont(-11, ANSI_CHARSET, "Tahoma"));
}

void Paint(HWND wnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(wnd, &client);
  if (HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE))) {
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }
  // A program built without the icon resource simply shows none.
  if (g_win.icon) DrawIcon(dc, 18, 20, g_win.icon);
  EndPaint(wnd, &ps);
}

// WM_DESTROY: the upper layers let go of their work (a download, the
// temporary folder), then the message loop ends.
void EndMainWindow() {
  if (g_win.handlers.destroy) g_win.handlers.destroy();
  PostQuitMessage(0);
  g_win.destroyed = true;
}

LRESULT HandleMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  const TStubWinHandlers& h = g_win.handlers;
  switch (msg) {
  case WM_CREATE:
    g_win.main = wnd;
    CreateChildren(wnd);
    break;
  case WM_PAINT:
    Paint(wnd);
    break;
  case WM_TIMER:
    if (wp == kMainTimerId && h.timer) h.timer(wnd);
    break;
  case WM_CLOSE:
    if (h.close && !h.close()) return 0;
    break;
  case WM_DESTROY:
    DebugWriteln("- wm_Destroy -");
    EndMainWindow();
    break;
  case WM_NCDESTROY:
    // Nobody may reach the window or its bars once they are gone.
    AttachMainBars(nullptr, nullptr);
    g_win.main = g_win.label = g_win.bar = g_win.activity = nullptr;
    break;
  case WM_QUIT:
    DebugWriteln("- wm_Quit -");
    EndMainWindow();
    break;
  case wm_ShutDown:
    if (h.shutDown) h.shutDown(wp);
    break;
  case wm_LocalMsg:
    if (h.localMsg) h.localMsg(wnd, wp, lp);
    break;
  case wm_AgentMsg:
    return h.agentMsg ? h.agentMsg(wp, lp) : 0;
  default:
    // Registered only once a disk change may come; until then the id is 0.
    if (msg != 0 && msg == AutoPlayMessageId()) return 1;
    break;
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}

// An error of the C++ library in a handler ends the program in FatalError,
// traced with this procedure's name.
LRESULT CALLBACK MainWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  FatalScope scope("MainWndProc");
  return HandleMessage(wnd, msg, wp, lp);
}

// Registers the progress-bar class. Bound at run time so the import table
// stays small; the loader still picks the version the manifest asks for.
void InitProgressControls() {
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  static const InitFn init =
      BindProc<InitFn>(LoadSystemLibrary("comctl32.dll"), "InitCommonControlsEx");
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS};
  if (init) init(&icc);
}

bool RegisterMainClass(HINSTANCE inst) {
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &MainWndProc;
  wc.hInstance = inst;
  wc.hIcon = g_win.icon;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr; // WM_PAINT fills the client area
  wc.lpszClassName = g_win.className.c_str();
  return RegisterClassA(&wc) != 0;
}

HWND CreateMainWindow(HINSTANCE inst) {
  RECT work;
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
    work = Box(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  const WindowOrigin at =
      CenterInArea(work.left, work.top, work.right, work.bottom, kMainWidth, kMainHeight);
  const std::string title = GetLangText(RunningFile(), "s0", kDefaultTitle);
  return CreateWindowExA(0, g_win.className.c_str(), title.c_str(), kMainStyle, at.left, at.top,
                         kMainWidth, kMainHeight, nullptr, nullptr, inst, nullptr);
}

// Leaves nothing behind for whoever runs next on this thread (a test, or
// the caller's own loop).
void ReleaseMainWindow(HINSTANCE inst) {
  if (g_win.main) DestroyWindow(g_win.main);
  // The quit message was this loop's.
  MSG m;
  while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  AttachMainBars(nullptr, nullptr);
  if (g_win.labelFont) DeleteObject(g_win.labelFont);
  if (g_win.registered) UnregisterClassA(g_win.className.c_str(), inst);
  g_win = TMainWindow{};
}

} // namespace

bool OpenMainWindow(const std::string& className, const TStubWinHandlers& handlers) {
  InitProgressControls();
  HINSTANCE inst = GetModuleHandleA(nullptr);
  g_win = TMainWindow{};
  g_win.className = className;
  g_win.handlers = handlers;
  g_win.icon = LoadIconA(inst, "MainIcon");
  g_win.registered = RegisterMainClass(inst);

  HWND wnd = CreateMainWindow(inst);
  TPackageInfo& running = RunningFile();
  SetMsgBoxFont(GetLangFontName(running), GetLangFontSize(running), GetLangCharset(running));
  if (!wnd) {
    DebugWriteln({DebugPid(), " CreateWindow failed: ", std::to_string(GetLastError())});
    return false;
  }
  ShowWindow(wnd, SW_HIDE);
  return true;
}

void RunMainWindowLoop() {
  MSG m;
  while (!g_win.destroyed) {
    const BOOL got = GetMessageA(&m, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

void FinishMainWindow() {
  if (g_win.main) KillTimer(g_win.main, kMainTimerId);
  if (g_win.handlers.loopEnd) g_win.handlers.loopEnd();
  ReleaseMainWindow(GetModuleHandleA(nullptr));
}

HWND StubMainWindow() {
  return g_win.main;
}
HWND StatusLabelWindow() {
  return g_win.label;
}
HWND MainBarWindow() {
  return g_win.bar;
}
HWND ActivityBarWindow() {
  return g_win.activity;
}

bool IsRightToLeftCharset(int charset) {
  return charset == HEBREW_CHARSET || charset == ARABIC_CHARSET;
}

TStubLayout StubLayout(int charset) {
  const bool rtl = IsRightToLeftCharset(charset);
  TStubLayout l;
  l.label = Box(rtl ? 122 : 70, 20, 340, 18);
  l.mainBar = Box(70, 38, 392, 13);
  l.activityBar = Box(rtl ? 70 : 416, 20, 46, 13);
  return l;
}

void SetStatusLabel(const std::string& text, const std::string& fontName, int charset,
                    int fontSize) {
  if (!g_win.label) return;
  const bool rtl = IsRightToLeftCharset(charset);
  SetWindowLongA(g_win.label, GWL_EXSTYLE, rtl ? WS_EX_RTLREADING : 0);
  SetWindowLongA(g_win.label, GWL_STYLE, rtl ? kLabelStyleRtl : kLabelStyle);
  SetLabelFont(MakeFont(-PointsToPixels(fontSize), charset, fontName));
  SetWindowTextA(g_win.label, text.c_str());
  InvalidateRect(g_win.label, nullptr, TRUE);
}

bool ShowMainWindow(bool show) {
  if (!g_win.main) return false;
  // Background operation: the user never sees the stub.
  if (show && ParamFlag("/hide")) show = false;
  ShowWindow(g_win.main, show ? SW_SHOW : SW_HIDE);
  if (show) UpdateWindow(g_win.main);
  return show;
}

void ShowActivityBar(bool show) {
  if (g_win.activity) ShowWindow(g_win.activity, show ? SW_SHOW : SW_HIDE);
}
