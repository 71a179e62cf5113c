// Helpers for tests that run the real programs under Wine: a debug viewer
// window that collects the trace lines, a process runner that pumps
// messages while it waits, and scratch folders.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "tools/veltrace/TraceViewer.h"

namespace e2e {

using veltrace::DebugViewer;
using veltrace::PumpFor;
using veltrace::RunProgram;
using veltrace::RunResult;

// Unix path of the out/ folder (from the environment, set by ctest) as a
// Windows path under Wine's Z: drive.
std::string OutDir();
std::string StubPath();
std::string VelpackPath();
// A test fixture program (tests/fixtures/<name>) as a Windows path.
std::string FixturePath(const std::string& name);
// The Windows form of a Unix path under Wine's Z: drive.
std::string WinePath(const std::string& unixPath);

// Waits (pumping messages) until cond() holds or ms have passed.
template <class Cond> bool WaitFor(Cond cond, DWORD ms) {
  DWORD start = GetTickCount();
  while (!cond()) {
    if (GetTickCount() - start > ms) return false;
    PumpFor(50);
  }
  return true;
}

// Starts a program without waiting; its process id, 0 on failure.
DWORD StartProgram(const std::string& cmdline);
// The same for a command line that the ANSI code page cannot hold; with
// process, its handle is handed over too.
DWORD StartProgramW(const std::wstring& cmdline, HANDLE* process = nullptr);
// Text in the ANSI code page, and UTF-16 to UTF-8.
std::wstring Widen(const std::string& ansi);
std::string Utf8(const std::wstring& units);

// Closes the main window of the stub running from exePath the way a user
// would: the first close only aborts a transfer, the second one (repeated
// until the window is gone, for at most 10 s) closes.
// False when no such window turned up within 10 s.
bool CloseStubWindow(const std::string& exePath);

// Ends, at scope exit, every process still running one of the given paths.
class ProcessReaper {
public:
  ~ProcessReaper();
  void Watch(const std::string& path) { paths_.push_back(path); }

private:
  std::vector<std::string> paths_;
};

// Runs velpack.exe with the given arguments; returns its exit code or -1.
int Velpack(const std::string& args, std::string* output = nullptr);

// A fresh folder under the temporary path, removed with everything in it.
// With a leaf, the folder is a subfolder of that name (which the ANSI code
// page may lack): Path() is then its short form, Wide() its real one.
class TempDir {
public:
  explicit TempDir(const std::wstring& leaf = L"");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
  std::wstring Wide(const std::string& name) const { return wide_ + L"\\" + Widen(name); }
  const std::wstring& Wide() const { return wide_; }

private:
  std::string base_, path_;
  std::wstring wide_;
};

// Skips the running test where the system reports an internet connection
// (tests/e2e/offline.sh runs the offline tests in a network namespace with
// loopback alone, and sets VEL_EXPECT_OFFLINE: there a connection fails the
// test). A fixture's SetUp returns when the test was skipped or failed.
void SkipUnlessOffline();

bool WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
bool CopyFileTo(const std::string& from, const std::string& to);
void DeleteTreeForTest(const std::string& path);

// Lines of the trace text that start with the given process id.
std::string LinesOfProcess(const std::string& trace, DWORD pid);

} // namespace e2e
