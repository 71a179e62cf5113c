/*
 * ChooseRole classes the program name with AgentNameOf first, then picks the role in a fixed
 * priority order; RoleName turns the result into trace text.
 */
#include "stub/Role.h"

#include "support/Utils.h"

TAgentName AgentNameOf(const TRoleFacts& facts) {
  if (!facts.autoUpdateProg) return TAgentName::None;
  if (SameTextTrimmed(facts.programName, facts.agentName)) return TAgentName::Plain;
  // The agent name is trimmed before "X_" is put in front, so an agent name of " Agent.exe"
  // matches "X_Agent.exe".
  if (SameTextTrimmed(facts.programName, "X_" + Trim(facts.agentName))) return TAgentName::XCopy;
  return TAgentName::None;
}

TRole ChooseRole(const TRoleFacts& facts) {
  const TAgentName name = AgentNameOf(facts);
  // copyRuns counts only for an X_ copy; a window of this class stops every kind of process.
  if (facts.windowRuns || (name == TAgentName::XCopy && facts.copyRuns))
    return TRole::AlreadyRunning;
  // Agent names win over span levels: an agent with spanCdLevel 2 still gets an agent role.
  if (name == TAgentName::Plain) return TRole::PlainAutoUpdateExe;
  if (name == TAgentName::XCopy) return TRole::X_AutoUpdateExe;
  if (facts.spannedCdRelaunch && facts.spanCdLevel == 1) return TRole::SpanCdFirstStage;
  if (facts.spanCdLevel == 2) return TRole::SpanCdSecondStage;
  return TRole::SetupStub;
}

const char* RoleName(TRole role) {
  switch (role) {
  case TRole::AlreadyRunning:
    return "AlreadyRunning";
  case TRole::PlainAutoUpdateExe:
    return "PlainAutoUpdateExe";
  case TRole::X_AutoUpdateExe:
    return "X_AutoUpdateExe";
  case TRole::SpanCdFirstStage:
    return "SpanCdFirstStage";
  case TRole::SpanCdSecondStage:
    return "SpanCdSecondStage";
  case TRole::SetupStub:
    break;
  }
  // SetupStub and any value outside the enum both end here.
  return "SetupStub";
}
