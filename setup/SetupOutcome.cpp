/*
 * Maps a setup outcome to the stub's exit code and gives each result a short name for the trace.
 */
#include "setup/SetupOutcome.h"

uint32_t ExitCodeOf(const SetupOutcome& outcome) {
  switch (outcome.result) {
  case SetupResult::EngineRan:
    return outcome.engineExitCode;
  case SetupResult::Declined:
  case SetupResult::Cancelled:
    return kExitUserCancelled;
  default:
    return kExitFatal;
  }
}

const char* SetupResultName(SetupResult result) {
  static const char* const kNames[] = {"EngineRan",      "Declined",        "Cancelled",
                                       "Damaged",        "NothingToLaunch", "EngineNotStarted",
                                       "DownloadFailed", "BadSetupFile",    "Failed"};
  const auto i = static_cast<unsigned>(result);
  // The names follow the enum's order, so a value past the table's end gets "?" instead of reading
  // out of bounds.
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}
