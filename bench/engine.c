/* Fake setup engine for the benchmark: exits at once with the code given
   as "/exit=N" anywhere on its command line (0 without it). No C runtime,
   so its own start-up costs next to nothing in either setup. */
#include <windows.h>

void entry(void) {
  const char* p = GetCommandLineA();
  UINT code = 0;
  for (; *p; ++p) {
    if (p[0] == '/' && p[1] == 'e' && p[2] == 'x' && p[3] == 'i' && p[4] == 't' && p[5] == '=') {
      code = 0;
      for (p += 6; *p >= '0' && *p <= '9'; ++p) code = code * 10 + (UINT)(*p - '0');
      break;
    }
  }
  ExitProcess(code);
}
