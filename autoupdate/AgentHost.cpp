/*
 * Joins log and trace parts into one line for the host, rebuilds the INFO settings and switches
 * from fetched bytes, and writes the trace line of each cycle point.
 */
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
  // Must follow the line above: the switches are derived from the INFO settings just parsed.
  sw = SwitchesOf(info, state.Overrides);
}

void TAgent::Trace(TCyclePoint point) {
  // The number each point has in its cycle's trace, in the enum's order.
  static constexpr uint8_t kNumber[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1, 2, 3, 4};
  const bool inform = point >= TCyclePoint::InformStart;
  host.Trace({" ==== ", inform ? "PerformAutoInform" : "PerformAutoUpdate", "-",
              std::to_string(kNumber[static_cast<size_t>(point)]), " ===="});
}
