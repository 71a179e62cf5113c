// The agent's side of the main window: it owns the agent's state and host,
// and wires the window's timer tick, the product's messages (registration,
// requests, shut-down) and the start-up delay to them. Windows build only.
#pragma once
#include <windows.h>

struct TAgentState;

// The X_ copy's start: the override bytes its starter handed on, and the
// test mode read once.
void StartAgentRole();
// "/SleepX=" sets the start-up delay before the window runs.
void PrepareAgentWindow();

void AgentTimerTick(HWND wnd);
// wm_ShutDown: the new lifetime tick counter.
void AgentShutDown(WPARAM lifetime);
// wm_LocalMsg: a client registers for the agent notifications and learns
// at once where to send its requests.
void RegisterAgentClient(HWND wnd, WPARAM client, LPARAM message);
// wm_AgentMsg: the request dispatcher.
LRESULT AgentRequest(WPARAM code, LPARAM value);
// The window is going: the client hears so.
void AgentWindowEnded();

// Tests look at the state, and start from a fresh one.
const TAgentState& AgentWindowState();
void ResetAgentWindowForTest();
