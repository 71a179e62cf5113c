// A debug viewer for the stub's trace channel: a hidden top-level window of
// class ".VDebug." that collects the text the programs send, and a process
// runner that pumps messages while it waits so the text keeps arriving.
#pragma once
#include <windows.h>

#include <string>

namespace veltrace {

// Collects everything the programs trace while it exists. One at a time.
class DebugViewer {
public:
  // onText, when given, sees every piece of text as it arrives.
  explicit DebugViewer(void (*onText)(const std::string&) = nullptr);
  ~DebugViewer();
  DebugViewer(const DebugViewer&) = delete;
  DebugViewer& operator=(const DebugViewer&) = delete;
  bool Ok() const { return wnd_ != nullptr; }
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  HWND wnd_ = nullptr;
  std::string text_;
  void (*onText_)(const std::string&) = nullptr;
};

struct RunResult {
  bool started = false;
  bool timedOut = false;
  DWORD exitCode = 0;
  DWORD pid = 0;
};

// Runs a command line and waits for it, pumping this thread's messages. A
// process that outlives the timeout is terminated and reported as timed out.
RunResult RunProgram(const std::string& cmdline, DWORD timeoutMs = 60000,
                     const char* dir = nullptr);

// Pumps this thread's messages for the given time.
void PumpFor(DWORD ms);

} // namespace veltrace
