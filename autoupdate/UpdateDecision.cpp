/*
 * Computes the update decision from its arguments: the reason text of each decision code, the
 * re-ask timing, the valid-version list, the size tolerance, the ordered tests before the size
 * test, and which file's size is checked and where. The Windows side gathers the values, calls
 * DecisionCodeBeforeSize, and asks for the size only after it.
 */
#include "autoupdate/UpdateDecision.h"

#include "support/Files.h"
#include "support/Utils.h"
#include "support/PipeList.h"

std::string DecisionReason(TDecisionCode code) {
  static const char kReasons[] = "|Error downloading .INFO file|Error reading .ORIGINAL file"
                                 "|Too early for retesting"
                                 "|New version is not higher then old version"
                                 "|\"Valid for version\" mismatch|Download file size error|OK"
                                 "|Not in this release's rollout yet"
                                 "|Version was rolled back here|";
  // The list starts and ends with a bar, and each reason sits between two bars, so the code picks
  // the reason at its position.
  return PipeList::Item(kReasons, code);
}

bool ReAskDue(int64_t now, int64_t reAskLast, int64_t reAskInterval) {
  // The comparison is strict, and an interval of zero or less is never due. For example, with last
  // 1000 and interval 600, now 1600 is not due and 1601 is.
  return reAskInterval > 0 && reAskLast + reAskInterval < now;
}

bool ValidVersionsPass(const std::string& validVersions, int32_t versionOriginal) {
  if (validVersions.empty()) return true;
  // (appended, not joined with +: g++ 12 warns wrongly about the latter)
  std::string list(1, ',');
  list += validVersions;
  list += ',';
  std::string item(1, ',');
  item += std::to_string(versionOriginal);
  item += ',';
  // Both sides are wrapped in commas, so whole items are matched. For example, "5,6,7" becomes
  // ",5,6,7,", version 6 looks for ",6," and finds it, and version 1 does not match inside ",11,".
  return list.find(item) != std::string::npos;
}

bool SizePasses(int64_t expected, int64_t actual) {
  const int64_t diff = actual - expected;
  // The absolute difference must stay under 100. For example, with 1000 expected, 1099 passes and
  // 1100 fails, as does 901 against 900 fails on the other side.
  return (diff < 0 ? -diff : diff) < 100;
}

TDecisionCode DecisionCodeBeforeSize(const TDecisionInput& in) {
  if (!in.infoDownloaded) return dcInfoFailed;
  if (in.versionOriginal <= 0) return dcOriginalUnusable;
  // An unchanged stamp means this INFO file was already decided on. Only a due re-ask or a user's
  // own request lets it through again.
  if (in.newStamp == in.originalStamp && !ReAskDue(in.now, in.reAskLast, in.reAskInterval) &&
      !in.userAsked)
    return dcTooEarly;
  if (in.versionNew <= in.versionOriginal) return dcNotNewer;
  // A version at or below the highest one rolled back here is refused. For example, bad version 7
  // blocks a new 7 but not an 8.
  if (in.versionNew <= in.badVersion) return dcRolledBack;
  if (!ValidVersionsPass(in.validVersions, in.versionOriginal)) return dcVersionMismatch;
  return dcSizeMismatch;
}

TSizeQuery SizeQueryOf(bool informMode, const std::string& updateName, int64_t updateSize,
                       const std::string& informName, int64_t informSize, const std::string& base,
                       bool testMode, const std::string& testFolder) {
  TSizeQuery q;
  // Only the name part is kept, since the caller joins it to the base with its own separator.
  q.fileName = ExtractFileName(informMode ? informName : updateName);
  q.expected = informMode ? informSize : updateSize;
  q.base = testMode ? testFolder : base;
  return q;
}
