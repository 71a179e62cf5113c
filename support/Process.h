// Programs and processes: is a program running, find and post to its main
// window, end it; wait without freezing our own windows. A program is named
// by the path or file name of its executable.
//
// The text rules (task-list output, process lists, pump slices, centring) are
// portable; everything that asks the system is in the Windows build only.
#pragma once
#include <cstdint>
#include <string>

// --- Portable rules ------------------------------------------------------

// The slice WaitPumping uses: the given one, or for 0 a tenth of the
// duration, at least 1 and at most 25 ms.
uint32_t PumpSlice(uint32_t slice, int64_t duration);

// The id of the first line of "tasklist /FO csv" output whose image name is
// the file name of program (ignoring case); 0 when no line has an id above 0.
uint32_t ProcessIdFromTaskList(const std::string& csvOutput, const std::string& program);

// Short (8.3) form of a path; empty when it cannot be formed.
using ShortPathFn = std::string (*)(const std::string& path);

// The id of a name=pid pipe list (as ProcessList returns it) whose name is
// target: the last such item of the list. Names also match by their short
// path when shortPath is given and both short paths can be formed. 0 = none.
uint32_t ProcessIdFromList(const std::string& list, const std::string& target,
                           ShortPathFn shortPath);

// A start as StartProgram takes it, taken apart for ShellExecuteEx: the
// program file, and the arguments after it and one blank. The command line
// starts with the program in quotes, or, with application, as it stands.
struct ProgramLine {
  std::string file;
  std::string parameters;
};
ProgramLine SplitProgramLine(const std::string& application, const std::string& commandLine);

struct WindowOrigin {
  int left = 0;
  int top = 0;
};
// Top-left corner that centres a width x height rectangle in the area
// (integer halves truncated toward zero, so an oversized rectangle starts
// left of or above the area).
WindowOrigin CenterInArea(int areaLeft, int areaTop, int areaRight, int areaBottom, int width,
                          int height);

// --- Windows build only --------------------------------------------------

class ScopedHandle;
// Standard handles handed to a child (inherited).
struct TStdHandles {
  void* input = nullptr;
  void* output = nullptr;
  void* error = nullptr;
};
// Starts a program without waiting for it. application is the program file;
// empty takes it from the command line, which must then quote it (a path
// with blanks must not start "C:\Program.exe" instead). showMode is a
// SW_ value. With process, the caller keeps the process handle; with std,
// the child inherits those handles as its standard handles. False when it
// did not start (the system's error stays the last error).
bool StartProgram(const std::string& application, const std::string& commandLine, int showMode,
                  ScopedHandle* process = nullptr, const TStdHandles* std = nullptr,
                  uint32_t creationFlags = 0);

// Waits for a process to end, dispatching messages every 500 ms meanwhile;
// its exit code.
uint32_t WaitForExitPumping(void* process);

// Dispatches every message waiting in the thread's queue, then sleeps ms
// (0 = give up the time slice).
void YieldX(uint32_t ms);
// Dispatches every message waiting in the thread's queue, without sleeping.
void DispatchWaiting();
// Returns after duration ms, dispatching messages every slice ms meanwhile.
void WaitPumping(uint32_t slice, int64_t duration);
// A quit message waits in the thread's queue (a wait above put it back).
bool QuitPending();
// True at most every 15 ms: pumping that often keeps a window live and lets
// a close request through, without a loop over thousands of small blocks
// spending more time on messages than on copying.
bool PumpIsDue();
// The waiting messages dispatched, without a sleep, when the pump is due.
void PumpMessagesThrottled();

// Keeps the shell from starting AutoPlay while the user changes disks: the
// window procedures answer AutoPlayMessageId() with 1. Off sets the id to 0.
void SetAutoPlayCancel(bool on);
uint16_t AutoPlayMessageId();

// Points to pixels at the screen's vertical resolution.
int PointsToPixels(int points);

// Waits while a top-level window of that class and title (empty = any)
// exists, polling every 100 ms and dispatching messages in between. True
// when no such window is left; false at once without a class and a title
// (that would match any window), and false when the thread was told to quit
// (the quit message stays queued for the thread's message loop).
bool WaitWhileWindowExists(const std::string& className, const std::string& title);

// Process id of a process that runs program, 0 when none. With fullPathOnly
// a bare file name does not match a process's base name.
uint32_t ProcessIdOfExe(const std::string& program, bool fullPathOnly);

// Post to the main window of the process that runs program; true when a
// window was found.
bool PostToProgramWindow(const std::string& program, bool fullPathOnly, unsigned message,
                         uintptr_t wParam, intptr_t lParam);
// WM_CLOSE / WM_QUIT with wParam 15 and lParam 255.
bool CloseProgramWindow(const std::string& program, bool fullPathOnly);
bool QuitProgramWindow(const std::string& program, bool fullPathOnly);
// Terminates the process that runs program with exit code 0.
bool KillProgram(const std::string& program, bool fullPathOnly);

// By file name. Where the process list comes from top-level windows (NT
// other than XP), a program without any top-level window counts as not
// running.
bool IsProgramRunning(const std::string& program);
// Polls every 100 ms until the program is no longer running or limitMs
// (0 = 1000) has passed; true when it ended.
bool WaitWhileRunning(const std::string& program, uint32_t limitMs);

// name=pid pipe lists of running processes.
std::string ProcessList(bool fullPath);
std::string ProcessListPsapi(bool fullPath);
std::string ProcessListFromWindows();
