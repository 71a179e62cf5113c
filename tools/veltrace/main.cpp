// veltrace: runs a program and prints what it writes to the debug channel.
//   veltrace.exe [--timeout SECONDS] program [arguments...]
// Exits with the program's exit code (or 2 when it could not be started).
#include "tools/veltrace/TraceViewer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
  int i = 1;
  DWORD timeoutMs = 600000;
  if (i + 1 < argc && std::strcmp(argv[i], "--timeout") == 0) {
    timeoutMs = static_cast<DWORD>(std::atoi(argv[i + 1])) * 1000;
    i += 2;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: veltrace [--timeout SECONDS] program [arguments...]\n");
    return 2;
  }
  std::string cmd;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (!cmd.empty()) cmd += ' ';
    cmd += a.find(' ') != std::string::npos ? "\"" + a + "\"" : a;
  }
  veltrace::DebugViewer viewer(Print);
  veltrace::RunResult r = veltrace::RunProgram(cmd, timeoutMs);
  if (!r.started) {
    std::fprintf(stderr, "veltrace: error: cannot start %s\n", cmd.c_str());
    return 2;
  }
  std::fprintf(stderr, "veltrace: exit code %lu%s\n", r.exitCode, r.timedOut ? " (timed out)" : "");
  return static_cast<int>(r.exitCode);
}
