// The agent's three files: fetched from a folder or over HTTP, then checked.
#include "autoupdate/AgentTexts.h"
#include "autoupdate/AgentDownload.h"

#include "autoupdate/ProbeSchedule.h"
#include "setup/StubSetup.h"
#include "support/Files.h"
#include "support/Utils.h"
#include "support/VDebug.h"

namespace {

// Any kind other than Info or Update reads as INFORM; used only in the "file not found" text.
const char* KindName(TAgentFile kind) {
  return kind == TAgentFile::Info ? "INFO" : kind == TAgentFile::Update ? "UPDATE" : "INFORM";
}

// Picks the `.original` text shown in the status line while this kind of file is being fetched.
const char* StatusKey(TAgentFile kind) {
  namespace t = agenttext;
  return kind == TAgentFile::Info     ? t::kInfoStatus
         : kind == TAgentFile::Update ? t::kUpdateStatus
                                      : t::kInformStatus;
}

// A file beside the update location (a folder, or a network path). An INFO
// file is read; a setup is copied, not read whole: it may be larger than
// memory.
void FetchFromFolder(TAgent& a, TAgentFile kind, const std::string& name, bool show, TFetch& f,
                     std::string* content) {
  // No failure is set here: an empty or unreadable INFO file comes back as empty content, and
  // FetchAgentFile turns that into Missing.
  if (kind == TAgentFile::Info) {
    *content = a.host.ReadFile(f.address);
    return;
  }
  // A size of zero or less counts as absent, so an empty setup is never copied and the failure
  // reads "file not found".
  if (a.host.FileSize(f.address) <= 0) {
    f.fail = TFetchFail::Missing;
    return;
  }
  f.target = a.host.AgentFolder() + name;
  // On failure f.reason keeps the system's words, which FetchErrorText puts into the Copy message.
  if (!a.host.CopyLocal(f.address, f.target, f.reason)) {
    f.fail = TFetchFail::Copy;
    return;
  }
  if (show) a.host.ShowCopyProgress();
}

void FetchOverHttp(TAgent& a, TAgentFile kind, const std::string& base, const std::string& name,
                   TFetch& f, std::string* content) {
  std::string why;
  // In test mode nothing goes over the network: a file not in the test folder is simply Missing.
  if (a.state.TestMode || !a.host.Connected(why)) {
    f.fail = TFetchFail::Missing;
    return;
  }
  a.host.Pause(500);
  f.address = DownloadAddress(base, name);
  // An INFO file has an empty target, so Download fills *content instead of writing a file.
  if (kind != TAgentFile::Info) f.target = a.host.AgentFolder() + name;
  // The INFO file is asked for only when it changed since the copy kept.
  TValidators kept;
  // Validators are sent only when a non-empty kept INFO file exists, so a 304 always has a copy to
  // read back.
  if (kind == TAgentFile::Info && a.host.FileSize(a.host.InfoFilePath()) > 0)
    kept = {a.original.infoLastModified, a.original.infoETag};
  const TNetResult got = a.host.Download(f.address, f.target, content, a.state.UserCheck(),
                                         TransferLimitsFor(kind), kept);
  f.status = got.status;
  f.validators = got.validators;
  int64_t wait = 0;
  // retryAfter stays -1 unless the status is 503 or 429 and RetryAfterSeconds can read a wait from
  // the headers.
  if ((got.status == 503 || got.status == 429) &&
      RetryAfterSeconds(got.retryAfter, got.date, a.host.UtcNow(), wait))
    f.retryAfter = wait;
  // Tested before ok(): a 304 comes back as a failure kind, but here it is success, so f.fail
  // stays None and the kept copy becomes the content.
  if (got.fail == TNetFail::NotModified) {
    f.notModified = true;
    *content = a.host.ReadFile(a.host.InfoFilePath());
    a.host.Log("INFO file not modified (HTTP 304): the copy kept is used");
  } else if (!got.ok()) {
    f.fail = TFetchFail::Net;
    f.net = got.fail;
    f.reason = got.message;
    f.cause = got.cause;
    a.host.Log(
        {"Download FAILED: ", got.message, got.reason.empty() ? "" : " (" + got.reason + ")"});
  }
  a.host.Pause(500);
}

// A file that is not the publisher's goes before anything is stopped, run
// or shown.
void CheckFetched(TAgent& a, TAgentFile kind, TFetch& f) {
  if (!a.host.TokenMatches(kind, f.target)) {
    f.fail = TFetchFail::BadToken;
    // A token mismatch may be an HTML page saved in place of the file; the flag makes
    // FetchErrorText give the 404 text instead of "Bad Secret Token!".
    f.htmlPage = a.host.IsHtmlPage(f.target);
  } else {
    // Only UPDATE and INFORM files reach this check, so anything that is not Update takes the
    // INFORM signature.
    const std::string& signature =
        kind == TAgentFile::Update ? a.info.updateSignature : a.info.informSignature;
    if (!a.host.SignatureValid(f.target, a.info.versionNew, signature, f.reason))
      f.fail = TFetchFail::BadSignature;
  }
  if (f.ok()) return;
  const std::string error = FetchErrorText(f, kind);
  // The rejected file is deleted before the box is shown, so nothing unchecked stays in the agent
  // folder.
  a.host.RemoveFile(f.target);
  a.host.Log({"ERROR: ", error});
  a.host.Error(TBoxOwner::Heading, error);
}

} // namespace

TTransferLimits TransferLimitsFor(TAgentFile kind) {
  switch (kind) {
  case TAgentFile::Info:
    return SmallFileLimits(kInfoFileMaxBytes);
  case TAgentFile::Inform:
    return SmallFileLimits(kInformFileMaxBytes);
  case TAgentFile::Update:
    break;
  }
  // Update leaves the switch; a value outside the enum also gets the large-file limits.
  return LargeFileLimits();
}

std::string FetchErrorText(const TFetch& f, TAgentFile kind) {
  switch (f.fail) {
  case TFetchFail::None:
    return "";
  case TFetchFail::Missing:
    // A missing INFO file is no error of its own: the decision says it.
    return kind == TAgentFile::Info ? "" : Cat({KindName(kind), " file not found: ", f.address});
  case TFetchFail::Copy:
    return Cat({"Unable to copy ", f.address, " to ", f.target, ": ", f.reason});
  case TFetchFail::Net:
    return f.reason;
  case TFetchFail::HtmlPage:
    return Html404Message(f.address);
  case TFetchFail::BadToken:
    return f.htmlPage ? Html404Message(f.address) : "Bad Secret Token!";
  case TFetchFail::BadSignature:
    return Cat({"Bad Signature! ", f.address, ": ", f.reason});
  }
  // Reached only for a value outside the enum.
  return "";
}

TFetch FetchAgentFile(TAgent& a, const std::string& baseIn, const std::string& fileName,
                      TAgentFile kind, std::string* content) {
  std::string ignored;
  // With no caller buffer, a local string takes the bytes, so the helpers can always write through
  // content.
  if (!content) content = &ignored;
  content->clear();
  const std::string name = ExtractFileName(fileName);
  const std::string base = a.state.TestMode ? a.state.TestFolder : baseIn;
  TFetch f;
  // The backslash form is tried as a file first; only when no file is there is the address built
  // by DownloadAddress and fetched over HTTP.
  f.address = base + "\\" + name;
  a.host.Trace({DebugPid(), " DownloadFileAU: ", f.address});
  a.host.Log({"TestMode=", BoolToText(a.state.TestMode)});
  // The address asked for: the file beside the location, else its URL.
  const bool local = a.host.FileExists(f.address);
  a.host.Log({"Download START: ", local ? f.address : DownloadAddress(base, name)});

  // The window is shown only for an UPDATE file, with confirmDownload set, on a probe that is not
  // the user's own check.
  const bool show = kind == TAgentFile::Update && a.sw.confirmDownload && !a.state.UserCheck();
  if (show) a.host.ShowWindow(true);
  a.host.SetStatus(a.original.Text(StatusKey(kind)));
  if (local)
    FetchFromFolder(a, kind, name, show, f, content);
  else
    FetchOverHttp(a, kind, base, name, f, content);
  if (show) a.host.ShowWindow(false);
  a.host.Log({"Download END:   ", f.address});

  // An INFO file gets no token or signature check and no box here; emptiness and an HTML start
  // within the first 1000 bytes are its only failures.
  if (kind == TAgentFile::Info) {
    if (f.ok() && content->empty()) f.fail = TFetchFail::Missing;
    if (f.ok() && IsHtmlText(content->substr(0, 1000))) f.fail = TFetchFail::HtmlPage;
    // Kept even when it is empty or a page: the setup engine is handed it.
    a.host.SaveInfo(*content);
    return f;
  }
  if (f.ok()) CheckFetched(a, kind, f);
  // CheckFetched has already shown its own error box, so returning here avoids a second one.
  if (f.fail == TFetchFail::BadToken || f.fail == TFetchFail::BadSignature) return f;
  // Cause is appended after "<P><P>" only when it is present and the transfer was not aborted.
  if (!f.ok() && f.address.size() > 2 && a.sw.confirmDownload) {
    namespace t = agenttext;
    const std::string message =
        DownloadFailureText(f.net == TNetFail::Aborted, f.address, a.original.Text(t::kAborted),
                            a.original.Text(t::kLocalMissing),
                            a.original.Text(t::kDownloadFailed)) +
        (f.cause.empty() || f.net == TNetFail::Aborted ? "" : "<P><P>" + f.cause);
    a.host.Log({"ATTENTION: ", message});
    a.host.Attention(TBoxOwner::Heading, message);
  }
  return f;
}
