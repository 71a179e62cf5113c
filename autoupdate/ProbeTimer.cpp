// The agent's tick: counters, test mode, whether a probe is due, and the
// notice that may come before it.
#include "autoupdate/AgentTexts.h"
#include "autoupdate/ProbeTimer.h"
#include "autoupdate/Probe.h"
#include "autoupdate/UpdateCycle.h"

#include "autoupdate/ProbeSchedule.h"
#include "support/VDebug.h"

#include <cstdint>

namespace {

// This install's number: made once, kept in the `.original` file.
uint64_t InstallNumber(TAgent& a) {
  if (a.original.installNumber <= 0) {
    a.original.installNumber = static_cast<int64_t>(a.host.Random() % 0xFFFFFFFFull) + 1;
    a.host.WriteOriginal("InstallNumber", std::to_string(a.original.installNumber));
  }
  return static_cast<uint64_t>(a.original.installNumber);
}

TShotStatus ShotTimeStatus(TAgent& a) {
  TShotInput in;
  in.automaticProbing = a.state.AutomaticProbing;
  in.checkNow = a.state.CheckNowRequest;
  in.probeInterval = a.original.probeInterval;
  in.probeLast = a.original.probeLast;
  in.now = a.host.Now();
  in.testMode = a.state.TestMode;
  in.spreadWidth = a.original.spreadSeconds;
  in.installNumber = InstallNumber(a);
  in.serverNotBefore = a.original.probeNotBefore;
  in.spreadUntil = a.state.SpreadUntil;
  int64_t dueAt = NextProbeAt(in);
  // The first tick that may probe decides how long the first automatic
  // probe of this process waits: agents started by one log-on wave do not
  // all ask at once.
  if (a.state.SpreadUntil < 0) {
    a.state.SpreadUntil = SpreadUntilOf(in, dueAt, a.host.Random());
    if (a.state.SpreadUntil > 0) {
      a.host.Log({"First automatic probe not before ", ReadableStamp(a.state.SpreadUntil)});
      dueAt = a.state.SpreadUntil; // later than the due time it was drawn for
    }
  }
  // Nothing automatic is due before dueAt while the settings stay; never,
  // once automatic probing is off or the interval is -1.
  a.state.QuietUntil = in.automaticProbing && in.probeInterval != -1 ? dueAt : INT64_MAX;
  a.state.CheckNowRequest = false;
  return ShotTimeStatusAt(in, dueAt);
}

// The user may decline a probe that is announced.
TShotStatus CheckNotice(TAgent& a, TShotStatus status) {
  const bool test = CheckTestMode(a.host, a.state, true);
  const std::string base = test ? a.state.TestFolder : a.host.Package().updateLocation;
  namespace t = agenttext;
  const std::string text = CheckNoticeText(
      a.original.Text(t::kNotice), a.original.Text(t::kNoticeWhere), a.original.Text(t::kNoticeEnd),
      base, CheckTestMode(a.host, a.state, true), a.original.programName);
  return a.host.Confirm(TBoxOwner::Active, text) ? status : shNone;
}

void ProbeIfDue(TAgent& a) {
  TAgentState& s = a.state;
  CheckTestMode(a.host, s, false);
  TShotStatus status = ShotTimeStatus(a);
  a.host.Trace({DebugPid(), " ShotTimeStatus=", std::to_string(status)});
  if (status == shLastProbe) s.AutomaticProbing = false;
  if (status != shNone && (s.UserCheck() || a.sw.announceProbe)) status = CheckNotice(a, status);
  if (status != shNone) Probe(a);
  if (s.UserCheck()) s.InteractiveCheck = ucNone;
}

} // namespace

bool CheckTestMode(IAgentHost& host, TAgentState& s, bool force) {
  const uint32_t now = host.TickMs();
  // (a difference, so that the tick count's wrap after 49 days is harmless)
  if (force || now - s.LastTestModeCall > 30000) {
    const TTestModeKeys keys = host.ReadTestModeKeys();
    s.TestFolder = keys.folder;
    // Written for today only, in the form the agent writes dates.
    s.TestMode = keys.mode == "1" && keys.date == keys.today;
  }
  s.LastTestModeCall = now;
  return s.TestMode;
}

TAgent LoadAgent(IAgentHost& host, TAgentState& state) {
  TAgent a{host, state, host.LoadOriginal(), TInfoSettings{}, TSwitches{}, {}};
  a.sw = SwitchesOf(a.info, state.Overrides);
  host.SetBoxStyle(a.original.box);
  return a;
}

void AutoUpdateTimerTick(IAgentHost& host, TAgentState& s) {
  if (s.TickRunning) return;
  s.TickRunning = true;
  if (s.JustDownloadInfoFileRequest) {
    host.Trace("-------------- JustDownloadInfoFile ---------------");
    s.JustDownloadInfoFileRequest = false;
    TAgent a = LoadAgent(host, s);
    JustDownloadInfoFile(a);
  } else {
    s.Activity = acIdle;
    const TTickStep step = AdvanceTickCounters(s);
    if (step.quit) host.PostQuit();
    host.Trace({DebugPid(), " AutoUpdateTimerCount=", std::to_string(s.AutoUpdateTimerCount)});
    // The settings as they are now: the product may have changed them. A
    // tick that has nothing to do reads no file (an idle agent should cost
    // the machine next to nothing); its verdict is traced all the same.
    const bool quiet = !s.CheckNowRequest && !s.TestMode && host.Now() < s.QuietUntil &&
                       !host.OriginalMayHaveChanged();
    if (step.mayProbe && quiet) {
      host.Trace({DebugPid(), " ShotTimeStatus=", std::to_string(shNone)});
    } else if (step.mayProbe) {
      TAgent a = LoadAgent(host, s);
      if (!HealthCheckTick(a)) ProbeIfDue(a);
    }
  }
  s.Activity = acIdle;
  s.TickRunning = false;
}
