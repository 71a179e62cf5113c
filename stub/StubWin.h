// The stub main window: created hidden, with a status line and two progress
// bars. Its one-second timer drives the setup or the agent, it receives the
// agent's window messages, and its message loop runs until the work is done.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// Window messages between the product, the plain agent and the X_ copy.
constexpr UINT wm_ShutDown = WM_USER + 99;  // wParam: new lifetime tick counter
constexpr UINT wm_LocalMsg = WM_USER + 100; // wParam: client window, lParam: its message
constexpr UINT wm_AgentMsg = WM_USER + 101; // wParam: agent request code, lParam: value

constexpr UINT_PTR kMainTimerId = 1;
constexpr UINT kMainTimerMs = 1000;
constexpr int kMainWidth = 492;
constexpr int kMainHeight = 110;

// Runs the main window of this process until its message loop ends.
void RunStubMainWindow();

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

// WM_CLOSE: the first close only aborts a running download; true when the
// window may close.
bool CloseMainWindow();
// WM_DESTROY: aborts any download, removes the temporary folder and ends the
// message loop.
void DestroyMainWindow();

// The agent request dispatcher of wm_AgentMsg.
int32_t AgentRequest(uint32_t code, int32_t value);

// Timer handlers of the two kinds of work.
void SetupTimerHandler();
void AgentTimerTick();
