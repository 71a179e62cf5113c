// The top of the stub: the choice of the role this process plays, the
// wiring of the main window to the setup and agent work, the exit code.
#pragma once
#include <windows.h>

#include <string>

struct SetupOutcome;

const std::string& StubWindowClass();

// Role tests.
bool X_ExeIsRunning();
bool ThisIs_Plain_AutoUpdate_Exe();
bool ThisIs_X_AutoUpdate_Exe();
bool ThisIs_SpanCdFirstStage();
bool ThisIs_SpanCdSecondStage();

// The run-mode choice.
void DoRunStubWin();
bool CreateAndRun_X_Exe(bool xRunning);
bool HandleParamOK(bool xRunning);
void RunSpanCdFirstStage();

// Runs the main window with the handlers of this process's role (the agent
// for an agent package, else the setup job) until its loop ends.
void RunStubMainWindow();
// Tests put a job of their own in place of the setup job (nullptr: the real
// one).
using SetupJobFn = SetupOutcome (*)();
void SetSetupJobForTest(SetupJobFn job);

// The exit code of the process: the setup job's, once one ran.
DWORD StubExitCode();

int StubMain();
// Runs body; an error of the C++ library inside it ends the program in
// FatalError with 1603, traced as StubMain's, after the temporary folder is
// removed.
int RunGuarded(int (*body)());
