#include "support/Process.h"
#include "ui/Progress.h"

#include <windows.h>

#include <commctrl.h>

namespace {
HWND g_mainBar = nullptr;
HWND g_activityBar = nullptr;
} // namespace

void AttachMainBars(void* mainBar, void* activityBar) {
  g_mainBar = static_cast<HWND>(mainBar);
  g_activityBar = static_cast<HWND>(activityBar);
}

void ShowMainBars(const TMainBars& bars, int kind) {
  // Positions are set, never stepped: PBM_STEPIT wraps to the start when it
  // passes the end, and the 16-bit PBM_SETRANGE would cut large ranges.
  if (g_mainBar && IsWindow(g_mainBar)) {
    if (kind == kProgStart) SendMessageA(g_mainBar, PBM_SETRANGE32, 0, bars.ControlMax());
    SendMessageA(g_mainBar, PBM_SETPOS, static_cast<WPARAM>(bars.ControlPos()), 0);
  }
  if (g_activityBar && IsWindow(g_activityBar)) {
    if (kind == kProgStart) SendMessageA(g_activityBar, PBM_SETRANGE32, 0, 5);
    SendMessageA(g_activityBar, PBM_SETPOS, static_cast<WPARAM>(bars.Activity()), 0);
  }
}

void PumpProgressMessages() {
  // Painting the bars takes milliseconds; a transfer of thousands of small
  // blocks would spend more time drawing than copying. Pumping every 15 ms
  // keeps the window live and lets a close request through all the same.
  static DWORD last = 0;
  const DWORD now = GetTickCount();
  if (last != 0 && now - last < 15) return;
  last = now ? now : 1;
  WaitPumping(0, 0);
}
