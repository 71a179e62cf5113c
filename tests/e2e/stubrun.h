// Running the real stub on a package whose launch target is the fake setup
// engine (tests/fixtures/fakeengine), which writes what it saw into
// VEL_ENGINE_LOG.
#pragma once
#include "e2e/harness.h"
#include "e2e/packages.h"

#include <map>
#include <sstream>
#include <string>

namespace e2e {

struct EngineEnv {
  std::string log;
  explicit EngineEnv(const TempDir& dir, const char* exitCode = "0", const char* deleteAtom = "",
                     const char* dialogMs = "")
      : log(dir / "engine-log.txt") {
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("VEL_ENGINE_LOG", log.c_str());
    SetEnvironmentVariableA("VEL_ENGINE_EXIT", exitCode);
    SetEnvironmentVariableA("VEL_ENGINE_DELETE_ATOM", deleteAtom);
    SetEnvironmentVariableA("VEL_ENGINE_DIALOG_MS", dialogMs);
  }
  ~EngineEnv() {
    for (const char* n :
         {"VEL_ENGINE_LOG", "VEL_ENGINE_EXIT", "VEL_ENGINE_DELETE_ATOM", "VEL_ENGINE_DIALOG_MS"})
      SetEnvironmentVariableA(n, nullptr);
  }
  // key -> value of the log lines (the last one of a key wins).
  std::map<std::string, std::string> Read() const {
    std::map<std::string, std::string> m;
    std::istringstream in(ReadAll(log));
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
  }
  bool Ran() const { return FileExists(log); }
};

// The base package with the fake engine as its launch target.
PackageInput EngineInput(const std::string& launchArgs = "", uint8_t flags = 0);
// The primary temporary folder a stub at path computes.
std::string PrimaryFolderOf(const std::string& exe);

struct StubRun {
  bool finished = false;
  DWORD exitCode = 0;
  bool windowShown = false;
  bool boxShown = false; // the stub showed a message box
  DWORD endTick = 0;
};

// The stub's visible message box, nullptr when none.
HWND BoxOf(DWORD pid);
bool ClickButton(HWND box, const std::string& caption);
// Runs the stub, watching its main window and answering its first message
// box with the button of that caption (none: the box stays, the run times
// out).
StubRun RunStub(const std::string& exe, const std::string& args, const std::string& answer = "",
                DWORD timeoutMs = 60000);

} // namespace e2e
