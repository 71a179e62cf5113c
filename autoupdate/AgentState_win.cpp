/*
 * Posts an agent notification to the registered client window; false when no client window or
 * message number is registered, or when the post fails.
 */
#include "autoupdate/AgentState.h"

#include <windows.h>

bool NotifyAgentClient(uintptr_t wParam, intptr_t lParam) {
  const TAgentState& s = AgentState();
  if (s.ClientWindow == 0 || s.ClientMessage == 0) return false;
  return PostMessageA(reinterpret_cast<HWND>(s.ClientWindow), s.ClientMessage,
                      static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)) != FALSE;
}
