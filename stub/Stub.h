// Process-wide start-up state of the stub and the tests that choose the
// role of this process.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

class TGFileInfo;

// Descriptor of this process's own file; valid while the roles run.
TGFileInfo& RunningFile();
// Tests drive the windows and roles in-process: they put a descriptor and an
// argument text of their own in place of the program's.
void SetRunningFileForTest(std::unique_ptr<TGFileInfo> running, const std::string& argText);

// Raw command line and the argument text (program name removed, trimmed).
const std::string& RawCommandLine();
const std::string& ArgText();

// Switch reader over this process's arguments.
std::string ParamStr(const std::string& name, const std::string& def);
long long ParamInt(const std::string& name, long long def);
bool ParamFlag(const std::string& name);

bool AutoUpdateProg();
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

// The exit code of the process (the setup engine's, once one ran).
void SetStubExitCode(DWORD code);
DWORD StubExitCode();

int StubMain();
