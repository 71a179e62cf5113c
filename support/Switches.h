// The command-line switch reader. A switch is written as the switch character
// ("/" or "-"), its name, "=" and a value; the value runs to the next blank
// followed by the switch character, quotes only group, names ignore case.
#pragma once
#include <cstdint>
#include <string>

// The command line without the program's own name (quoted or not), trimmed.
std::string ArgsOfCommandLine(const std::string& cmdline);

// The value of switch `name` (for example "/STOP="), trimmed; def when the
// switch is missing, the empty text when it is given without a value.
std::string GetSwitch(const std::string& args, const std::string& name, const std::string& def);
// The value as a decimal number; def when missing, empty or malformed.
int64_t GetSwitchInt(const std::string& args, const std::string& name, int64_t def);
// A flag switch without a value, for example "/hide".
bool HasSwitch(const std::string& args, const std::string& name);
