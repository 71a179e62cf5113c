#include "support/Process.h"

#include "support/Dates.h"
#include "support/Files.h"
#include "support/OsInfo.h"
#include "support/ProcessViewer.h"
#include "support/ScopedHandle.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "support/VDebugPlatform.h"

#include <windows.h>

#include <shellapi.h>

#include <exception>

namespace {

uint16_t g_autoPlayId = 0;

// ERROR_ELEVATION_REQUIRED (Vista and later; not in every SDK's headers).
constexpr DWORD kElevationRequired = 740;

// The list method: the process list of this Windows, searched by name.
// XP's list holds full paths when asked for them, so a full path is then
// compared whole; every other list holds file names.
uint32_t ProcessIdByList(const std::string& program, bool fullPathOnly) {
  const bool fullNames = fullPathOnly && IsWinXP();
  const std::string target = fullNames ? Trim(program) : ExtractFileName(Trim(program));
  return ProcessIdFromList(ProcessList(fullPathOnly), target, &ShortPathOf);
}

// Windows' answer to a start as a test sets it in VELSTUB_START_TEST: "740"
// as if the program needed elevation, "1223" as if the user then said no to
// the prompt; 0 (a real start) for anything else. Wine never asks for
// elevation, so tests reach that road only this way. It cannot make a start
// do more than a real one: 740 sends the same program with the same
// arguments through ShellExecuteEx, which raises nothing beyond what the
// program's own manifest asks for, and 1223 does only what the user's "No"
// does (nothing starts).
DWORD ForcedStartAnswer() {
  std::string v;
  ReadEnvironment("VELSTUB_START_TEST", v);
  return v == "740" ? kElevationRequired : v == "1223" ? ERROR_CANCELLED : 0;
}

// A start CreateProcess refused for elevation goes through the shell, which
// shows the consent prompt; the caller gets the process as from
// CreateProcess. A declined prompt is ERROR_CANCELLED.
bool StartThroughShell(const std::string& application, const std::string& commandLine, int showMode,
                       ScopedHandle* process, DWORD forced) {
  const ProgramLine p = SplitProgramLine(application, commandLine);
  DebugWriteln({DebugPid(), " ==== ShellExecuteEx: ", p.file});
  if (forced == ERROR_CANCELLED) {
    SetLastError(ERROR_CANCELLED);
    return false;
  }
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpFile = p.file.c_str();
  info.lpParameters = p.parameters.c_str();
  info.nShow = showMode;
  if (!ShellExecuteExA(&info)) return false;
  ScopedHandle owned(info.hProcess);
  if (process) process->Reset(owned.Release());
  return true;
}

} // namespace

bool QuitPending() {
  MSG m;
  return PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

void YieldX(uint32_t ms) {
  DispatchWaiting();
  Sleep(ms);
}

void DispatchWaiting() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // Put it back for the message loop that owns the thread; a wait
      // inside a handler must not swallow the end of the program.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

bool PumpIsDue() {
  static DWORD last = 0;
  const DWORD now = GetTickCount();
  if (last != 0 && now - last < 15) return false;
  last = now ? now : 1;
  return true;
}

void PumpMessagesThrottled() {
  if (PumpIsDue()) DispatchWaiting();
}

void WaitPumping(uint32_t slice, int64_t duration) {
  slice = PumpSlice(slice, duration);
  const int64_t end = MillisecondCounter() + duration;
  do {
    YieldX(slice);
  } while (MillisecondCounter() < end);
}

void SetAutoPlayCancel(bool on) {
  g_autoPlayId = on ? static_cast<uint16_t>(RegisterWindowMessageA("QueryCancelAutoPlay")) : 0;
}

uint16_t AutoPlayMessageId() {
  return g_autoPlayId;
}

int PointsToPixels(int points) {
  static const int pixelsPerInch = [] {
    HDC dc = GetDC(nullptr);
    const int v = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc) ReleaseDC(nullptr, dc);
    return v > 0 ? v : 96;
  }();
  return MulDiv(points, pixelsPerInch, 72);
}

bool WaitWhileWindowExists(const std::string& className, const std::string& title) {
  // Without either, FindWindow matches any window and the wait never ends.
  if (className.empty() && title.empty()) return false;
  const char* cls = className.empty() ? nullptr : className.c_str();
  const char* text = title.empty() ? nullptr : title.c_str();
  while (FindWindowA(cls, text)) {
    YieldX(100);
    if (QuitPending()) return false;
  }
  return true;
}

bool PostToProgramWindow(const std::string& program, bool fullPathOnly, unsigned message,
                         uintptr_t wParam, intptr_t lParam) {
  HWND window = FindMainWindow(program, fullPathOnly);
  if (!window) return false;
  PostMessageA(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
  return true;
}

bool CloseProgramWindow(const std::string& program, bool fullPathOnly) {
  return PostToProgramWindow(program, fullPathOnly, WM_CLOSE, 15, 255);
}

bool QuitProgramWindow(const std::string& program, bool fullPathOnly) {
  return PostToProgramWindow(program, fullPathOnly, WM_QUIT, 15, 255);
}

bool KillProgram(const std::string& program, bool fullPathOnly) {
  const uint32_t pid = IsWinNT() ? ProcessIdByList(program, fullPathOnly)
                                 : ProcessIdBySnapshot(program, fullPathOnly);
  if (pid == 0) return false;
  const ScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  return process && TerminateProcess(process.Get(), 0) != FALSE;
}

bool StartProgram(const std::string& application, const std::string& commandLine, int showMode,
                  ScopedHandle* process, const TStdHandles* std, uint32_t creationFlags) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(showMode);
  if (std) {
    si.dwFlags |= STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK;
    si.hStdInput = std->input;
    si.hStdOutput = std->output;
    si.hStdError = std->error;
  }
  PROCESS_INFORMATION pi{};
  std::string line = commandLine; // the system may write into it
  // Standard handles cannot pass through the shell: such a start never
  // takes that road.
  const DWORD forced = std ? 0 : ForcedStartAnswer();
  if (forced ||
      !CreateProcessA(application.empty() ? nullptr : application.c_str(), line.data(), nullptr,
                      nullptr, std ? TRUE : FALSE, creationFlags, nullptr, nullptr, &si, &pi)) {
    // Since Vista a program whose manifest asks for administrator rights
    // cannot be created by a process that has none (740).
    if (std || (!forced && GetLastError() != kElevationRequired)) return false;
    return StartThroughShell(application, commandLine, showMode, process, forced);
  }
  const ScopedHandle thread(pi.hThread);
  ScopedHandle owned(pi.hProcess);
  if (process) process->Reset(owned.Release());
  return true;
}

uint32_t WaitForExitPumping(void* process) {
  DWORD code = STILL_ACTIVE;
  for (;;) {
    WaitPumping(0, 500);
    if (!GetExitCodeProcess(process, &code) || code != STILL_ACTIVE) break;
  }
  return code;
}

bool IsProgramRunning(const std::string& program) {
  const std::string p = TrimQuotes(program);
  if (p.empty()) return false;
  return (IsWinNT() ? ProcessIdByList(p, false) : ProcessIdBySnapshot(p, false)) != 0;
}

bool WaitWhileRunning(const std::string& program, uint32_t limitMs) {
  if (limitMs == 0) limitMs = 1000;
  const int64_t start = MillisecondCounter();
  for (;;) {
    if (!IsProgramRunning(program)) return true;
    if (MillisecondCounter() - start >= limitMs) return false;
    WaitPumping(0, 100);
  }
}
