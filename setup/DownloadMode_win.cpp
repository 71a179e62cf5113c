// Download-first setups: the stub carries only texts; the real setup file is
// taken from beside the stub or downloaded, checked against the stub's token
// (and its SHA-256 when the package names one), then extracted and run.
#include "support/DownloadAbort.h"
#include "net/Http.h"
#include "package/ProcessContext.h"
#include "package/RecordReader.h"
#include "package/PackageInfo.h"
#include "package/UnPack.h"
#include "setup/StubSetup.h"
#include "setup/UnPackHost.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Sha256.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "ui/LangStrings.h"
#include "ui/Progress.h"
#include "ui/StubWin.h"
#include "ui/VMsgBox.h"

#include <windows.h>

namespace {

// The agent copy of a download stub: its image and text blocks, always cut
// at the package end (a signature after it would not fit the copy).
void WriteDownloadAgentCopy(const std::string& name) {
  const std::string self = ProgramPath();
  const std::string folder = PrimaryTempFolder();
  // The extraction creates the folder later; the copy comes first.
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string file = AgentCopyFileName(name);
  if (file.empty()) {
    DebugWriteln({DebugPid(), " ==== agent copy refused: not a plain file name"});
    return;
  }
  const std::string path = Cat({folder, "\\", file});
  std::unique_ptr<IReadFile> f = OpenReadFile(self);
  const int64_t blockEnd = RunningFile().Trailer().PackageStart;
  const std::string image = f ? AgentCopyImage(*f, blockEnd) : std::string();
  const bool ok = !image.empty() && WriteAgentCopyFile(path, image, self);
  DebugWriteln({DebugPid(), " ==== agent copy ", path, ok ? "" : " failed"});
}

// The SHA-256 the package names for its setup file, checked; empty when it
// matches or the package names none.
std::string Sha256Problem(const std::string& setupFile, const std::string& expected) {
  if (expected.empty()) return "";
  std::string hex, error;
  if (!Sha256OfFileCng(setupFile, hex, error))
    return Cat({"<B>Unable to check the Setup File!</B><P><P>", setupFile, "<P>", error});
  if (SameSha256Hex(hex, expected)) return "";
  return Cat({"<B>The Setup File is not the expected one!</B><P><P>", setupFile,
              "<P><P>SHA-256 expected:<P>", AnsiUpperCase(expected), "<P>SHA-256 found:<P>",
              AnsiUpperCase(hex)});
}

} // namespace

namespace {

// The download question, unless the setup runs hidden; false when the user
// said no.
bool UserWantsDownload(const TPackageInfo& running, bool background, const std::string& buttons,
                       int charset) {
  if (!running.ConfirmDownload() || background) return true;
  const std::string size =
      MegabytesText(static_cast<double>(StrToInt64Def(running.DownloadSize(), 0)));
  const std::string text = ReplaceText(
      GetLangText(running, "s11",
                  "<b>INTERNET DOWNLOAD</b><p><p>Velkor will download the Setup File from the "
                  "Internet...<p>Please make sure your Internet connection is properly "
                  "set.<p><p>Continue with Setup?<p><P>Size: <SIZE> MB<P>"),
      "<SIZE>", size);
  DebugWriteln({DebugPid(), " ==== DownloadQuestion: ", text});
  return MsgBoxConfirm(TBoxOwner::Heading, text, GetLangText(running, "Confirm", "Confirm"),
                       buttons, charset);
}

// The texts of the proxy sign-in box, in the package's language.
TProxyPrompt ProxyPromptOf(const TPackageInfo& running, const std::string& buttons, int charset) {
  return TProxyPrompt{
      GetLangText(running, "ProxySignIn",
                  "<B>The proxy server asks for a sign-in.</B><P>Please enter your user name "
                  "and password for it."),
      GetLangText(running, "UserName", "User name:"),
      GetLangText(running, "Password", "Password:"),
      GetLangText(running, "ProxySignInCaption", "Proxy sign-in"),
      buttons,
      charset,
      GetLangText(running, "ProxySignInRefused",
                  "<B>The proxy server refused the sign-in.</B><P>Please enter your user name "
                  "and password for it again.")};
}

// The setup file downloaded into TEMP (after the question, when the package
// asks it); true when it arrived. out.result says how it went, error what
// the user is told.
bool DownloadSetupFile(const TPackageInfo& running, const std::string& address,
                       const std::string& setupFile, bool background, const std::string& buttons,
                       int charset, SetupOutcome& out, std::string& error) {
  const std::string pid = DebugPid();
  SetStatusLabel(GetLangText(running, "s10", "Downloading File..."), GetLangFontName(running),
                 charset, GetLangFontSize(running));
  if (!UserWantsDownload(running, background, buttons, charset)) out.result = SetupResult::Declined;
  // The system's connection flag only says whether some route to the
  // outside exists: a server on the local network, or behind a proxy, may
  // well be reachable without one. So the download is tried all the same,
  // and a missing connection is what the user hears about when it fails.
  std::string connection;
  const bool connected = IsInternetConnected(connection);
  std::string noConnection;
  if (!connected) {
    noConnection =
        GetLangText(running, "s12", "No valid Internet Connection.<p>Can not Download File!");
    if (!connection.empty()) noConnection += "<P><P>" + connection;
    DebugWriteln({pid, " ==== no internet connection reported: ", connection});
  }
  SetDownloadAbort(false);
  // A proxy that wants a sign-in asks the user, unless no one is there.
  SetProxySignIn(background ? TAskSignIn()
                            : ProxySignInBox(ProxyPromptOf(running, buttons, charset)));
  bool arrived = false;
  if (out.result != SetupResult::Declined) {
    const TNetResult got = HTTP_DownloadFile_Incremental(background ? nullptr : StubMainWindow(),
                                                         address, setupFile, &ProgressReporter());
    error = got.message;
    arrived = got.ok();
    if (!arrived) out.result = SetupResult::DownloadFailed;
    // The server could not be reached at all.
    const bool unreachable = got.fail == TNetFail::Unreachable || got.fail == TNetFail::NoLibrary;
    if (unreachable && !connected)
      error = got.cause.empty() ? noConnection : Cat({noConnection, "<P><P>", got.cause});
  } else if (!connected) {
    // The user said no, and could not have had the file anyway.
    error = noConnection;
  }
  SetProxySignIn(nullptr);
  WaitPumping(0, 300);
  MainWinProgress(kProgStart, 10, 0, 1, "");
  WaitPumping(0, 700);
  return arrived;
}

// The setup file is the publisher's (its token) and the one the package
// names (its SHA-256); the error shown otherwise.
std::string SetupFileProblem(const TPackageInfo& running, const std::string& setupFile,
                             const std::string& address) {
  const TPackageInfo setup(setupFile);
  // A page the server sent instead of the file is named as such.
  if (!running.SameDownloadToken(setup))
    return Check404Page(setupFile, "", address, false, "Bad Secret Token!");
  return Sha256Problem(setupFile, running.DownloadSha256());
}

} // namespace

SetupOutcome RunDownloadMode(const std::string& tempFolder, const std::string& source,
                             const std::string& setupFileName) {
  const TPackageInfo& running = RunningFile();
  const std::string pid = DebugPid();
  const std::string buttons = GetLangText(running, "BtnText", kMsgBoxButtons);
  const int charset = GetLangCharset(running);
  // The error shown to the user, and what it makes of the job.
  std::string error;
  SetupOutcome out;
  out.result = SetupResult::Failed;
  bool deleteAfter = false;
  const std::string localPath = SetTrailingBackslash(source, true) + setupFileName;
  const std::string address = DownloadAddress(source, setupFileName);
  const bool background = ParamFlag("/hide") || running.Hide();
  std::string setupFile;

  if (!IsPlainFileName(setupFileName)) {
    // The block must name a plain file: anything else would be looked for
    // or written outside the intended folders.
    error = Cat({"The package names no valid setup file: \"", setupFileName, "\""});
    out.result = SetupResult::BadSetupFile;
  } else if (FileExistsA(localPath)) {
    setupFile = localPath;
    DebugWriteln({pid, " ==== setup file beside the stub: ", setupFile});
  } else {
    setupFile = TempDir(true) + setupFileName;
    deleteAfter =
        DownloadSetupFile(running, address, setupFile, background, buttons, charset, out, error);
  }

  if (error.empty() && out.result != SetupResult::Declined) {
    error = SetupFileProblem(running, setupFile, address);
    if (!error.empty()) out.result = SetupResult::BadSetupFile;
  }
  if (error.empty() && out.result != SetupResult::Declined)
    out = RunSetupDriver(tempFolder, setupFile, "", !background, ArgText());
  if (deleteAfter) DeleteFileForced(setupFile);
  if (!error.empty()) {
    DebugWriteln({pid, " ==== ", error});
    MsgBoxError(TBoxOwner::Heading, error, GetLangText(running, "Error", "Error"), buttons,
                charset);
  }
  return out;
}

SetupOutcome RunDownloadBranch(const std::string& agentCopyName) {
  const TPackageInfo& running = RunningFile();
  if (!agentCopyName.empty()) WriteDownloadAgentCopy(agentCopyName);
  std::string source = running.DownloadSource();
  const std::string name = running.DownloadSetupFile();
  if (!running.AlwaysDownload() && FileExistsA(ProgramDir(true) + name)) source = ProgramDir(false);
  return RunDownloadMode(PrimaryTempFolder(), source, name);
}
