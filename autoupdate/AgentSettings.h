// The agent's settings: the `.original` file that describes the installed
// product, the INFO file that describes the newest setup on offer, and the
// eight override bytes above the INFO file's switches.
//
// Both files are read whole into values (once per probe, and again after a
// setup ran, since it may rewrite them); the values, the override bytes and
// their transient list are portable. Reading and writing the files is in
// the Windows build only.
#pragma once
#include "autoupdate/AgentProtocol.h"
#include "autoupdate/ProbeSchedule.h"
#include "support/IniText.h"

#include <array>
#include <cstdint>
#include <string>

// --- Portable rules ------------------------------------------------------

// INI texts as values: a signed 64-bit decimal (def when it is none), a
// boolean that is true only for exactly "1".
int64_t IniInt64(const std::string& text, int64_t def);
bool IniBool(const std::string& text);

// Agent time stamps: seconds since 30 December 1899 00:00 local time.
int64_t StampOfDateTime(double dt);
// The readable companion: "06-DEC-2026 06:29:58", the day count clamped to
// 0 ... 10000000.
std::string ReadableStamp(int64_t seconds);

// Override bytes: 255 = not set (the INFO file decides), 1 = on, any other
// value = off.
constexpr int kOverrideCount = 8;
constexpr uint8_t kOverrideUnset = 255;
enum TOverride : int {
  ovAnnounceProbe = 0,
  ovConfirmBeforeDownload = 1,
  ovConfirmBeforeInstall = 2,
  ovBackgroundUpdate = 3,
  ovInformFinish = 4,
  ovRestartProcess = 5,
  ovConfirmBeforeDownloadForce = 6,
  ovConfirmBeforeInstallForce = 7,
};
using TOverrides = std::array<uint8_t, kOverrideCount>;
constexpr TOverrides UnsetOverrides() {
  TOverrides bytes{};
  bytes.fill(kOverrideUnset);
  return bytes;
}
// The switch as the agent sees it: the byte when set, else the file's value.
bool OverrideOr(uint8_t byte, bool fileValue);
// "|255|255|255|255|255|255|255|255|": byte 0 first.
std::string TransientOverrideList(const TOverrides& bytes);
// Item i that is a number replaces byte i (low eight bits); a missing item
// or one that is no number leaves it.
void ApplyTransientOverrideList(TOverrides& bytes, const std::string& list);

// The agent texts ("AutoUpdate" section) with a built-in default: s3, s4,
// s5, s31 ... s36; empty for every other key.
std::string AgentTextDefault(const std::string& key);

// The agent texts s2 ... s36.
constexpr int kAgentTextCount = 35;

// The `.original` file: the installed product, as read at one moment.
struct TBoxStyle {
  std::string buttons;
  std::string errorCaption;
  std::string confirmCaption;
  std::string attentionCaption;
  std::string fontName;
  // The proxy sign-in box of a user's check: its text, its field labels,
  // its caption, and its text once the proxy refused a sign-in.
  std::string proxySignIn, userLabel, passwordLabel, proxyCaption, proxyRefused;
  int32_t charSet = 0;
  int32_t fontSize = 8;
};
struct TOriginalSettings {
  int64_t probeInterval = 0; // 0 probe once, -1 never
  int64_t probeLast = 0;
  int64_t reAskInterval = 0;
  int64_t reAskLast = 0;
  int32_t versionOriginal = 0;
  int32_t stamp = 0;
  // The width of the first probe's random delay (0: no spread; left out:
  // kSpreadByInterval).
  int64_t spreadSeconds = kSpreadByInterval;
  // This install's random number (0: none made yet).
  int64_t installNumber = 0;
  // A busy server asked for no automatic probe before this time.
  int64_t probeNotBefore = 0;
  // The highest serial of a signed INFO file this install took, of any key,
  // and per key id (TSerialFloor).
  int64_t infoSerial = 0;
  std::string infoSerials;
  // The validators of the INFO file kept in the agent folder.
  std::string infoLastModified, infoETag;
  // The setup of the installed version the agent keeps (KeptSetup.h).
  std::string keptSetup, keptSetupSignature;
  int32_t keptSetupVersion = 0;
  // A health check under way: the version checked (0: none), until when,
  // whether the product reported, and the new setup waiting to be kept.
  int32_t healthVersion = 0;
  int64_t healthUntil = 0;
  bool healthReported = false;
  std::string healthSetup, healthSignature;
  // The highest version rolled back here (0: none).
  int32_t badVersion = 0;
  std::string programName;
  std::string targetDir, sharedDir, auxiliaryDir;
  std::string startUpLink, checkLink;
  TBoxStyle box;
  // The agent texts s2 ... s36 as the file sets them (empty: not set).
  std::array<std::string, kAgentTextCount> texts;
  // An agent text, or its built-in default.
  std::string Text(const char* key) const;
};

// Where settings are read from (a parsed text; tests give their own). The
// value, or def for a missing key or empty value.
class IIniValues {
public:
  virtual ~IIniValues() = default;
  virtual std::string Read(const std::string& section, const std::string& key,
                           const std::string& def) const = 0;
};
class TIniTextValues : public IIniValues {
public:
  explicit TIniTextValues(const TIniText& text) : text_(text) {}
  // A value above 10240 characters is traced, as the profile reader's are.
  std::string Read(const std::string& section, const std::string& key,
                   const std::string& def) const override;

private:
  const TIniText& text_;
};

// state: where the agent keeps what it writes when that is not the file
// itself (its keys there win over the file's; nullptr: the file's alone).
TOriginalSettings ReadOriginalSettings(const IIniValues& file, const IIniValues* state = nullptr);
// The same from the file's bytes, read by the portable reader, and the
// bytes of the agent's own state file (empty: none).
TOriginalSettings ParseOriginalSettings(const std::string& bytes,
                                        const std::string& stateBytes = "");

// The name of an agent's own folder under the user's local application
// data, for an install folder it cannot write: the folder's name and a hash
// of its whole path, so two installs never share one.
std::string UserAgentFolderName(const std::string& installFolder);

// The switches the agent acts on: the override byte where set, else the
// INFO file's value (announcing a probe has no key: off unless set).
struct TSwitches {
  bool announceProbe = false;
  bool confirmDownload = false;
  bool confirmDownloadForce = false;
  bool confirmInstall = false;
  bool confirmInstallForce = false;
  bool backgroundUpdate = false;
  bool restartProcess = false;
  bool informFinish = false;
};
// The INFO file: the newest setup on offer.
struct TInfoSettings {
  std::string updateUrl;  // base of the UPDATE and INFORM files
  std::string updateName; // NameOfUpdateFile
  int64_t updateSize = 0;
  std::string updateSignature;
  std::string shutDownMethod;
  std::string runningProcess; // the product's program, macros allowed
  std::string programName;
  int32_t versionNew = 0;
  int32_t stamp = 0;
  std::string validVersions;
  bool removeStartUpShortcut = false;
  bool removeCheckShortcut = false;
  int32_t autoInform = 0;
  bool informMode = false; // General AutoInform is exactly 1
  std::string informUrl;   // the inform dialog's button
  std::string informName;
  int64_t informSize = 0;
  std::string informSignature;
  int32_t informW = 360;
  int32_t informH = 360;
  // The share of installs the release reaches now, and from when.
  int32_t rolloutPercent = 100;
  std::string rolloutStart;
  // The health check after an update (0: none); "Running": the product's
  // process still running counts; where a rollback is reported.
  int64_t healthSeconds = 0;
  std::string healthCheck;
  std::string reportUrl;
  // The switches as the file has them (no key announces a probe);
  // SwitchesOf adds the override bytes.
  TSwitches switches;
};
TInfoSettings ReadInfoSettings(const IIniValues& file);
TInfoSettings ParseInfoSettings(const std::string& bytes);

TSwitches SwitchesOf(const TInfoSettings& info, const TOverrides& bytes);

// --- Windows build only --------------------------------------------------

// Where the agent writes (its X_ copy, log, downloads, the INFO file and its
// state) and the install folder with the publisher's `.original` file, each
// with a trailing backslash: both are the running program's folder until
// set (empty: that again). Tests give one folder for both.
std::string AgentFolder();
std::string InstallFolder();
void UseAgentFolders(const std::string& install, const std::string& agent);
void SetAgentFolderForTest(const std::string& folder);
// The agent writes into a folder of its own, not the install folder.
bool AgentFolderIsOwn();
// The install folder when a file can be made there, else the user's own
// folder for it under the local application data (made when missing).
std::string FolderForAgent(const std::string& install);
// Agent folder + the package's INFO file name; install folder + the
// `.original` file name; agent folder + the same name, where the agent's
// writes go (the `.original` file itself unless the agent has its own folder).
std::string InfoFilePath();
std::string OriginalFilePath();
std::string StateFilePath();

// Both files as they are now on disk (a missing file reads as defaults; an
// agent with its own folder reads its state over the `.original` file's),
// each read once and parsed by the portable reader: a tick costs one file
// read, not one profile call per key.
TOriginalSettings LoadOriginalSettings();
// False when the files surely are as LoadOriginalSettings last read them.
bool OriginalSettingsMayHaveChanged();
TInfoSettings LoadInfoSettings();
// The one writer of the agent's state (section OriginalSetup of the state
// file; an agent with its own folder never writes the version there, it is
// the machine's). A failed write is traced to the agent log with the system's
// reason: the installed product's state is not silently left behind.
void WriteOriginalValue(const char* key, const std::string& value);

struct TAgentState;
// The agent requests that read and write the settings (arVersionOriginal to
// arSetReAskLast and the override bytes); 0 for any other code.
int32_t AgentSettingsRequest(TAgentState& state, TAgentRequest code, int32_t value);
// Takes over the override bytes a starter handed on ("/TRANSIENTx=").
void ApplyTransientSwitch(TOverrides& bytes);

// The setup driver around the engine: the shortcut paths are noted before
// the engine runs (it may rewrite the `.original` file), and after its
// success the shortcuts go when the INFO file asks for it.
void NoteSetupShortcuts();
void RemoveSetupShortcuts();
