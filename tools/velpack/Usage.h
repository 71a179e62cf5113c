// What velpack prints for --help: one table of the commands, so the list,
// each command's own help and the usage in its errors say the same.
#pragma once
#include <string>

// Every command's usage and what it does.
std::string VelpackHelp();

// One command's usage and what it does; "" for an unknown command.
std::string CommandHelp(const std::string& command);

// "usage: velpack COMMAND ..." on one line, for a command's errors.
std::string CommandUsage(const std::string& command);
