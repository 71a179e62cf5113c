// The update: the user's word, the new setup fetched, the product stopped,
// the setup run, the report and the product's restart; then the agent's
// own restart.
#include "autoupdate/AgentTexts.h"
#include "autoupdate/AgentDownload.h"
#include "autoupdate/HealthCheck.h"
#include "autoupdate/KeptSetup.h"
#include "autoupdate/UpdateCycle.h"

#include "support/Files.h"
#include "support/Utils.h"

namespace {

TUpdateTexts UpdateTexts(const TOriginalSettings& o) {
  namespace t = agenttext;
  return {o.Text(t::kOffer),        o.Text(t::kOfferThenInstall),  o.Text(t::kOfferThenAsk),
          o.Text(t::kInstall),      o.Text(t::kForcedThenInstall), o.Text(t::kForcedThenAsk),
          o.Text(t::kForcedInstall)};
}

// A box the user can only confirm (owner 2) or one that asks; false when
// the user said no.
bool AskOrTell(TAgent& a, bool force, const std::string& text, int pauseMs) {
  bool go = true;
  if (force)
    a.host.Attention(TBoxOwner::NoClose, text);
  else
    go = a.host.Confirm(TBoxOwner::Heading, text);
  a.host.Pause(pauseMs);
  return go;
}

// offerOpen: the network failed, not the user's will.
bool FetchAndConfirm(TAgent& a, const TUpdateTexts& texts, const std::string& programName,
                     bool& offerOpen) {
  const TSwitches& sw = a.sw;
  const bool ask = !a.state.UserCheck();
  if (sw.confirmDownload && ask &&
      !AskOrTell(a, sw.confirmDownloadForce,
                 PreDownloadText(texts, sw.confirmInstall, sw.confirmDownloadForce, programName),
                 500))
    return false;
  a.Trace(TCyclePoint::UpdateFetch);
  a.state.Activity = acDownloading;
  a.host.Notify(anFileDownload, kNoticeBegin);
  const TFetch f = FetchAgentFile(a, a.info.updateUrl, a.info.updateName, TAgentFile::Update);
  a.host.Notify(anFileDownload, kNoticeEnd);
  offerOpen = f.fail == TFetchFail::Net && f.net != TNetFail::Aborted;
  if (!f.ok()) return false;
  if (sw.confirmInstall && ask &&
      !AskOrTell(a, sw.confirmInstallForce,
                 PreInstallText(texts, sw.confirmInstallForce, programName), 100)) {
    // A setup the user did not want is not left in the agent's folder.
    a.host.RemoveFile(a.host.AgentFolder() + a.info.updateName);
    return false;
  }
  return true;
}

// True when the product ran and no longer runs.
bool ShutDownProduct(TAgent& a, const std::string& product) {
  const bool wasRunning = a.host.IsRunning(product);
  a.host.Log({"Shut Down Process() - START  (", product, ")  Method: ", a.info.shutDownMethod});
  const TShutDown how = ShutDownMethodOf(a.info.shutDownMethod);
  // An empty path names no process: nothing to stop, nothing to wait for.
  if (!product.empty()) {
    if (how == TShutDown::AskUser) {
      const std::string text =
          ReplaceProgName(a.original.Text(agenttext::kCloseProduct), ExtractFileName(product));
      while (a.host.IsRunning(product))
        a.host.Attention(TBoxOwner::Heading, text);
    }
    a.Trace(TCyclePoint::ProductStop);
    if (how != TShutDown::AskUser) a.host.StopProduct(how, product);
    if (how != TShutDown::DontShutDown) a.host.WaitWhileRunning(product, 1000);
  }
  a.Trace(TCyclePoint::ProductStopped);
  a.host.Log("Shut Down Process() - END");
  return wasRunning && !a.host.IsRunning(product);
}

// A setup (the new one, or the kept one of a rollback) run by the setup
// driver; the settings read again after it, since it may have rewritten
// them.
bool RunSetupFile(TAgent& a, const std::string& setup) {
  std::string extra = "/OriginalInfoFile=\"" + a.host.InfoFilePath() + "\"";
  // The INFO file is in the agent's own folder: the setup is told where the
  // product is (no trailing backslash, which would escape the quote).
  const std::string install = a.host.InstallFolder();
  if (install != a.host.AgentFolder())
    extra += " /InstallFolder=\"" + SetTrailingBackslash(install, false) + "\"";
  a.state.Activity = acRunningSetup;
  a.host.Notify(anSetupRun, kNoticeBegin);
  a.Trace(TCyclePoint::SetupStart);
  const bool ok =
      a.host.RunSetup(setup, a.host.Package().agentProgram, !a.sw.backgroundUpdate, extra);
  a.Trace(TCyclePoint::SetupEnded);
  a.host.Notify(anSetupRun, kNoticeEnd);
  a.original = a.host.LoadOriginal();
  a.TakeInfo(a.host.ReadFile(a.host.InfoFilePath()));
  return ok;
}

// True when the product is to be started again.
bool ReportAndRestart(TAgent& a, bool ok, bool restart, const std::string& product,
                      const std::string& programName) {
  const std::string finish = ReplaceProgName(a.original.Text(agenttext::kFinished), programName);
  bool answer = true;
  if (ok && (a.sw.informFinish || a.state.UserCheck())) {
    if (restart)
      answer =
          a.host.Confirm(TBoxOwner::Active, finish + a.original.Text(agenttext::kRestartQuestion));
    else
      a.host.Attention(TBoxOwner::Active, finish);
  }
  a.Trace(TCyclePoint::UpdateReported);
  a.host.Trace({BoolToText(restart), " ", BoolToText(answer), " >", product, "<"});
  return restart && answer;
}

void WriteNumber(TAgent& a, const char* key, int64_t n) {
  a.host.WriteOriginal(key, std::to_string(n));
}

// After a good setup: the product restarted and a check asked for, the new
// version is watched before its setup is kept (the one kept before may be
// needed to go back); else its setup is kept at once. Written before the
// product starts, so that its first word counts.
void WatchOrKeep(TAgent& a, const std::string& setup, int32_t versionBefore, int32_t version,
                 const std::string& signature, bool restarting) {
  const int64_t seconds = a.info.healthSeconds;
  const TKeptSetup kept = KeptSetup(a.host, a.original);
  if (seconds > 0 && restarting && CanRollBack(kept.version, kept.Present(), versionBefore)) {
    a.host.WriteOriginal("HealthReported", "0");
    a.host.WriteOriginal("HealthCheckSetup", ExtractFileName(setup));
    a.host.WriteOriginal("HealthCheckSignature", signature);
    WriteNumber(a, "HealthCheckUntil", a.host.Now() + seconds);
    WriteNumber(a, "HealthCheckVersion", a.info.versionNew);
    a.host.Log("Health check begins");
    return;
  }
  if (seconds > 0)
    a.host.Log(restarting ? "No health check: no setup of the version before is kept"
                          : "No health check: the product was not restarted");
  KeepSetup(a.host, setup, version, signature);
}

// The version under check was not healthy: the kept setup of the version
// before runs, checked again as any update is, once; the bad version is
// remembered whatever comes of it.
void RollBack(TAgent& a, const std::string& pending, const std::string& reason) {
  const int32_t from = a.original.healthVersion;
  WriteNumber(a, "BadVersion", from);
  a.host.RemoveFile(pending);
  const TKeptSetup kept = KeptSetup(a.host, a.original);
  const int32_t to = kept.version;
  const std::string fromTo = Cat({"from ", std::to_string(from), " to ", std::to_string(to)});
  std::string why;
  bool rolledBack = false;
  if (!kept.Present() || !a.host.TokenMatches(TAgentFile::Update, kept.path) ||
      !KeptSetupIntact(a.host, kept, why)) {
    a.host.Log({"No rollback ", fromTo, ": the kept setup is missing or changed ", why});
    // A changed file is of no use any more.
    if (kept.Present()) a.host.RemoveFile(kept.path);
  } else {
    const std::string product = a.host.ProductPath(a.original, a.info.runningProcess);
    const bool restart = ShutDownProduct(a, product);
    rolledBack = RunSetupFile(a, kept.path);
    if (rolledBack) {
      WriteNumber(a, "VersionOriginal", to);
      a.host.Log({"rolled back ", fromTo, ": ", reason});
    } else {
      a.host.Log({"Rollback ", fromTo, " failed: its setup did not succeed"});
    }
    // The user was using the product when it was updated: it comes back,
    // in the version before when that could be installed.
    if (restart || rolledBack) a.host.StartProduct(product);
  }
  if (!a.info.reportUrl.empty()) {
    std::string ignored;
    const std::string address =
        RollbackReportAddress(a.info.reportUrl, a.original.installNumber, from,
                              rolledBack ? to : from, a.info.healthCheck == "Running");
    a.host.Log({"Rollback report: ", address});
    a.host.Download(address, "", &ignored, false, TransferLimitsFor(TAgentFile::Info), {});
  }
  if (rolledBack) {
    a.host.Attention(TBoxOwner::Active,
                     ReplaceProgName(a.original.Text(agenttext::kRolledBack), a.info.programName));
    ReStartAutoUpdateExe(a);
  }
}

} // namespace

bool PerformAutoUpdate(TAgent& a) {
  a.host.Log("PerformAutoUpdate() - START");
  a.Trace(TCyclePoint::UpdateStart);
  bool ok = false;
  bool offerOpen = false;
  if (!a.info.updateUrl.empty() && !a.info.updateName.empty()) {
    a.Trace(TCyclePoint::UpdateNamed);
    const std::string programName = a.info.programName;
    const bool fetched = FetchAndConfirm(a, UpdateTexts(a.original), programName, offerOpen);
    // The offer counts as made once the user decided or a file came, not
    // when the network failed (also not when the agent ended meanwhile):
    // the next probe tries again, going on from what arrived.
    if (offerOpen)
      a.host.Log("The offer stays open: the next probe tries the download again");
    else
      a.host.WriteOriginal("Stamp", std::to_string(a.info.stamp));
    if (fetched) {
      a.Trace(TCyclePoint::UpdateAccepted);
      const std::string product = a.host.ProductPath(a.original, a.info.runningProcess);
      const bool restart = ShutDownProduct(a, product) && a.sw.restartProcess;
      const std::string setup = a.host.AgentFolder() + a.info.updateName;
      // What the file was checked with, before the setup may rewrite the
      // INFO file.
      const int32_t versionBefore = a.original.versionOriginal;
      const int32_t version = a.info.versionNew;
      const std::string signature = a.info.updateSignature;
      ok = RunSetupFile(a, setup);
      if (ok)
        WriteNumber(a, "VersionOriginal", a.info.versionNew);
      else
        a.host.RemoveFile(setup);
      const bool restarting = ReportAndRestart(a, ok, restart, product, programName);
      if (ok) WatchOrKeep(a, setup, versionBefore, version, signature, restarting);
      if (restarting) a.host.StartProduct(product);
    }
  }
  if (a.info.updateUrl.empty() || a.info.updateName.empty())
    a.host.WriteOriginal("Stamp", std::to_string(a.info.stamp));
  a.Trace(TCyclePoint::UpdateEnd);
  a.host.Log({"PerformAutoUpdate() - END    Result=", BoolToText(ok)});
  return ok;
}

bool HealthCheckTick(TAgent& a) {
  const TOriginalSettings& o = a.original;
  if (o.healthVersion <= 0) return false;
  // The INFO file of the update: probes wait while the check is under way.
  a.TakeInfo(a.host.ReadFile(a.host.InfoFilePath()));
  const bool runningCounts = a.info.healthCheck == "Running";
  THealthInput in;
  in.checked = o.healthVersion;
  in.installed = o.versionOriginal;
  in.now = a.host.Now();
  in.until = o.healthUntil;
  in.reported = o.healthReported;
  in.runningCounts = runningCounts;
  const std::string product = a.host.ProductPath(o, a.info.runningProcess);
  if (runningCounts && in.now >= in.until) in.productRunning = a.host.IsRunning(product);
  const THealth health = HealthOf(in);
  if (health == THealth::Wait) return true;
  const std::string pending = a.host.AgentFolder() + o.healthSetup;
  // Ended before anything else: whatever follows, never a second time.
  a.host.WriteOriginal("HealthCheckVersion", "0");
  if (health == THealth::Dropped) {
    a.host.Log("Health check ended: another version was installed");
    a.host.RemoveFile(pending);
  } else if (health == THealth::Healthy) {
    a.host.Log(o.healthReported ? "Healthy: the product reported it started fine"
                                : "Healthy: the product runs");
    KeepSetup(a.host, pending, o.healthVersion, o.healthSignature);
  } else {
    RollBack(a, pending, UnhealthyReason(runningCounts, a.info.healthSeconds));
  }
  return true;
}

void ReStartAutoUpdateExe(TAgent& a) {
  a.host.Log(".. ReStartAutoUpdateExe() - Start");
  if (a.state.LifetimeTicks <= 0) {
    const std::string program = a.host.InstallFolder() + a.host.Package().agentProgram;
    const std::string args =
        " /_ZZ=99 /WAIT=10 /TRANSIENT=" + TransientOverrideList(a.state.Overrides);
    a.host.Log({".. WinExec - ", program, args});
    a.host.StartHidden("\"" + program + "\"" + args);
    a.host.Pause(1000);
    a.host.Log(".. PostMessage(WM_DESTROY)");
    a.host.CloseAgentWindow();
  }
  a.host.Log(".. ReStartAutoUpdateExe() - End");
}
