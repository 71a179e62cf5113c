#pragma once
#include <string>

// Full path of the running velpack program; argv0 when the system cannot tell.
std::string VelpackProgramPath(const char* argv0);
