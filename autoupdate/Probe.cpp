// A probe: the INFO file, the decision over it, and what follows.
#include "autoupdate/AgentTexts.h"
#include "autoupdate/ProbeTimer.h"
#include "autoupdate/Probe.h"
#include "autoupdate/AgentDownload.h"
#include "autoupdate/UpdateCycle.h"
#include "autoupdate/AutoInform.h"
#include "autoupdate/ProbeSchedule.h"
#include "autoupdate/UpdateDecision.h"
#include "setup/StubSetup.h"
#include "support/Files.h"
#include "support/Utils.h"
#include "support/VDebug.h"

namespace {

void WriteStamp(TAgent& a, const char* key, const char* readableKey, int64_t seconds) {
  a.host.WriteOriginal(key, std::to_string(seconds));
  a.host.WriteOriginal(readableKey, ReadableStamp(seconds));
}

// An agent with a key takes only an INFO file signed with it, not older than
// the newest it took and not expired by this machine's clock (UTC, so no
// time zone or daylight saving moves it). A refused file counts as none:
// nothing of it is kept or acted on.
void TrustInfo(TAgent& a, std::string& bytes, TFetch& f) {
  const TPublicKeys keys = a.host.Package().keys;
  if (!f.ok() || keys.Empty()) return;
  const TSerialFloor floor{a.original.infoSerials, a.original.infoSerial};
  const TInfoTrust t = CheckInfoSignature(bytes, keys, floor, a.host.UtcNow(), a.host);
  if (!t.ok) {
    f.fail = TFetchFail::BadSignature;
    f.reason = a.infoRefused = t.why;
    a.host.Log({"INFO file refused: ", t.why});
    bytes.clear();
    a.host.SaveInfo(bytes);
    return;
  }
  a.host.Log({"INFO file signed: key ", t.line.keyId, ", serial ", std::to_string(t.line.serial),
              ", expires ", t.line.expiresText});
  if (const std::string after = floor.After(t.line.keyId, t.line.serial, keys);
      after != a.original.infoSerials) {
    a.original.infoSerials = after;
    a.host.WriteOriginal("InfoSerials", after);
  }
  // The highest of all keys, as agents before the serials per key read it.
  if (t.line.serial > a.original.infoSerial) {
    a.original.infoSerial = t.line.serial;
    a.host.WriteOriginal("InfoSerial", std::to_string(t.line.serial));
  }
}

// The INFO file fetched and taken apart; its switches with the override bytes.
// What the server said about itself is kept: when to ask again, and what
// identifies the file received.
TFetch FetchInfo(TAgent& a) {
  std::string bytes;
  TFetch f = FetchAgentFile(a, a.host.Package().updateLocation, a.host.InfoFilePath(),
                            TAgentFile::Info, &bytes);
  TrustInfo(a, bytes, f);
  a.TakeInfo(bytes);
  if (f.retryAfter >= 0) {
    const int64_t until = a.host.Now() + f.retryAfter;
    WriteStamp(a, "ProbeNotBefore", "__ProbeNotBefore", until);
    a.host.Log({"Server busy (HTTP ", std::to_string(f.status), "): no automatic probe before ",
                ReadableStamp(until)});
  }
  if (f.ok() && !f.notModified) {
    // In quotes: the reader takes one pair of them off, and an ETag has its
    // own that must stay.
    const TValidators& v = f.validators;
    const auto quoted = [](const std::string& s) { return s.empty() ? s : '"' + s + '"'; };
    if (v.lastModified != a.original.infoLastModified)
      a.host.WriteOriginal("InfoLastModified", quoted(v.lastModified));
    if (v.etag != a.original.infoETag) a.host.WriteOriginal("InfoETag", quoted(v.etag));
  }
  return f;
}

// The release reaches this install now (a user who asks gets it at once).
bool ReleaseReachesInstall(TAgent& a) {
  if (a.state.UserCheck() || a.info.rolloutPercent >= 100) return true;
  int64_t start = 0;
  if (!a.info.rolloutStart.empty() && !ParseRolloutStart(a.info.rolloutStart, start))
    a.host.Log({"RolloutStart not understood: ", a.info.rolloutStart});
  const int bucket =
      RolloutBucket(static_cast<uint64_t>(a.original.installNumber), a.info.versionNew);
  const bool in = InRollout(bucket, a.info.rolloutPercent, start, a.host.Now());
  a.host.Log({"Rollout: ", std::to_string(a.info.rolloutPercent), " %, this install's bucket ",
              std::to_string(bucket), in ? " (in)" : " (not yet)"});
  return in;
}

// The size of the offered file where the agent would fetch it: beside the
// location, else (not in test mode, with a connection) as the server says.
bool OfferedSizePasses(TAgent& a) {
  const TInfoSettings& i = a.info;
  const TSizeQuery q = SizeQueryOf(i.informMode, i.updateName, i.updateSize, i.informName,
                                   i.informSize, i.updateUrl, a.state.TestMode, a.state.TestFolder);
  const std::string path = q.base + "\\" + q.fileName;
  int64_t actual = -1;
  std::string why;
  if (a.host.FileExists(path))
    actual = a.host.FileSize(path);
  else if (!a.state.TestMode && a.host.Connected(why))
    actual = a.host.RemoteSize(DownloadAddress(q.base, q.fileName));
  if (SizePasses(q.expected, actual)) return true;
  a.host.Log({"  InfoSize=", std::to_string(q.expected)});
  a.host.Log({"  HttpSize=", std::to_string(actual)});
  a.host.Log({"  URL=", path});
  return false;
}

void ActOnOffer(TAgent& a) {
  a.host.Trace(" ==== PerformShot-1 ====");
  const int64_t now = a.host.Now();
  WriteStamp(a, "ReAskSecondsLast", "__ReAskSecondsLast", now);
  if (a.info.informMode) {
    a.host.WriteOriginal("Stamp", std::to_string(a.info.stamp));
    PerformAutoInform(a); // the agent stays as it is
  } else if (PerformAutoUpdate(a)) {
    ReStartAutoUpdateExe(a);
  }
  a.host.Trace(" ==== PerformShot-2 ====");
}

// A user's check ends with a word on what came of it.
void ReportUserCheck(TAgent& a, bool yes, TDecisionCode code, const TFetch& info) {
  a.host.Pause(1000);
  a.host.ShowWindow(false);
  if (yes) return;
  const bool test = a.state.TestMode;
  std::string why;
  const bool connected = a.host.Connected(why);
  a.host.Trace(
      {DebugPid(), " TestMode=", BoolToText(test), " InternetConnected=", BoolToText(connected)});
  const std::string error = FetchErrorText(info, TAgentFile::Info);
  if (!test && (info.status == 503 || info.status == 429)) {
    a.host.Error(
        TBoxOwner::Heading,
        Cat({"<B>The update server is busy.</B><P><P>Please try again ",
             info.retryAfter >= 0 ? "after " + ReadableStamp(a.host.Now() + info.retryAfter) + "."
                                  : std::string("later.")}));
  } else if (!test && !connected) {
    std::string text = a.original.Text(agenttext::kNoConnection);
    if (!why.empty()) text += "<P><P>" + why;
    a.host.Error(TBoxOwner::Heading, text);
  } else if (!test && !error.empty()) {
    a.host.Error(TBoxOwner::Heading, error);
  } else {
    a.host.Attention(TBoxOwner::Active,
                     NoUpdateReport(a.original.Text(agenttext::kNoUpdate), IsDeveloperMode(), code,
                                    DecisionReason(code)));
  }
}

} // namespace

TDecisionCode DecideUpdate(TAgent& a, bool infoDownloaded) {
  TDecisionInput in;
  in.infoDownloaded = infoDownloaded;
  in.versionOriginal = a.original.versionOriginal;
  in.versionNew = a.info.versionNew;
  in.originalStamp = a.original.stamp;
  in.newStamp = a.info.stamp;
  in.now = a.host.Now();
  in.reAskLast = a.original.reAskLast;
  in.reAskInterval = a.original.reAskInterval;
  in.userAsked = a.state.UserCheck();
  in.validVersions = a.info.validVersions;
  in.badVersion = a.original.badVersion;
  TDecisionCode code = DecisionCodeBeforeSize(in);
  if (code == dcSizeMismatch && !ReleaseReachesInstall(a)) code = dcNotInRollout;
  if (code == dcSizeMismatch && OfferedSizePasses(a)) code = dcOk;
  const std::string reason = code == dcInfoFailed && !a.infoRefused.empty()
                                 ? "Refused .INFO file: " + a.infoRefused
                                 : DecisionReason(code);
  // The log line first: whoever watches the trace finds the reason written.
  a.host.Log({"GetOkToPerformAU = ", std::to_string(code), " - ", reason});
  a.host.Trace({DebugPid(), " GetOkToPerformAU=", std::to_string(code)});
  return code;
}

void Probe(TAgent& a) {
  a.host.Trace({DebugPid(), " Fire  ", ReadableStamp(a.host.Now())});
  CheckTestMode(a.host, a.state, true);
  a.state.Activity = acProbing;
  a.host.Notify(anInfoDownload, kNoticeBegin);
  const TFetch info = FetchInfo(a);
  a.host.Notify(anInfoDownload, kNoticeEnd);
  WriteStamp(a, "ProbeSecondsLast", "__ProbeSecondsLast", a.host.Now());
  const TDecisionCode code = DecideUpdate(a, info.ok());
  const bool yes = code == dcOk;
  if (yes) ActOnOffer(a);
  if (a.state.UserCheck()) ReportUserCheck(a, yes, code, info);
}

bool JustDownloadInfoFile(TAgent& a) {
  a.host.Notify(anInfoDownload, kNoticeBegin);
  const bool ok = FetchInfo(a).ok();
  a.host.Notify(anInfoDownload, kNoticeEnd);
  return ok;
}
