// Process-wide objects built at compile time, with no static constructor in
// the stub. g++ with its own library can do it for std::string; clang 14
// (the fuzz build) cannot, and builds them at start-up instead.
#pragma once

#if defined(__clang__)
#define VEL_CONSTINIT
#else
#define VEL_CONSTINIT constinit
#endif
