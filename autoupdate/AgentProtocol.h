// The agent's numbers as products and files know them: request and
// notification codes, activity states, decision codes, probe states and the
// keys of the agent texts. The values are those of the wire and the files.
#pragma once
#include <cstdint>

// wm_AgentMsg: wParam is the request, lParam its value.
enum TAgentRequest : uint32_t {
  arVersionOriginal = 4,
  arVersionNew = 5,
  arActivity = 7,
  arProbeInterval = 8,
  arReAskInterval = 9,
  arProbeLast = 10,
  arReAskLast = 11,
  arSetProbeInterval = 12,
  arSetReAskInterval = 13,
  arSetProbeLast = 14,
  arSetReAskLast = 15,
  arOverrideFirst = 20, // 20 ... 25 set override bytes 0 ... 5
  arOverrideLast = 25,
  arLifetime = 30,
  arCheckNow = 31,
  arJustDownloadInfo = 32,
  // The product started fine after an update (the health check's word).
  arStartedFine = 33,
};
// The request that sets override byte n (0 ... 5).
constexpr TAgentRequest OverrideRequest(int n) {
  return static_cast<TAgentRequest>(arOverrideFirst + n);
}
// The value of arCheckNow: any value probes; cnUserCheck also starts a
// user's check. The plain agent hands on its "/TEST=" value.
enum TCheckNowValue : int32_t {
  cnProbe = 1,
  cnUserCheck = 2,
};

// Notifications posted to a registered client: (code, begin/end or value).
enum TAgentNotice : uintptr_t {
  anInfoDownload = 40,
  anFileDownload = 41,
  anSetupRun = 42,
  anLoopEnded = 43,
  anAgentWindow = 50,
  anRequestMessage = 51,
};
constexpr intptr_t kNoticeBegin = 1;
constexpr intptr_t kNoticeEnd = 2;

// What the agent is doing (arActivity).
enum TActivity : int32_t {
  acIdle = 0,
  acProbing = 1,
  acDownloading = 2, // the UPDATE or INFORM file
  acRunningSetup = 3,
};

// The decision: how many of its tests passed, in order.
enum TDecisionCode : int {
  dcInfoFailed = 0,
  dcOriginalUnusable = 1,
  dcTooEarly = 2,
  dcNotNewer = 3,
  dcVersionMismatch = 4,
  dcSizeMismatch = 5,
  dcOk = 6,
  // Every test passed, but the install is not among those the release
  // reaches yet (RolloutPercent, RolloutStart).
  dcNotInRollout = 7,
  // The version offered was installed here, found unhealthy and rolled
  // back: only a higher one is taken.
  dcRolledBack = 8,
};

// Whether a tick probes.
enum TShotStatus : int {
  shNone = 0,
  shProbe = 1,
  shLastProbe = 2, // and it is the last automatic one
};

// A user's check.
enum TUserCheck : int32_t {
  ucNone = 0,
  ucRunning = 1,
  ucRequested = 2,
};

// The agent texts of the `.original` file, section AutoUpdate.
namespace agenttext {
constexpr const char* kNoConnection = "s2";
constexpr const char* kAborted = "s3";
constexpr const char* kLocalMissing = "s4";
constexpr const char* kDownloadFailed = "s5";
constexpr const char* kOffer = "s11";
constexpr const char* kOfferThenInstall = "s12";
constexpr const char* kOfferThenAsk = "s13";
constexpr const char* kInstall = "s14";
constexpr const char* kCloseProduct = "s15";
constexpr const char* kFinished = "s16";
constexpr const char* kRestartQuestion = "s17";
constexpr const char* kForcedThenInstall = "s18";
constexpr const char* kForcedThenAsk = "s19";
constexpr const char* kForcedInstall = "s20";
constexpr const char* kNoUpdate = "s21";
constexpr const char* kNotice = "s22";
constexpr const char* kNoticeWhere = "s23";
constexpr const char* kNoticeEnd = "s24";
constexpr const char* kInfoStatus = "s31";
constexpr const char* kUpdateStatus = "s32";
constexpr const char* kInformStatus = "s33";
constexpr const char* kInformTitle = "s34";
constexpr const char* kInformButton = "s35";
constexpr const char* kRolledBack = "s36";
} // namespace agenttext
