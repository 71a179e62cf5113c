// The stub main window: created hidden, with a status line and two progress
// bars. Its one-second timer drives the agent; a setup runs while the window
// is open. It receives the agent's window messages, and its message loop
// runs until the work is done.
//
// The window knows nothing of the work it carries: the top of the program
// installs handlers for the timer, the close and destroy requests and the
// agent messages. Windows build only.
#pragma once
#include <windows.h>

#include <string>

// Window messages between the product, the plain agent and the X_ copy.
constexpr UINT wm_ShutDown = WM_USER + 99;  // wParam: new lifetime tick counter
constexpr UINT wm_LocalMsg = WM_USER + 100; // wParam: client window, lParam: its message
constexpr UINT wm_AgentMsg = WM_USER + 101; // wParam: agent request code, lParam: value

constexpr UINT_PTR kMainTimerId = 1;
constexpr UINT kMainTimerMs = 1000;
constexpr int kMainWidth = 492;
constexpr int kMainHeight = 110;

// What the window hands to the program's upper layers. Any may be null.
struct TStubWinHandlers {
  // The one-second timer of the main window; without it there is no timer.
  void (*timer)(HWND wnd) = nullptr;
  // WM_CLOSE: true when the window may close.
  bool (*close)() = nullptr;
  // WM_DESTROY, before the message loop is told to end.
  void (*destroy)() = nullptr;
  // wm_ShutDown, wm_LocalMsg, wm_AgentMsg.
  void (*shutDown)(WPARAM lifetime) = nullptr;
  void (*localMsg)(HWND wnd, WPARAM client, LPARAM message) = nullptr;
  LRESULT (*agentMsg)(WPARAM code, LPARAM value) = nullptr;
  // The message loop ended; the window is about to go.
  void (*loopEnd)() = nullptr;
};

// The main window of this process, a window of class className, in three
// steps. Open creates it hidden (false when it could not). The loop runs
// until the window is destroyed or a quit message comes; work done while
// the window is open may run in its place, pumping messages itself. Finish
// ends it, opened or not: timer killed, loopEnd, window destroyed, class
// unregistered.
bool OpenMainWindow(const std::string& className, const TStubWinHandlers& handlers);
void RunMainWindowLoop();
void FinishMainWindow();

// The main window while it exists, else nullptr.
HWND StubMainWindow();
HWND StatusLabelWindow();
HWND MainBarWindow();
HWND ActivityBarWindow();

// Client positions of the children; Hebrew (177) and Arabic (178) mirror
// the label and the activity bar.
struct TStubLayout {
  RECT label;
  RECT mainBar;
  RECT activityBar;
};
bool IsRightToLeftCharset(int charset);
TStubLayout StubLayout(int charset);

// Text of the status line, in a font of that face, charset and point size.
void SetStatusLabel(const std::string& text, const std::string& fontName, int charset,
                    int fontSize);
// Shows or hides the main window. In background operation ("/hide") it is
// never shown. False when there is no window or it stays hidden.
bool ShowMainWindow(bool show);
void ShowActivityBar(bool show);
