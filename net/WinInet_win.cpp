// The system's internet library, bound at run time.
#include "net/WinInet_win.h"

#include "net/Http.h"
#include "support/SysLib.h"
#include "support/Utils.h"

namespace {
WinInet g_inet;
} // namespace

WinInet& WinInetApi() {
  if (!g_inet.tried) {
    g_inet.tried = true;
    g_inet.module = LoadSystemLibrary("WinINet.dll");
    HMODULE m = g_inet.module;
    g_inet.getConnectedState = BindProc<GetConnectedStateFn>(m, "InternetGetConnectedState");
    g_inet.closeHandle = BindProc<CloseHandleFn>(m, "InternetCloseHandle");
    g_inet.open = BindProc<OpenFn>(m, "InternetOpenA");
    g_inet.openUrl = BindProc<OpenUrlFn>(m, "InternetOpenUrlA");
    g_inet.queryInfo = BindProc<QueryInfoFn>(m, "HttpQueryInfoA");
    g_inet.readFile = BindProc<ReadFileFn>(m, "InternetReadFile");
    g_inet.dataAvailable = BindProc<DataAvailableFn>(m, "InternetQueryDataAvailable");
    g_inet.setOption = BindProc<SetOptionFn>(m, "InternetSetOptionA");
    g_inet.lastResponse = BindProc<LastResponseFn>(m, "InternetGetLastResponseInfoA");
    g_inet.crackUrl = BindProc<CrackUrlFn>(m, "InternetCrackUrlA");
    g_inet.connect = BindProc<ConnectFn>(m, "InternetConnectA");
    g_inet.openRequest = BindProc<OpenRequestFn>(m, "HttpOpenRequestA");
    g_inet.sendRequest = BindProc<SendRequestFn>(m, "HttpSendRequestA");
  }
  return g_inet;
}

std::string ReadErrorText(DWORD code) {
  const std::string own = NetFailReason(TNetFail::Read, code, 0);
  if (!own.empty()) return own;
  if (code != 0) {
    const std::string text = SystemErrorText(code, Inet().module);
    if (!text.empty()) return text;
  }
  if (Inet().lastResponse) {
    char buf[512];
    DWORD err = 0;
    DWORD len = sizeof buf;
    if (Inet().lastResponse(&err, buf, &len) && len > 0 && len < sizeof buf)
      return Trim(std::string(buf, len));
  }
  return code != 0 ? "error " + std::to_string(code) : "";
}

bool IsInternetConnected(std::string& error) {
  error.clear();
  DWORD flags = 0;
  if (Inet().getConnectedState && Inet().getConnectedState(&flags, 0)) return true;
  error = LastErrorText();
  return false;
}

void UnloadInternetLibrary() {
  // A worker left on a call the system did not cancel would return into a
  // library that is gone: it stays until the process ends.
  if (TransferWorkersRunning()) return;
  if (g_inet.module) FreeLibrary(g_inet.module);
  g_inet = WinInet();
}
