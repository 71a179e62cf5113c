/* asker.exe CLASS: asks the window of CLASS what a product asks the update
   agent (wm_AgentMsg, code 4: the installed version) every 100 ms, and
   prints once a second "longest=<ms> answers=<n>": the longest time one
   question waited for its answer so far. Ends when the window is gone
   (once it was there), or after 10 minutes. */
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv) {
  const UINT agentMsg = WM_USER + 101;
  DWORD longest = 0, answers = 0, lastPrint = GetTickCount();
  const DWORD start = GetTickCount();
  HWND wnd = NULL;
  if (argc < 2) return 2;
  while (GetTickCount() - start < 600000) {
    if (!wnd) wnd = FindWindowA(argv[1], NULL);
    if (wnd) {
      const DWORD t = GetTickCount();
      DWORD_PTR answer = 0;
      if (!SendMessageTimeoutA(wnd, agentMsg, 4, 0, SMTO_NORMAL, 300000, &answer)) break;
      if (GetTickCount() - t > longest) longest = GetTickCount() - t;
      ++answers;
    }
    if (GetTickCount() - lastPrint >= 1000) {
      printf("longest=%lu answers=%lu\n", longest, answers);
      fflush(stdout);
      lastPrint = GetTickCount();
    }
    Sleep(100);
  }
  printf("longest=%lu answers=%lu\n", longest, answers);
  return 0;
}
