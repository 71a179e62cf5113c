// A sample setup engine for the demo: it reports how it was started on the
// trace channel and ends with the exit code asked for by "/exit=N".
#include "support/Switches.h"
#include "support/VDebug.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string cmdline = GetCommandLineA();
  const std::string args = ArgsOfCommandLine(cmdline);
  DebugWriteln(DebugPid() + " Engine: started with arguments: " + args);
  const int code = static_cast<int>(GetSwitchInt(args, "/exit=", 0));
  DebugWriteln(DebugPid() + " Engine: exit code " + std::to_string(code));
  return code;
}
