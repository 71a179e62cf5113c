// The update: the user's word, the new setup fetched, the product stopped,
// the setup run, the report and the product's restart; then the agent's
// own restart.
#include "autoupdate/AgentTexts.h"
#include "autoupdate/AgentDownload.h"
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
    a.host.Attention(2, text);
  else
    go = a.host.Confirm(0, text);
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
        a.host.Attention(0, text);
    }
    a.Trace(TCyclePoint::ProductStop);
    if (how != TShutDown::AskUser) a.host.StopProduct(how, product);
    if (how != TShutDown::DontShutDown) a.host.WaitWhileRunning(product, 1000);
  }
  a.Trace(TCyclePoint::ProductStopped);
  a.host.Log("Shut Down Process() - END");
  return wasRunning && !a.host.IsRunning(product);
}

// The setup run by the setup driver; the settings read again after it,
// since it may have rewritten them.
bool RunNewSetup(TAgent& a) {
  const std::string setup = a.host.AgentFolder() + a.info.updateName;
  std::string extra = "/OriginalInfoFile=\"" + a.host.InfoFilePath() + "\"";
  // The INFO file is in the agent's own folder: the setup is told where the
  // product is (no trailing backslash, which would escape the quote).
  const std::string install = a.host.InstallFolder();
  if (install != a.host.AgentFolder())
    extra += " /InstallFolder=\"" + SetTrailingBackslash(install, false) + "\"";
  // The version and signature the file was checked with, before the setup
  // may rewrite the INFO file.
  const int32_t version = a.info.versionNew;
  const std::string signature = a.info.updateSignature;
  a.state.Activity = acRunningSetup;
  a.host.Notify(anSetupRun, kNoticeBegin);
  a.Trace(TCyclePoint::SetupStart);
  const bool ok =
      a.host.RunSetup(setup, a.host.Package().agentProgram, !a.sw.backgroundUpdate, extra);
  a.Trace(TCyclePoint::SetupEnded);
  a.host.Notify(anSetupRun, kNoticeEnd);
  a.original = a.host.LoadOriginal();
  a.TakeInfo(a.host.ReadFile(a.host.InfoFilePath()));
  if (ok) {
    a.host.WriteOriginal("VersionOriginal", std::to_string(a.info.versionNew));
    KeepSetup(a.host, setup, version, signature);
  } else {
    a.host.RemoveFile(setup);
  }
  return ok;
}

void ReportAndRestart(TAgent& a, bool ok, bool restart, const std::string& product,
                      const std::string& programName) {
  const std::string finish = ReplaceProgName(a.original.Text(agenttext::kFinished), programName);
  bool answer = true;
  if (ok && (a.sw.informFinish || a.state.UserCheck())) {
    if (restart)
      answer = a.host.Confirm(1, finish + a.original.Text(agenttext::kRestartQuestion));
    else
      a.host.Attention(1, finish);
  }
  a.Trace(TCyclePoint::UpdateReported);
  a.host.Trace({BoolToText(restart), " ", BoolToText(answer), " >", product, "<"});
  if (restart && answer) a.host.StartProduct(product);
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
      ok = RunNewSetup(a);
      ReportAndRestart(a, ok, restart, product, programName);
    }
  }
  if (a.info.updateUrl.empty() || a.info.updateName.empty())
    a.host.WriteOriginal("Stamp", std::to_string(a.info.stamp));
  a.Trace(TCyclePoint::UpdateEnd);
  a.host.Log({"PerformAutoUpdate() - END    Result=", BoolToText(ok)});
  return ok;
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
