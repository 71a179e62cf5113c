// velpack: builds setup packages, and shows or unpacks what a package holds.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

// Exit codes.
constexpr int kVelpackOk = 0;
constexpr int kVelpackError = 2;

// Runs one command; args exclude the program name. Errors are written to err
// as one line "velpack: error: ...".
int RunVelpack(const std::vector<std::string>& args, const std::string& programPath,
               std::ostream& out, std::ostream& err);

// The program's entry.
int VelpackMain(int argc, char** argv);
