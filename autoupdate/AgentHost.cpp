#include "autoupdate/AgentHost.h"

#include "support/Utils.h"

void IAgentHost::Log(std::initializer_list<std::string_view> parts) {
  Log(Cat(parts));
}

void IAgentHost::Trace(std::initializer_list<std::string_view> parts) {
  Trace(Cat(parts));
}

void TAgent::TakeInfo(const std::string& bytes) {
  info = ParseInfoSettings(bytes);
  sw = SwitchesOf(info, state.Overrides);
}

void TAgent::Mark(const char* where, int n) {
  host.Trace({" ==== ", where, "-", std::to_string(n), " ===="});
}
