/*
 * Collects trace text that programs send as a registered window message carrying a global atom,
 * and runs child processes while pumping messages so that text keeps arriving. The constructor
 * registers the window class, creates the hidden window and points g_viewer at itself. Proc is
 * static and reaches the viewer only through g_viewer: it appends each piece to text_ and passes
 * it to onText_. RunProgram waits on the child in slices of at most 50 ms, dispatching this
 * thread's queue between them.
 */
#include "tools/veltrace/TraceViewer.h"

namespace veltrace {

namespace {
// The id is computed on the first call and kept; every process registering the same name gets the
// same id, and 0 means registration failed.
UINT DebugMessageId() {
  static UINT id = RegisterWindowMessageA(".V_DebugMsg.");
  return id;
}
// Set by the constructor and cleared by the destructor, so only one viewer can receive text at a
// time.
DebugViewer* g_viewer = nullptr;
} // namespace

DebugViewer::DebugViewer(void (*onText)(const std::string&)) : onText_(onText) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = ".VDebug.";
  RegisterClassA(&wc);
  g_viewer = this;
  // Hidden and top-level: FindWindow finds it, nobody sees it.
  wnd_ = CreateWindowExA(0, ".VDebug.", "trace viewer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

DebugViewer::~DebugViewer() {
  if (wnd_) DestroyWindow(wnd_);
  g_viewer = nullptr;
}

LRESULT CALLBACK DebugViewer::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // The msg != 0 test keeps a failed registration (id 0) from treating WM_NULL as a trace.
  if (msg == DebugMessageId() && msg != 0) {
    // The atom lives only while the sender waits for this message.
    char buf[512];
    UINT n = GlobalGetAtomNameA(static_cast<ATOM>(lp), buf, sizeof buf);
    // n is 0 when the atom cannot be read; such a message, or one arriving with no viewer, is
    // still answered with 0 and dropped.
    if (g_viewer && n > 0) {
      std::string piece(buf, n);
      g_viewer->text_ += piece;
      if (g_viewer->onText_) g_viewer->onText_(piece);
    }
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

void PumpFor(DWORD ms) {
  DWORD start = GetTickCount();
  // Unsigned subtraction keeps the elapsed time right even when the tick counter wraps.
  while (GetTickCount() - start < ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
}

RunResult RunProgram(const std::string& cmdline, DWORD timeoutMs, const char* dir) {
  RunResult r;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessA may write into its command-line buffer, so it gets a writable copy.
  std::string cl = cmdline;
  if (!CreateProcessA(nullptr, cl.data(), nullptr, nullptr, FALSE, 0, nullptr, dir, &si, &pi))
    return r;
  r.started = true;
  r.pid = pi.dwProcessId;
  DWORD start = GetTickCount();
  for (;;) {
    DWORD w = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 50, QS_ALLINPUT);
    if (w == WAIT_OBJECT_0) break;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    // For example, with timeoutMs 60000 the child is killed with code 999 a little after 60 s, and
    // the wait gives it up to 5 s to end.
    if (GetTickCount() - start > timeoutMs) {
      TerminateProcess(pi.hProcess, 999);
      WaitForSingleObject(pi.hProcess, 5000);
      r.timedOut = true;
      break;
    }
  }
  // Traces sent just before the exit may still be queued.
  PumpFor(50);
  GetExitCodeProcess(pi.hProcess, &r.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return r;
}

} // namespace veltrace
