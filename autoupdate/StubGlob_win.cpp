// The settings files on disk, the one writer of the `.original` file and
// the requests a product sends about them.
#include "autoupdate/StubGlob.h"
#include "support/ConstInit.h"

#include "autoupdate/AgentState.h"
#include "package/ProcessContext.h"
#include "package/TGFileInfo.h"
#include "support/AgentLog.h"
#include "support/Files.h"
#include "support/Ini.h"
#include "support/IniText.h"
#include "support/Utils.h"
#include "support/VDebug.h"

#include <windows.h>

namespace {

// When non-empty, this replaces the program folder in AgentFolder. SetAgentFolderForTest keeps it
// ending in a backslash, so file names can be appended directly.
VEL_CONSTINIT std::string g_folderForTest;
// The shortcut paths of the `.original` file, read before the engine ran.
VEL_CONSTINIT std::string g_startUpLink;
VEL_CONSTINIT std::string g_checkLink;

// A missing key reads as an empty string, and 0 is passed to IniInt64 as its fallback. The file is
// read again on every call, so values written since are seen.
int64_t OriginalInt(const char* key) {
  return IniInt64(ReadIniString(OriginalFilePath(), "OriginalSetup", key, ""), 0);
}

// Each stamp is written twice: the seconds under key, and a readable form under readableKey. For
// example, ProbeSecondsLast gets the number and __ProbeSecondsLast the readable text.
void WriteStamp(const char* key, const char* readableKey, int64_t seconds) {
  WriteOriginalValue(key, std::to_string(seconds));
  WriteOriginalValue(readableKey, ReadableStamp(seconds));
}

// The shortcut goes when the INFO file asks for it and the path names a file.
void RemoveShortcut(bool wanted, const std::string& link) {
  // An empty link skips the file check altogether. A failed delete is only noted in the debug
  // output, and nothing is reported back.
  if (!wanted || link.empty() || !FileExistsA(link)) return;
  const bool gone = DeleteFileForced(link);
  DebugWriteln({DebugPid(), " ==== RemoveSetupShortcuts: ", link, (gone ? "" : " not deleted")});
}

} // namespace

std::string AgentFolder() {
  // Every path helper below builds on this folder, so a test folder redirects both the INFO and
  // the .original file.
  return g_folderForTest.empty() ? ProgramDir(true) : g_folderForTest;
}

void SetAgentFolderForTest(const std::string& folder) {
  // An empty folder stays empty, which switches back to the program folder. Any other folder gets
  // a trailing backslash, so "C:\x" plus a file name yields "C:\x\name".
  g_folderForTest = folder.empty() ? folder : SetTrailingBackslash(folder, true);
}

std::string InfoFilePath() {
  return AgentFolder() + RunningFile().InfoFileName();
}

std::string OriginalFilePath() {
  return AgentFolder() + RunningFile().OriginalFileName();
}

TOriginalSettings LoadOriginalSettings() {
  return ParseOriginalSettings(ReadFileToString(OriginalFilePath()));
}

TInfoSettings LoadInfoSettings() {
  return ParseInfoSettings(ReadFileToString(InfoFilePath()));
}

void WriteOriginalValue(const char* key, const std::string& value) {
  const std::string file = OriginalFilePath();
  if (WriteIniString(file, "OriginalSetup", key, value)) return;
  // The error text is taken right after the failed write, before the logging calls can change it.
  const std::string reason = LastErrorText();
  // Failure is not passed on: callers carry on, and the agent log and the debug output keep the
  // key, value, file and reason.
  WriteAgentLog({"Unable to write ", key, "=", value, " to ", file, ": ", reason});
  DebugWriteln({DebugPid(), " ==== Unable to write ", key, " to ", file, ": ", reason});
}

// Read codes open the .original file or the INFO file afresh on each request, and 64-bit values
// are cut to 32 bits by the cast. Write codes always answer 0.
int32_t AgentSettingsRequest(TAgentState& state, uint32_t code, int32_t value) {
  switch (code) {
  case arVersionOriginal:
    return static_cast<int32_t>(OriginalInt("VersionOriginal"));
  case arVersionNew:
    return LoadInfoSettings().versionNew;
  case arActivity:
    return state.Activity;
  case arProbeInterval:
    return static_cast<int32_t>(OriginalInt("ProbeSecondsInterval"));
  case arReAskInterval:
    return static_cast<int32_t>(OriginalInt("ReAskSecondsInterval"));
  case arProbeLast:
    return static_cast<int32_t>(OriginalInt("ProbeSecondsLast"));
  case arReAskLast:
    return static_cast<int32_t>(OriginalInt("ReAskSecondsLast"));
  case arSetProbeInterval:
    WriteOriginalValue("ProbeSecondsInterval", std::to_string(value));
    return 0;
  case arSetReAskInterval:
    WriteOriginalValue("ReAskSecondsInterval", std::to_string(value));
    return 0;
  case arSetProbeLast:
    WriteStamp("ProbeSecondsLast", "__ProbeSecondsLast", value);
    return 0;
  case arSetReAskLast:
    WriteStamp("ReAskSecondsLast", "__ReAskSecondsLast", value);
    return 0;
  default:
    // Codes in the override range index Overrides from arOverrideFirst and keep only the low byte,
    // so 0x1234 stores 0x34. Any other unknown code is ignored and answers 0.
    if (code >= arOverrideFirst && code <= arOverrideLast)
      state.Overrides[code - arOverrideFirst] = static_cast<uint8_t>(value & 0xFF);
    return 0;
  }
}

void ApplyTransientSwitch(TOverrides& bytes) {
  const std::string list = ParamStr("/TRANSIENTx=", "");
  // Without a /TRANSIENTx= switch the bytes stay as they are.
  if (list.empty()) return;
  ApplyTransientOverrideList(bytes, list);
  const std::string now = TransientOverrideList(bytes);
  // Both the list given and the resulting bytes are logged, so the effect of the switch can be
  // checked.
  WriteAgentLog({"TRANSIENTx=", list, " -> ", now});
  DebugWriteln({DebugPid(), " ==== Override bytes ", now});
}

void NoteSetupShortcuts() {
  // This must run before RemoveSetupShortcuts; otherwise both links stay empty and RemoveShortcut
  // does nothing.
  const TOriginalSettings o = LoadOriginalSettings();
  g_startUpLink = o.startUpLink;
  g_checkLink = o.checkLink;
}

void RemoveSetupShortcuts() {
  DebugWriteln({DebugPid(), " ==== RemoveSetupShortcuts"});
  // The removal flags come from the current INFO file, while the links come from the values noted
  // earlier.
  const TInfoSettings info = LoadInfoSettings();
  RemoveShortcut(info.removeStartUpShortcut, g_startUpLink);
  RemoveShortcut(info.removeCheckShortcut, g_checkLink);
}
