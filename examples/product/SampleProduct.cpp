// The sample product of the demo: a window that says which version is
// installed. The version is the one of SampleProduct.ini beside the program
// ([Product] Version), which each setup of the product installs, so the same
// program shows 1 before an update and 2 after it. It ends on WM_CLOSE, as
// the agent's "Using WM_CLOSE" shut-down asks.
#include <windows.h>

#include <string>

namespace {

std::string g_text;

std::string OwnFolder() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n < MAX_PATH ? n : 0);
  const size_t slash = s.find_last_of('\\');
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    InflateRect(&r, -16, -16);
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, g_text.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK);
    EndPaint(w, &ps);
    return 0;
  }
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

} // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  const std::string folder = OwnFolder();
  char version[64] = {};
  GetPrivateProfileStringA("Product", "Version", "?", version, sizeof version,
                           (folder + "SampleProduct.ini").c_str());
  g_text = std::string("Sample Product, version ") + version + "\r\n\r\nInstalled in " + folder +
           "\r\n\r\nSampleProductAgent.exe keeps it up to date.";

  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "VelkorSampleProduct";
  RegisterClassA(&wc);
  const std::string title = std::string("Sample Product ") + version;
  HWND w = CreateWindowExA(0, wc.lpszClassName, title.c_str(),
                           WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                           CW_USEDEFAULT, 420, 160, nullptr, nullptr, inst, nullptr);
  if (!w) return 1;
  ShowWindow(w, show);
  UpdateWindow(w);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return 0;
}
