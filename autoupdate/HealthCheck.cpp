/*
 * Decides the health verdict and whether a rollback is possible, and formats the reason and the
 * report address from plain inputs.
 */
#include "autoupdate/HealthCheck.h"

#include "support/Utils.h"

THealth HealthOf(const THealthInput& in) {
  // The order matters: a report makes the version healthy even before the time is up, and the
  // running product counts only once the time is up.
  if (in.checked <= 0) return THealth::None;
  if (in.installed != in.checked) return THealth::Dropped;
  if (in.reported) return THealth::Healthy;
  if (in.now < in.until) return THealth::Wait;
  return in.runningCounts && in.productRunning ? THealth::Healthy : THealth::Unhealthy;
}

bool CanRollBack(int32_t keptVersion, bool keptPresent, int32_t versionBefore) {
  return keptPresent && versionBefore > 0 && keptVersion == versionBefore;
}

std::string UnhealthyReason(bool runningCounts, int64_t seconds) {
  return Cat(
      {runningCounts ? "the product was not running after " : "no report from the product within ",
       std::to_string(seconds), " s"});
}

std::string RollbackReportAddress(const std::string& url, int64_t installNumber, int32_t from,
                                  int32_t to, bool runningCounts) {
  // A "?" already in url makes the query start with "&". For example, install 7 from 3 to 3
  // without Running appends "?install=7&from=3&to=3&reason=no-report".
  return Cat({url, url.find('?') == std::string::npos ? "?" : "&",
              "install=", std::to_string(installNumber), "&from=", std::to_string(from),
              "&to=", std::to_string(to), "&reason=", runningCounts ? "not-running" : "no-report"});
}
