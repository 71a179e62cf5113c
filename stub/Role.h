// The role a process plays, chosen once at start from facts about it: the
// file name it was started under, its package's trailer, its command line,
// and whether another process plays the role already. Portable: the facts
// are gathered on Windows (stub/RunModes.cpp), the choice is tested natively.
#pragma once
#include <cstdint>
#include <string>

enum class TRole : uint8_t {
  AlreadyRunning,     // another process of this class plays it: end at once
  PlainAutoUpdateExe, // the agent under its installed name: starts its X_ copy,
                      // forwards its switches, opens no window
  X_AutoUpdateExe,    // the agent's X_ copy: runs the agent's window, then deletes itself
  SpanCdFirstStage,   // a setup on a spanned medium: hands over to its Y_ copy
  SpanCdSecondStage,  // that copy: a setup that removes itself and its folder at the end
  SetupStub,          // anything else
};

// What the file name makes of a process of an agent package.
enum class TAgentName : uint8_t { None, Plain, XCopy };

struct TRoleFacts {
  std::string programName; // the program's file name
  std::string agentName;   // the package's agent program name
  bool autoUpdateProg = false;
  bool spannedCdRelaunch = false;
  int64_t spanCdLevel = 1; // "/SpanCdLvl="
  bool windowRuns = false; // a window of this process's class (and program) exists
  bool copyRuns = false;   // an X_ copy: another copy of this install holds the lock
};

// Plain: the agent program name; XCopy: "X_" and that name (both trimmed,
// case ignored); None for any other name or a package that is no agent.
TAgentName AgentNameOf(const TRoleFacts& facts);
TRole ChooseRole(const TRoleFacts& facts);
// The role as the trace names it.
const char* RoleName(TRole role);
