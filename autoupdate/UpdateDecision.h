// Whether an offered setup (or, in inform mode, an offered INFORM file) is
// to be acted on: six tests in a fixed order on the `.original` file, the
// freshly downloaded INFO file and the size of the offered file. The tests
// are pure functions of their inputs; the probe asks for the size only when
// the first five passed (DecideUpdate in Probe.h).
#pragma once
#include "autoupdate/AgentProtocol.h"

#include <cstdint>
#include <string>

// "|Error downloading .INFO file|...|OK|...|": the reason of each code.
std::string DecisionReason(TDecisionCode code);

// A setup already offered may be offered again: the interval is positive
// and has passed since the last positive decision.
bool ReAskDue(int64_t now, int64_t reAskLast, int64_t reAskInterval);
// The installed version is among the comma-separated valid ones (an empty
// list takes every version). The list is compared as written: "5, 6, 7"
// does not hold 6.
bool ValidVersionsPass(const std::string& validVersions, int32_t versionOriginal);
// The size found differs from the announced one by less than 100 bytes.
bool SizePasses(int64_t expected, int64_t actual);

struct TDecisionInput {
  bool infoDownloaded = false;
  int32_t versionOriginal = 0;
  int32_t versionNew = 0;
  int32_t originalStamp = 0;
  int32_t newStamp = 0;
  int64_t now = 0;
  int64_t reAskLast = 0;
  int64_t reAskInterval = 0;
  bool userAsked = false; // a user asked for this check
  int32_t badVersion = 0; // the highest version rolled back here
  std::string validVersions;
};
// The code of the first test that fails before the size test;
// dcSizeMismatch when all of them passed (the size is yet to be seen).
TDecisionCode DecisionCodeBeforeSize(const TDecisionInput& in);

// Which file the size test looks at, and where.
struct TSizeQuery {
  std::string fileName; // file-name part only
  int64_t expected = 0;
  std::string base; // the update location, or the test folder in test mode
};
TSizeQuery SizeQueryOf(bool informMode, const std::string& updateName, int64_t updateSize,
                       const std::string& informName, int64_t informSize, const std::string& base,
                       bool testMode, const std::string& testFolder);
