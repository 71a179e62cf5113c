// The settings files. Every accessor opens its file afresh: the setup that
// an update runs, or the product itself, may change either file at any time.
#include "autoupdate/StubGlob.h"

#include "package/ProcessContext.h"
#include "package/TGFileInfo.h"
#include "support/AgentLog.h"
#include "support/Dates.h"
#include "support/Files.h"
#include "support/Ini.h"
#include "support/Utils.h"
#include "support/VDebug.h"

#include <windows.h>

namespace {

std::string g_folderForTest;
// The shortcut paths of the `.original` file, read before the engine ran.
std::string g_startUpLink;
std::string g_checkLink;

constexpr const char* kOriginalSetup = "OriginalSetup";
constexpr const char* kNewSetup = "NewSetup";
constexpr const char* kAutoInform = "AutoInform";
constexpr const char* kButtons = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";

std::string ReadO(const char* section, const char* key, const std::string& def) {
  return ReadIniString(OriginalFilePath(), section, key, def);
}
std::string ReadI(const char* section, const char* key, const std::string& def) {
  return ReadIniString(InfoFilePath(), section, key, def);
}
int64_t ReadO64(const char* section, const char* key, int64_t def) {
  return IniInt64(ReadO(section, key, ""), def);
}
// Versions, stamps and window sizes keep the low 32 bits.
int32_t ReadO32(const char* section, const char* key, int32_t def) {
  return static_cast<int32_t>(ReadO64(section, key, def));
}
int64_t ReadI64(const char* section, const char* key, int64_t def) {
  return IniInt64(ReadI(section, key, ""), def);
}
int32_t ReadI32(const char* section, const char* key, int32_t def) {
  return static_cast<int32_t>(ReadI64(section, key, def));
}
bool ReadIBool(const char* section, const char* key) {
  return IniBool(ReadI(section, key, "0"));
}
bool Overridden(TOverride which, const char* key) {
  return OverrideOr(OverrideBytes()[which], ReadIBool(kNewSetup, key));
}

void WriteO(const char* key, const std::string& value) {
  const std::string file = OriginalFilePath();
  if (WriteIniString(file, kOriginalSetup, key, value)) return;
  const std::string reason = LastErrorText();
  WriteAgentLog({"Unable to write ", key, "=", value, " to ", file, ": ", reason});
  DebugWriteln({DebugPid(), " ==== Unable to write ", key, " to ", file, ": ", reason});
}

void WriteStamp(const char* key, const char* readableKey, int64_t seconds) {
  WriteO(key, std::to_string(seconds));
  WriteO(readableKey, ReadableStamp(seconds));
}

// The shortcut goes when the INFO file asks for it and the path names a file.
void RemoveShortcut(bool wanted, const std::string& link) {
  if (!wanted || link.empty() || !FileExistsA(link)) return;
  const bool gone = DeleteFileForced(link);
  DebugWriteln({DebugPid(), " ==== RemoveSetupShortcuts: ", link, (gone ? "" : " not deleted")});
}

} // namespace

std::string AgentFolder() {
  return g_folderForTest.empty() ? ProgramDir(true) : g_folderForTest;
}

void SetAgentFolderForTest(const std::string& folder) {
  g_folderForTest = folder.empty() ? folder : SetTrailingBackslash(folder, true);
}

std::string InfoFilePath() {
  return AgentFolder() + RunningFile().InfoFileName();
}

std::string OriginalFilePath() {
  return AgentFolder() + RunningFile().OriginalFileName();
}

int64_t ProbeSecondsInterval() {
  return ReadO64(kOriginalSetup, "ProbeSecondsInterval", 0);
}
int64_t ProbeSecondsLast() {
  return ReadO64(kOriginalSetup, "ProbeSecondsLast", 0);
}
int64_t ReAskSecondsInterval() {
  return ReadO64(kOriginalSetup, "ReAskSecondsInterval", 0);
}
int64_t ReAskSecondsLast() {
  return ReadO64(kOriginalSetup, "ReAskSecondsLast", 0);
}
int32_t VersionOriginal() {
  return ReadO32(kOriginalSetup, "VersionOriginal", 0);
}
int32_t OriginalStamp() {
  return ReadO32(kOriginalSetup, "Stamp", 0);
}
std::string OriginalProgramName() {
  return ReadO(kOriginalSetup, "ProgramName", "");
}

void SetProbeSecondsInterval(int64_t value) {
  WriteO("ProbeSecondsInterval", std::to_string(value));
}
void SetReAskSecondsInterval(int64_t value) {
  WriteO("ReAskSecondsInterval", std::to_string(value));
}
void SetProbeSecondsLast(int64_t value) {
  WriteStamp("ProbeSecondsLast", "__ProbeSecondsLast", value);
}
void SetReAskSecondsLast(int64_t value) {
  WriteStamp("ReAskSecondsLast", "__ReAskSecondsLast", value);
}
void SetVersionOriginal(int32_t value) {
  WriteO("VersionOriginal", std::to_string(value));
}
void SetOriginalStamp(int32_t value) {
  WriteO("Stamp", std::to_string(value));
}

std::string TargetDir() {
  return ReadO("Directories", "TargetDir", "");
}
std::string SharedDir() {
  return ReadO("Directories", "SharedDir", "");
}
std::string AuxiliaryDir() {
  return ReadO("Directories", "AuxiliaryDir", "");
}
std::string StartUpLink() {
  return ReadO("UnInstall", "StartUpLink", "");
}
std::string CheckforNewUpdateLink() {
  return ReadO("UnInstall", "CheckforNewUpdateLink", "");
}
std::string AgentBtnText() {
  return ReadO("MsgBox", "BtnText", kButtons);
}
std::string AgentErrorCaption() {
  return ReadO("MsgBox", "Error", "Error");
}
std::string AgentConfirmCaption() {
  return ReadO("MsgBox", "Confirm", "Confirm");
}
std::string AgentAttentionCaption() {
  return ReadO("MsgBox", "Attention", "Attention");
}
int32_t AgentCharSet() {
  return ReadO32("MsgBox", "CharSet", 0);
}
std::string AgentFontName() {
  return ReadO("MsgBox", "FontName", "Tahoma");
}
int32_t AgentFontSize() {
  return ReadO32("MsgBox", "FontSize", 8);
}
std::string AgentText(const std::string& key, const std::string& def) {
  return ReadIniString(OriginalFilePath(), "AutoUpdate", key, def);
}
std::string AgentText(const std::string& key) {
  return AgentText(key, AgentTextDefault(key));
}

std::string DownloadURL_UPDATE() {
  return ReadI(kNewSetup, "DownloadURL_UPDATE", "");
}
std::string NameOfUpdateFile() {
  return ReadI(kNewSetup, "NameOfUpdateFile", "");
}
// Sizes are read whole: a setup may be larger than 2 GiB.
int64_t SizeOfUpdateFile() {
  return ReadI64(kNewSetup, "SizeOfUpdateFile", 0);
}
bool RequestConfirmationBeforeDownload() {
  return Overridden(ovConfirmBeforeDownload, "RequestConfirmationBeforeDownload");
}
bool RequestConfirmationBeforeDownloadForce() {
  return Overridden(ovConfirmBeforeDownloadForce, "RequestConfirmationBeforeDownloadForce");
}
bool RequestConfirmationBeforeInstall() {
  return Overridden(ovConfirmBeforeInstall, "RequestConfirmationBeforeInstall");
}
bool RequestConfirmationBeforeInstallForce() {
  return Overridden(ovConfirmBeforeInstallForce, "RequestConfirmationBeforeInstallForce");
}
bool BackgroundUpdate() {
  return Overridden(ovBackgroundUpdate, "BackgroundUpdate");
}
std::string ShutDownMethod() {
  return ReadI(kNewSetup, "ShutDownMethod", "");
}
bool RestartProcess() {
  return Overridden(ovRestartProcess, "RestartProcess");
}
bool InformFinish() {
  return Overridden(ovInformFinish, "InformFinish");
}
std::string RunningProcess() {
  return ReadI(kNewSetup, "RunningProcess", "");
}
std::string NewProgramName() {
  return ReadI(kNewSetup, "ProgramName", "");
}
int32_t VersionNew() {
  return ReadI32(kNewSetup, "VersionNew", 0);
}
int32_t NewStamp() {
  return ReadI32(kNewSetup, "Stamp", 0);
}
std::string ValidVersions() {
  return ReadI(kNewSetup, "ValidVersions", "");
}
bool RemoveStartUpShortcut() {
  return ReadIBool(kNewSetup, "RemoveStartUpShortcut");
}
bool RemoveCheckForNewUpdateShortcut() {
  return ReadIBool(kNewSetup, "RemoveCheckForNewUpdateShortcut");
}
bool InformMode() {
  return ReadI32("General", "AutoInform", 0) == 1;
}
std::string DownloadURL_INFORM() {
  return ReadI(kAutoInform, "DownloadURL_INFORM", "");
}
std::string SignatureOfUpdateFile() {
  return ReadI(kNewSetup, "SignatureOfUpdateFile", "");
}
std::string SignatureOfInformFile() {
  return ReadI(kAutoInform, "SignatureOfInformFile", "");
}
std::string NameOfInformFile() {
  return ReadI(kAutoInform, "NameOfInformFile", "");
}
int64_t SizeOfInformFile() {
  return ReadI64(kAutoInform, "SizeOfInformFile", 0);
}
int32_t AutoInformW() {
  return ReadI32(kAutoInform, "AutoInformW", 360);
}
int32_t AutoInformH() {
  return ReadI32(kAutoInform, "AutoInformH", 360);
}
bool AnnounceProbe() {
  return OverrideOr(OverrideBytes()[ovAnnounceProbe], false);
}

int32_t AgentSettingsRequest(uint32_t code, int32_t value) {
  switch (code) {
  case 4:
    return VersionOriginal();
  case 5:
    return VersionNew();
  case 7:
    return AgentActivity();
  case 8:
    return static_cast<int32_t>(ProbeSecondsInterval());
  case 9:
    return static_cast<int32_t>(ReAskSecondsInterval());
  case 10:
    return static_cast<int32_t>(ProbeSecondsLast());
  case 11:
    return static_cast<int32_t>(ReAskSecondsLast());
  case 12:
    SetProbeSecondsInterval(value);
    return 0;
  case 13:
    SetReAskSecondsInterval(value);
    return 0;
  case 14:
    SetProbeSecondsLast(value);
    return 0;
  case 15:
    SetReAskSecondsLast(value);
    return 0;
  case 20:
  case 21:
  case 22:
  case 23:
  case 24:
  case 25:
    OverrideBytes()[code - 20] = static_cast<uint8_t>(value & 0xFF);
    return 0;
  default:
    return 0;
  }
}

void ApplyTransientSwitch() {
  const std::string list = ParamStr("/TRANSIENTx=", "");
  if (list.empty()) return;
  ApplyTransientOverrideList(OverrideBytes(), list);
  const std::string now = TransientOverrideList(OverrideBytes());
  WriteAgentLog({"TRANSIENTx=", list, " -> ", now});
  DebugWriteln({DebugPid(), " ==== Override bytes ", now});
}

void NoteSetupShortcuts() {
  g_startUpLink = StartUpLink();
  g_checkLink = CheckforNewUpdateLink();
}

void RemoveSetupShortcuts() {
  DebugWriteln({DebugPid(), " ==== RemoveSetupShortcuts"});
  RemoveShortcut(RemoveStartUpShortcut(), g_startUpLink);
  RemoveShortcut(RemoveCheckForNewUpdateShortcut(), g_checkLink);
}
