// What every part of the running program reads about itself: the package
// appended to its own file, its command line and the switches in it. Set
// once at start by the entry point (or by a test in its place).
#pragma once
#include <memory>
#include <string>

class TPackageInfo;

// Descriptor of this process's own file; valid while the roles run.
TPackageInfo& RunningFile();
// The entry point hands over its own descriptor and raw command line; the
// argument text is the command line without the program name, trimmed.
void SetProcessContext(std::unique_ptr<TPackageInfo> running, const std::string& commandLine);
// Tests drive the windows and roles in-process: they put a descriptor and an
// argument text of their own in place of the program's.
void SetRunningFileForTest(std::unique_ptr<TPackageInfo> running, const std::string& argText);
// Drops the descriptor when the roles are done.
void ReleaseRunningFile();

// Raw command line and the argument text (program name removed, trimmed).
const std::string& RawCommandLine();
const std::string& ArgText();

// Switch reader over this process's arguments.
std::string ParamStr(const std::string& name, const std::string& def);
long long ParamInt(const std::string& name, long long def);
bool ParamFlag(const std::string& name);

// The own package is an auto-update agent's.
bool AutoUpdateProg();
