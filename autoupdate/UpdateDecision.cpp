#include "autoupdate/UpdateDecision.h"

#include "support/Files.h"
#include "support/Utils.h"
#include "support/PipeList.h"

std::string DecisionReason(int code) {
  static const char kReasons[] = "|Error downloading .INFO file|Error reading .ORIGINAL file"
                                 "|Too early for retesting"
                                 "|New version is not higher then old version"
                                 "|\"Valid for version\" mismatch|Download file size error|OK"
                                 "|Not in this release's rollout yet|";
  return PipeList::Item(kReasons, code);
}

bool ReAskDue(int64_t now, int64_t reAskLast, int64_t reAskInterval) {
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
  return list.find(item) != std::string::npos;
}

bool SizePasses(int64_t expected, int64_t actual) {
  const int64_t diff = actual - expected;
  return (diff < 0 ? -diff : diff) < 100;
}

int DecisionCodeBeforeSize(const TDecisionInput& in) {
  int code = in.infoDownloaded ? 1 : 0;
  if (code == 1 && in.versionOriginal > 0) code = 2;
  if (code == 2 && (in.newStamp != in.originalStamp ||
                    ReAskDue(in.now, in.reAskLast, in.reAskInterval) || in.userAsked))
    code = 3;
  if (code == 3 && in.versionNew > in.versionOriginal) code = 4;
  if (code == 4 && ValidVersionsPass(in.validVersions, in.versionOriginal)) code = 5;
  return code;
}

TSizeQuery SizeQueryOf(bool informMode, const std::string& updateName, int64_t updateSize,
                       const std::string& informName, int64_t informSize, const std::string& base,
                       bool testMode, const std::string& testFolder) {
  TSizeQuery q;
  q.fileName = ExtractFileName(informMode ? informName : updateName);
  q.expected = informMode ? informSize : updateSize;
  q.base = testMode ? testFolder : base;
  return q;
}
