// The top of the stub: the choice of the role this process plays, the
// wiring of the main window to the setup and agent work, the exit code.
#pragma once
#include "setup/SetupOutcome.h"
#include "stub/Role.h"

#include <windows.h>

#include <optional>
#include <string>

const std::string& StubWindowClass();

// What this process knows of itself without looking around: its file name,
// its package's agent name and trailer flags, its switches.
TRoleFacts OwnRoleFacts();

// A window of the X_ copy of this install exists.
bool X_ExeIsRunning();

// The run-mode choice: looks at what runs, chooses the role once and plays
// it. The setup job's outcome, when one ran.
std::optional<SetupOutcome> DoRunStubWin(TRoleFacts facts);
bool CreateAndRun_X_Exe(bool xRunning);
bool HandleParamOK(bool xRunning);
void RunSpanCdFirstStage();

// Runs the main window with the agent on its timer until its loop ends.
void RunAgentWindow();
// Runs the main window of a setup: the setup job a second after the window
// opened, then the window goes. The job's outcome; none when the window
// went, or the program was told to end, before the job began.
std::optional<SetupOutcome> RunSetupWindow();
// Tests put a job of their own in place of the setup job (nullptr: the real
// one).
using SetupJobFn = SetupOutcome (*)();
void SetSetupJobForTest(SetupJobFn job);

int StubMain();
// Runs body; an error of the C++ library inside it ends the program in
// FatalError with 1603, traced as StubMain's, after the temporary folder is
// removed.
int RunGuarded(int (*body)());
