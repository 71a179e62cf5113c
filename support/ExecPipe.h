// Running a console program invisibly and collecting what it writes to
// standard output and standard error; handing a file to the shell.
#pragma once
#include <cstdint>
#include <string>

// Called for every chunk read from either pipe; setting abort ends the child
// (exit code 255).
using TPipeLineProc = void (*)(void* userData, const std::string& chunk, bool& abort);

// The program in double quotes when it holds a blank and no quote, then
// " " + parameters when there are any. Portable.
std::string BuildCommandLine(const std::string& program, const std::string& parameters);

// Windows build only. Runs program with parameters, the child's window in
// showMode (0 = hidden), at idle priority. Output arrives converted from the
// OEM to the ANSI code page. When the start fails: exit code 21 and errors
// holds the start of the command line + " --- " + the system's message (or
// "Command line is too long"). True when the child ended with exit code 0.
bool RunAndCapture(const std::string& program, const std::string& parameters, int showMode,
                   TPipeLineProc lineProc, void* userData, uint32_t finalWaitMs,
                   std::string& output, std::string& errors, uint32_t& exitCode);

// The shell's default action on a file or address; true when the shell
// reports success.
bool OpenWithShell(const std::string& fileOrAddress, const std::string& parameters, int showMode);
