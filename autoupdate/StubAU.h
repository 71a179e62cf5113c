// The agent's rules of time and texts: whether a probe is due, the tick's
// counters, and the texts of its boxes. The work itself is in AgentCycle.h.
#pragma once
#include <cstdint>
#include <string>

struct TAgentState;

// --- Portable rules ------------------------------------------------------

// The probe interval in test mode.
constexpr int64_t kTestModeInterval = 5;

// Whether a probe is due: 0 none, 1 probe, 2 probe and it is the last
// automatic one (an interval of 0 probes once).
struct TShotInput {
  bool automaticProbing = true;
  bool checkNow = false;
  int64_t probeInterval = 0; // as stored
  int64_t probeLast = 0;
  int64_t now = 0;
  bool testMode = false;
  // Outside test mode: the spread's width, the first probe's earliest time
  // (0: none), the install's number (for the interval's random part), and
  // a busy server's earliest time.
  int64_t spreadWidth = 0;
  int64_t spreadUntil = 0;
  uint64_t installNumber = 0;
  int64_t serverNotBefore = 0;
};
int ShotTimeStatusOf(const TShotInput& in);
// The earliest time an automatic probe is due (ignoring a check-now
// request and the -1 interval): ShotTimeStatusOf probes from then on.
int64_t NextProbeAt(const TShotInput& in);

// The counters of one tick, before any probe: an interactive check moves
// from requested (2) to running (1) and sets the start-up counter to 0; the
// lifetime counter counts down (quit when it is found at 0); the start-up
// counter counts up.
struct TTickStep {
  bool quit = false;     // post the quit message after this tick
  bool mayProbe = false; // the start-up counter is above 0
};
TTickStep AdvanceTickCounters(TAgentState& state);

// Every "PROG_NAME" replaced, case-sensitive.
std::string ReplaceProgName(const std::string& text, const std::string& name);
// The base is a drive path: shorter than two characters or ":" second.
bool IsDrivePath(const std::string& base);
// The check notice: s22, s23 (left out for a drive path), s24 and, in test
// mode, the test note.
std::string CheckNoticeText(const std::string& s22, const std::string& s23, const std::string& s24,
                            const std::string& base, bool testMode, const std::string& programName);
// The box before the download: s11, then s13 / s12 (s19 / s18 when the
// download cannot be refused) as an install confirmation follows or not.
struct TUpdateTexts {
  std::string s11, s12, s13, s14, s18, s19, s20;
};
std::string PreDownloadText(const TUpdateTexts& t, bool confirmInstall, bool downloadForce,
                            const std::string& programName);
std::string PreInstallText(const TUpdateTexts& t, bool installForce,
                           const std::string& programName);
// What a failed download of an UPDATE or INFORM file tells the user: s3
// when the user aborted, else s4 (a drive or UNC path) or s5, then the
// address.
std::string DownloadFailureText(bool aborted, const std::string& address, const std::string& s3,
                                const std::string& s4, const std::string& s5);
// The no-update report of a user's check; in developer mode the decision
// code and reason follow.
std::string NoUpdateReport(const std::string& s21, bool developer, int code,
                           const std::string& reason);

// The shut-down methods of the product.
enum class TShutDown { AskUser, Close, Quit, Terminate, DontShutDown, Wait };
TShutDown ShutDownMethodOf(const std::string& method);
