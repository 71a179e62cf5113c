// A sample setup engine for the demo. It shows a small window of its own
// with its command line for about two seconds, keeps a window of the stub's
// dialog class while it shows (so the stub waits for it), deletes the stub's
// atom to report success and ends with the exit code of "/exit=N".
#include "setup/EngineLink.h"
#include "support/Switches.h"
#include "support/VDebug.h"

#include <windows.h>

#include <string>

namespace {

constexpr UINT_PTR kCloseTimer = 1;
std::string g_text;

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    InflateRect(&r, -12, -12);
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, g_text.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK);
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

} // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  const std::string cmdline = GetCommandLineA();
  const std::string args = ArgsOfCommandLine(cmdline);
  const std::string tag = ThreadTagOfCommandLine(cmdline);
  DebugWriteln(DebugPid() + " Engine: started with arguments: " + args);
  g_text = "This is the sample setup engine of Velkor Stub.\r\n\r\nCommand line:\r\n" + cmdline;

  // While our window shows it belongs to the stub's dialog class, so the
  // stub keeps waiting even after this process has ended.
  const std::string cls = tag.empty() ? std::string("VelkorSampleEngine") : SetupDialogClass(tag);
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = cls.c_str();
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, cls.c_str(), "Sample Setup Engine",
                           WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                           520, 200, nullptr, nullptr, inst, nullptr);
  if (w) {
    ShowWindow(w, show);
    UpdateWindow(w);
    SetTimer(w, kCloseTimer, static_cast<UINT>(GetSwitchInt(args, "/showms=", 2000)), nullptr);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }

  // Deleting the atom tells the stub that the setup succeeded.
  if (!tag.empty()) {
    const std::string atomName = SetupAtomName(tag);
    if (ATOM atom = GlobalFindAtomA(atomName.c_str())) {
      GlobalDeleteAtom(atom);
      DebugWriteln(DebugPid() + " Engine: reported success (atom deleted)");
    }
  }
  const int code = static_cast<int>(GetSwitchInt(args, "/exit=", 0));
  DebugWriteln(DebugPid() + " Engine: exit code " + std::to_string(code));
  return code;
}
