/* The floor for the many-files case: what Wine itself needs to create,
   write, time-stamp and close N files of SIZE bytes in one new folder of
   the temp folder, with nothing else around the four calls. Prints
   "FloorTime: <ms> MS" for the file loop alone; the folder is made before
   and removed after, unmeasured. No C runtime, as the fake engine.
     floor.exe [N [SIZE]]   (default 2000 files of 4096 bytes) */
#include <windows.h>

static UINT number(const char** p) {
  UINT v = 0;
  while (**p == ' ') ++*p;
  for (; **p >= '0' && **p <= '9'; ++*p) v = v * 10 + (UINT)(**p - '0');
  return v;
}

static char data[1 << 16];

void entry(void) {
  const char* p = GetCommandLineA();
  /* Skip the program's own name, quoted or not. */
  if (*p == '"') {
    for (++p; *p && *p != '"'; ++p) {}
    if (*p) ++p;
  } else {
    while (*p && *p != ' ') ++p;
  }
  UINT count = number(&p), size = number(&p);
  if (!count) count = 2000;
  if (!size || size > sizeof data) size = 4096;
  for (UINT i = 0; i < size; ++i) data[i] = (char)('a' + i % 26);

  char dir[MAX_PATH], path[MAX_PATH + 32];
  DWORD n = GetTempPathA(MAX_PATH - 32, dir);
  wsprintfA(dir + n, "velfloor%lu", GetCurrentProcessId());
  CreateDirectoryA(dir, NULL);
  FILETIME when = {0xD53E8000u, 0x01D9A1B2u}; /* a fixed time in 2023 */

  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  UINT failed = 0;
  for (UINT i = 0; i < count; ++i) {
    wsprintfA(path, "%s\\f%04u.dat", dir, i);
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD done = 0;
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, data, size, &done, NULL) || done != size ||
        !SetFileTime(h, NULL, NULL, &when))
      ++failed;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  QueryPerformanceCounter(&t1);

  for (UINT i = 0; i < count; ++i) {
    wsprintfA(path, "%s\\f%04u.dat", dir, i);
    DeleteFileA(path);
  }
  RemoveDirectoryA(dir);
  char line[96];
  /* Kernel32's MulDiv: no 64-bit division helper without a C runtime. */
  DWORD us = (DWORD)MulDiv((int)(t1.QuadPart - t0.QuadPart), 1000000, (int)freq.QuadPart);
  int len = wsprintfA(line, "FloorTime: %lu.%03lu MS, %u files, %u failed\r\n", us / 1000,
                      us % 1000, count, failed);
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)len, &n, NULL);
  ExitProcess(failed ? 1 : 0);
}
