// Helpers for tests that run the real programs under Wine: a debug viewer
// window that collects the trace lines, a process runner that pumps
// messages while it waits, and scratch folders.
#pragma once
#include <windows.h>

#include <string>

#include "tools/veltrace/TraceViewer.h"

namespace e2e {

// Unix path of the out/ folder (from the environment, set by ctest) as a
// Windows path under Wine's Z: drive.
std::string OutDir();
std::string StubPath();
std::string VelpackPath();

using veltrace::DebugViewer;
using veltrace::PumpFor;
using veltrace::RunProgram;
using veltrace::RunResult;

// Runs velpack.exe with the given arguments; returns its exit code or -1.
int Velpack(const std::string& args, std::string* output = nullptr);

// A fresh folder under the temporary path, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
  std::string path_;
};

bool WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
bool CopyFileTo(const std::string& from, const std::string& to);
void DeleteTreeForTest(const std::string& path);

// Lines of the trace text that start with the given process id.
std::string LinesOfProcess(const std::string& trace, DWORD pid);

} // namespace e2e
