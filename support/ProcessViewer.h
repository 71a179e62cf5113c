// Windows and the processes behind them: window facts, the ranking that
// finds a program's main window, the process lookups and the window table.
// Windows build only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "support/Process.h"

// Class name (up to 1024 characters); empty for no window.
std::string WindowClassName(HWND window);
// Title text; empty for no window.
std::string WindowTextOf(HWND window);
// Top-left corner that centres a width x height window in the work area.
POINT CenterInWorkArea(int width, int height);
// The end of the owner chain; a window without owner is its own result.
HWND TopOwnerWindow(HWND window);
// File name of the executable of the window's process ("" when unknown).
std::string ExeNameOfWindow(HWND window);
// Short (8.3) form of a path; empty when it cannot be formed.
std::string ShortPathOf(const std::string& path);
// Full long form of a path (an 8.3 part spelt out); empty when it cannot be
// formed (the path must exist).
std::string LongPathOf(const std::string& path);
// The two paths name the same file as the system compares paths: ignoring
// case, in their long or their short forms.
bool SamePath(const std::string& a, const std::string& b);
// Full path of the program the process runs; empty when it cannot be read.
std::string ProcessImagePath(DWORD processId);
// The top-level window of that class whose process runs program (a full
// path, compared by SamePath); nullptr when there is none. Several programs
// may own windows of one class (each install of an agent runs its own copy).
HWND FindWindowOfProgram(const std::string& className, const std::string& program);

// Ranks the top-level windows of one process. A window scores 4 for each
// recorded window it is the top owner of (itself included when it has no
// owner), 2 for a title and 1 for being visible; the first with the highest
// score is the main window.
class TAnalizer {
public:
  static constexpr uint32_t Capacity = 2001;

  explicit TAnalizer(DWORD processId) : processId_(processId) {}
  TAnalizer(const TAnalizer&) = delete;
  TAnalizer& operator=(const TAnalizer&) = delete;

  // Records the process's top-level windows in enumeration order; windows
  // beyond the capacity are left out.
  void Collect();
  void Score();
  // The first window with the highest score; nullptr when all score 0.
  HWND Best() const;

  uint32_t Count() const { return count_; }
  HWND Handle(uint32_t i) const { return i < count_ ? handles_[i] : nullptr; }
  uint16_t ScoreOf(uint32_t i) const { return i < count_ ? scores_[i] : 0; }

private:
  static BOOL CALLBACK Record(HWND window, LPARAM self);

  HWND handles_[Capacity] = {};
  uint16_t scores_[Capacity] = {};
  uint32_t count_ = 0;
  DWORD processId_ = 0;
};

// The main window of the process that runs program; nullptr when there is
// no such process or it has no window.
HWND FindMainWindow(const std::string& program, bool fullPathOnly);

// The three lookups ProcessIdOfExe chooses from by Windows release.
// Windows 8 and later: the system's task list, matched by file name.
uint32_t ProcessIdByTaskList(const std::string& program);
// NT: the first module of each process, examined from the last id; matches
// its full path, its base name (not with fullPathOnly) or its short path.
uint32_t ProcessIdByProcessStatus(const std::string& program, bool fullPathOnly);
// Windows 9x: a process snapshot; the last match of the walk.
uint32_t ProcessIdBySnapshot(const std::string& program, bool fullPathOnly);

// One row per executable name that owns a top-level window, taken from its
// first window in enumeration order. Seven parallel pipe lists.
struct TWindowTable {
  std::string processIds = "|";
  std::string exeNames = "|";
  std::string classNames = "|";
  std::string handles = "|";
  std::string threadIds = "|";
  std::string titles = "|";
  std::string visible = "|";
};
TWindowTable BuildWindowTable();
