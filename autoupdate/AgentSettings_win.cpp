// The settings files on disk, the one writer of the `.original` file and
// the requests a product sends about them.
#include "autoupdate/AgentSettings.h"
#include "support/ConstInit.h"

#include "autoupdate/AgentState.h"
#include "folders/ShellDir.h"
#include "package/ProcessContext.h"
#include "package/PackageInfo.h"
#include "support/AgentLog.h"
#include "support/Files.h"
#include "support/Ini.h"
#include "support/IniText.h"
#include "support/Utils.h"
#include "support/VDebug.h"

#include <windows.h>

#include <cstddef>
#include <string_view>

namespace {

// Where the agent writes (its X_ copy, log, downloads and state), and the
// install folder with the publisher's `.original` file; empty: the
// program's folder.
VEL_CONSTINIT std::string g_agentFolder;
VEL_CONSTINIT std::string g_installFolder;
// The shortcut paths of the `.original` file, read before the engine ran.
VEL_CONSTINIT std::string g_startUpLink;
VEL_CONSTINIT std::string g_checkLink;

void WriteStamp(const char* key, const char* readableKey, int64_t seconds) {
  WriteOriginalValue(key, std::to_string(seconds));
  WriteOriginalValue(readableKey, ReadableStamp(seconds));
}

// The shortcut goes when the INFO file asks for it and the path names a file.
void RemoveShortcut(bool wanted, const std::string& link) {
  if (!wanted || link.empty() || !FileExistsA(link)) return;
  const bool gone = DeleteFileForced(link);
  DebugWriteln({DebugPid(), " ==== RemoveSetupShortcuts: ", link, (gone ? "" : " not deleted")});
}

} // namespace

std::string AgentFolder() {
  return g_agentFolder.empty() ? ProgramDir(true) : g_agentFolder;
}

std::string InstallFolder() {
  return g_installFolder.empty() ? ProgramDir(true) : g_installFolder;
}

void UseAgentFolders(const std::string& install, const std::string& agent) {
  g_installFolder = install.empty() ? install : SetTrailingBackslash(install, true);
  g_agentFolder = agent.empty() ? agent : SetTrailingBackslash(agent, true);
}

void SetAgentFolderForTest(const std::string& folder) {
  UseAgentFolders(folder, folder);
}

bool AgentFolderIsOwn() {
  return AgentFolder() != InstallFolder();
}

std::string FolderForAgent(const std::string& install) {
  // A file made and deleted again: an access-control list says more than
  // the path or the folder's attributes.
  // (Shared and deleted on close: agents starting at once all see it. Not
  // GetTempFileName: Wine's returns a number even when it made no file.)
  const HANDLE probe = CreateFileA((install + "~velkor.tmp").c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return install;
  }
  // From the shell, not the environment: the user's own folder.
  std::string folder = GetShellDir(ShellFolder::UserLocalAppData, true) + "Velkor";
  CreateDirectoryA(folder.c_str(), nullptr);
  folder = Cat({folder, "\\", UserAgentFolderName(install), "\\"});
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

std::string InfoFilePath() {
  return AgentFolder() + RunningFile().InfoFileName();
}

std::string OriginalFilePath() {
  return InstallFolder() + RunningFile().OriginalFileName();
}

std::string StateFilePath() {
  return AgentFolder() + RunningFile().OriginalFileName();
}

namespace {

// The settings files' write times and sizes when they were last read, and
// when that was.
VEL_CONSTINIT std::string g_originalLook;
DWORD g_originalReadAt = 0;

std::string OriginalLook() {
  std::string look;
  for (const std::string& path : {OriginalFilePath(), StateFilePath()}) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) d = {};
    // The write time and the size, which follows it.
    look.append(reinterpret_cast<const char*>(&d.ftLastWriteTime), 16);
  }
  return look;
}
static_assert(offsetof(WIN32_FILE_ATTRIBUTE_DATA, nFileSizeLow) ==
              offsetof(WIN32_FILE_ATTRIBUTE_DATA, ftLastWriteTime) + 12);

} // namespace

TOriginalSettings LoadOriginalSettings() {
  // Looked at before the read: a change during it shows next time.
  g_originalLook = OriginalLook();
  g_originalReadAt = GetTickCount();
  return ParseOriginalSettings(ReadFileToString(OriginalFilePath()),
                               AgentFolderIsOwn() ? ReadFileToString(StateFilePath()) : "");
}

// Read again at least once a minute: a time kept to two seconds, as FAT
// keeps it, could hide a change of the same size.
bool OriginalSettingsMayHaveChanged() {
  return GetTickCount() - g_originalReadAt > 60000 || OriginalLook() != g_originalLook;
}

TInfoSettings LoadInfoSettings() {
  return ParseInfoSettings(ReadFileToString(InfoFilePath()));
}

void WriteOriginalValue(const char* key, const std::string& value) {
  g_originalLook.clear();
  const std::string file = StateFilePath();
  // The installed version is the machine's: its setup writes it.
  if (AgentFolderIsOwn() && std::string_view(key) == "VersionOriginal") return;
  if (WriteIniString(file, "OriginalSetup", key, value)) return;
  const std::string reason = LastErrorText();
  WriteAgentLog({"Unable to write ", key, "=", value, " to ", file, ": ", reason});
  DebugWriteln({DebugPid(), " ==== Unable to write ", key, " to ", file, ": ", reason});
}

int32_t AgentSettingsRequest(TAgentState& state, TAgentRequest code, int32_t value) {
  switch (code) {
  case arVersionOriginal:
    return LoadOriginalSettings().versionOriginal;
  case arVersionNew:
    return LoadInfoSettings().versionNew;
  case arActivity:
    return state.Activity;
  case arProbeInterval:
    return static_cast<int32_t>(LoadOriginalSettings().probeInterval);
  case arReAskInterval:
    return static_cast<int32_t>(LoadOriginalSettings().reAskInterval);
  case arProbeLast:
    return static_cast<int32_t>(LoadOriginalSettings().probeLast);
  case arReAskLast:
    return static_cast<int32_t>(LoadOriginalSettings().reAskLast);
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
  case arStartedFine:
    // Kept in the state, not the window: the agent that hears it may be
    // the one about to hand over to its successor.
    WriteOriginalValue("HealthReported", "1");
    return 0;
  default:
    if (code >= arOverrideFirst && code <= arOverrideLast)
      state.Overrides[code - arOverrideFirst] = static_cast<uint8_t>(value & 0xFF);
    return 0;
  }
}

void ApplyTransientSwitch(TOverrides& bytes) {
  const std::string list = ParamStr("/TRANSIENTx=", "");
  if (list.empty()) return;
  ApplyTransientOverrideList(bytes, list);
  const std::string now = TransientOverrideList(bytes);
  WriteAgentLog({"TRANSIENTx=", list, " -> ", now});
  DebugWriteln({DebugPid(), " ==== Override bytes ", now});
}

void NoteSetupShortcuts() {
  const TOriginalSettings o = LoadOriginalSettings();
  g_startUpLink = o.startUpLink;
  g_checkLink = o.checkLink;
}

void RemoveSetupShortcuts() {
  DebugWriteln({DebugPid(), " ==== RemoveSetupShortcuts"});
  const TInfoSettings info = LoadInfoSettings();
  RemoveShortcut(info.removeStartUpShortcut, g_startUpLink);
  RemoveShortcut(info.removeCheckShortcut, g_checkLink);
}
