// The window of the example programs: a text on a plain background, until
// the window is closed or its time is up.
#pragma once
#include <windows.h>

#include <string>

namespace textwindow {

constexpr UINT_PTR kCloseTimer = 1;

inline LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_NCCREATE:
    SetWindowLongPtrA(
        w, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams));
    break;
  case WM_PAINT: {
    const auto* text = reinterpret_cast<const std::string*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    InflateRect(&r, -12, -12);
    SetBkMode(dc, TRANSPARENT);
    if (text) DrawTextA(dc, text->c_str(), -1, &r, DT_LEFT | DT_WORDBREAK);
    EndPaint(w, &ps);
    return 0;
  }
  case WM_TIMER:
    if (wp == kCloseTimer) DestroyWindow(w);
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

// Shows text in a window of class cls and returns when it has gone:
// closed by the user, or after closeAfterMs when that is above 0. False
// when no window could be made.
inline bool Run(HINSTANCE inst, const std::string& cls, const std::string& title,
                const std::string& text, int width, int height, int show, UINT closeAfterMs) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = cls.c_str();
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, cls.c_str(), title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                           CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr, inst,
                           const_cast<std::string*>(&text));
  if (!w) return false;
  ShowWindow(w, show);
  UpdateWindow(w);
  if (closeAfterMs > 0) SetTimer(w, kCloseTimer, closeAfterMs, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return true;
}

} // namespace textwindow
