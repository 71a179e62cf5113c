// The system's internet library, bound at run time from the system folder
// (it is not among the libraries Windows always takes from there, and a
// setup runs from a downloads folder).
#pragma once
#include <windows.h>

#include <wininet.h>

#include <string>

using GetConnectedStateFn = BOOL(WINAPI*)(LPDWORD, DWORD);
using CloseHandleFn = BOOL(WINAPI*)(HINTERNET);
using OpenFn = HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
using OpenUrlFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
using QueryInfoFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
using ReadFileFn = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);
using DataAvailableFn = BOOL(WINAPI*)(HINTERNET, LPDWORD, DWORD, DWORD_PTR);
using SetOptionFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);
using LastResponseFn = BOOL(WINAPI*)(LPDWORD, LPSTR, LPDWORD);
using CrackUrlFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPURL_COMPONENTSA);
using ConnectFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD, DWORD,
                                     DWORD_PTR);
using OpenRequestFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD,
                                         DWORD_PTR);
using SendRequestFn = BOOL(WINAPI*)(HINTERNET, LPCSTR, DWORD, LPVOID, DWORD);

struct WinInet {
  bool tried = false;
  HMODULE module = nullptr;
  GetConnectedStateFn getConnectedState = nullptr;
  CloseHandleFn closeHandle = nullptr;
  OpenFn open = nullptr;
  OpenUrlFn openUrl = nullptr;
  QueryInfoFn queryInfo = nullptr;
  ReadFileFn readFile = nullptr;
  DataAvailableFn dataAvailable = nullptr;
  SetOptionFn setOption = nullptr;
  LastResponseFn lastResponse = nullptr;
  CrackUrlFn crackUrl = nullptr;
  ConnectFn connect = nullptr;
  OpenRequestFn openRequest = nullptr;
  SendRequestFn sendRequest = nullptr;
};

// The library and its functions, bound on first use. A missing library or
// name makes the call fail quietly. Tests may put functions of their own
// in its place.
WinInet& WinInetApi();
inline const WinInet& Inet() {
  return WinInetApi();
}

// The reason of a failed call: the library's own text for its error codes,
// else the server's last response.
std::string ReadErrorText(DWORD code);
