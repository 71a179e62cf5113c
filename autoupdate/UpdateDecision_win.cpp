/*
 * Feeds the pure decision tests with values read from the settings and the agent's state, and
 * measures the offered file. The size is looked up on disk first, and over HTTP otherwise.
 * GetOkToPerformAU logs the code and its reason, and returns true only when every test, the size
 * included, passed.
 */
#include "autoupdate/UpdateDecision.h"

#include "autoupdate/AgentState.h"
#include "autoupdate/StubGlob.h"
#include "net/InetHTTP.h"
#include "support/AgentLog.h"
#include "support/Dates.h"
#include "support/Files.h"
#include "support/VDebug.h"

bool UpdateSizeTest(const std::string& base, const std::string& updateName,
                    const std::string& informName) {
  const TAgentState& state = AgentState();
  const TSizeQuery q = SizeQueryOf(InformMode(), updateName, SizeOfUpdateFile(), informName,
                                   SizeOfInformFile(), base, state.TestMode, state.TestFolder);
  // A backslash join fits a local or network folder. The HTTP lookup below joins the same parts
  // with a slash instead.
  const std::string path = q.base + "\\" + q.fileName;
  // The size stays -1 when the file is neither on disk nor asked for over the network. In test
  // mode the network is never asked.
  int64_t actual = -1;
  std::string connection;
  if (FileExistsA(path))
    actual = FileSizeByName(path);
  else if (!state.TestMode && IsInternetConnected(connection))
    actual = HTTP_GetFileSize(q.base + "/" + q.fileName);
  // On failure the announced size, the size found and the local path are logged, so a mismatch can
  // be traced.
  if (SizePasses(q.expected, actual)) return true;
  WriteAgentLog({"  InfoSize=", std::to_string(q.expected)});
  WriteAgentLog({"  HttpSize=", std::to_string(actual)});
  WriteAgentLog({"  URL=", path});
  return false;
}

bool GetOkToPerformAU(bool infoDownloaded, int& code, std::string& reason) {
  TDecisionInput in;
  in.infoDownloaded = infoDownloaded;
  in.versionOriginal = VersionOriginal();
  in.versionNew = VersionNew();
  in.originalStamp = OriginalStamp();
  in.newStamp = NewStamp();
  in.now = StampOfDateTime(Now());
  in.reAskLast = ReAskSecondsLast();
  in.reAskInterval = ReAskSecondsInterval();
  // Only a value of exactly 1 counts as a user's request.
  in.userAsked = AgentState().InteractiveCheck == 1;
  in.validVersions = ValidVersions();
  code = DecisionCodeBeforeSize(in);
  // The size is looked at only when the earlier tests left code 5. A size that passes turns it
  // into 6, the only value for which true is returned.
  if (code == 5 && UpdateSizeTest(DownloadURL_UPDATE(), NameOfUpdateFile(), NameOfInformFile()))
    code = 6;
  reason = DecisionReason(code);
  DebugWriteln({DebugPid(), " GetOkToPerformAU=", std::to_string(code)});
  WriteAgentLog({"GetOkToPerformAU = ", std::to_string(code), " - ", reason});
  return code == 6;
}
