// Drives a window that runs its own modal loop (the message box, the inform
// dialog): a thread timer of the test's thread is dispatched by that loop,
// finds the window by its class once it is visible and acts on it. A window
// still open ten seconds later is closed and the test fails, so nothing
// hangs.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

namespace modal {

struct Driver {
  const char* windowClass = nullptr;
  std::function<void(HWND)> onWindow;
  DWORD holdMs = 0;
  DWORD start = 0;
  bool acted = false;
  bool timedOut = false;
};

inline Driver& Current() {
  static Driver driver;
  return driver;
}

inline void CALLBACK DriveTick(HWND, UINT, UINT_PTR, DWORD) {
  Driver& d = Current();
  HWND wnd = FindWindowA(d.windowClass, nullptr);
  const DWORD elapsed = GetTickCount() - d.start;
  if (wnd && IsWindowVisible(wnd) && !d.acted && elapsed >= d.holdMs) {
    d.acted = true;
    d.onWindow(wnd);
    return;
  }
  if (wnd && elapsed > d.holdMs + 10000 && !d.timedOut) {
    d.timedOut = true;
    PostMessageA(wnd, WM_CLOSE, 0, 0);
  }
}

// Runs show (which opens the window and returns when it is gone), calling
// onWindow once the window of the class has been up for holdMs.
template <typename Show>
auto Drive(const char* windowClass, const Show& show, const std::function<void(HWND)>& onWindow,
           DWORD holdMs = 0) {
  Driver& d = Current();
  d = Driver{};
  d.windowClass = windowClass;
  d.onWindow = onWindow;
  d.holdMs = holdMs;
  d.start = GetTickCount();
  const UINT_PTR timer = SetTimer(nullptr, 0, 30, DriveTick);
  const auto result = show();
  KillTimer(nullptr, timer);
  EXPECT_TRUE(d.acted) << "no " << windowClass << " window was seen";
  EXPECT_FALSE(d.timedOut) << "the " << windowClass << " window had to be closed by the watchdog";
  return result;
}

} // namespace modal
