// The rules of the health check after an update and of the rollback that
// may follow: whether the new version is healthy, whether the setup of the
// version before may run again, and what is logged and reported. Pure
// functions; the cycle that acts on them is in UpdateCycle.cpp.
#pragma once
#include <cstdint>
#include <string>

enum class THealth : uint8_t {
  None,      // no check under way
  Wait,      // not decided yet
  Dropped,   // another version is installed now (by hand): no verdict
  Healthy,   // the product reported, or (HealthCheck=Running) still runs
  Unhealthy, // neither within the time
};
struct THealthInput {
  int32_t checked = 0;   // the version under check (0: none)
  int32_t installed = 0; // VersionOriginal now
  int64_t now = 0, until = 0;
  bool reported = false;       // the product sent arStartedFine
  bool runningCounts = false;  // HealthCheck=Running
  bool productRunning = false; // looked at only once the time is up
};
THealth HealthOf(const THealthInput& in);

// The kept setup takes the product back only to the version the update
// replaced (a kept setup of any other version would be a guess).
bool CanRollBack(int32_t keptVersion, bool keptPresent, int32_t versionBefore);

// "no report from the product within 60 s", or the running check's reason.
std::string UnhealthyReason(bool runningCounts, int64_t seconds);
// The report of an unhealthy version: the address with the install number,
// both versions (to: the version installed afterwards, from again when
// there was no rollback) and the reason, as a query.
std::string RollbackReportAddress(const std::string& url, int64_t installNumber, int32_t from,
                                  int32_t to, bool runningCounts);
