#include "support/Process.h"
#include "ui/Progress.h"

#include <windows.h>

#include <commctrl.h>

namespace {
HWND g_mainBar = nullptr;
HWND g_activityBar = nullptr;
// Steps that have not reached the controls yet, and when they last did.
bool g_pending = false;
DWORD g_lastShown = 0;

void SendPositions(const TMainBars& bars) {
  if (g_mainBar && IsWindow(g_mainBar))
    SendMessageA(g_mainBar, PBM_SETPOS, static_cast<WPARAM>(bars.ControlPos()), 0);
  if (g_activityBar && IsWindow(g_activityBar))
    SendMessageA(g_activityBar, PBM_SETPOS, static_cast<WPARAM>(bars.Activity()), 0);
  g_pending = false;
  g_lastShown = GetTickCount();
}
} // namespace

void AttachMainBars(void* mainBar, void* activityBar) {
  g_mainBar = static_cast<HWND>(mainBar);
  g_activityBar = static_cast<HWND>(activityBar);
  g_pending = false;
}

void ShowMainBars(const TMainBars& bars, int kind) {
  // Positions are set, never stepped: PBM_STEPIT wraps to the start when it
  // passes the end, and the 16-bit PBM_SETRANGE would cut large ranges.
  if (kind == kProgStart) {
    if (g_mainBar && IsWindow(g_mainBar))
      SendMessageA(g_mainBar, PBM_SETRANGE32, 0, bars.ControlMax());
    if (g_activityBar && IsWindow(g_activityBar)) SendMessageA(g_activityBar, PBM_SETRANGE32, 0, 5);
    SendPositions(bars);
    return;
  }
  // A transfer steps thousands of times a second, and every position a
  // control gets costs it a repaint: the controls follow at most every
  // 15 ms, and whenever messages are pumped.
  if (GetTickCount() - g_lastShown < 15) {
    g_pending = true;
    return;
  }
  SendPositions(bars);
}

void FlushMainBars() {
  if (g_pending) SendPositions(MainBars());
}

void PumpProgressMessages() {
  if (!PumpIsDue()) return;
  FlushMainBars();
  // No sleep: the loops that call this are working, and a sleep of a
  // millisecond (or a time slice on a busy machine) every 15 ms was a
  // tenth of a small files' extraction.
  DispatchWaiting();
}
