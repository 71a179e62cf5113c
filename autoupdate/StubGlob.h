// The agent's settings: the `.original` file that describes the installed
// product, the INFO file that describes the newest setup on offer, the
// eight override bytes above the INFO file's switches, and the agent's
// activity state.
//
// The conversions, the override bytes and their transient list are
// portable; the file accessors are in the Windows build only.
#pragma once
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
TOverrides UnsetOverrides();
// The switch as the agent sees it: the byte when set, else the file's value.
bool OverrideOr(uint8_t byte, bool fileValue);
// "|255|255|255|255|255|255|255|255|": byte 0 first.
std::string TransientOverrideList(const TOverrides& bytes);
// Item i that is a number replaces byte i (low eight bits); a missing item
// or one that is no number leaves it.
void ApplyTransientOverrideList(TOverrides& bytes, const std::string& list);

// The agent texts ("AutoUpdate" section) with a built-in default: s3, s4,
// s5, s31 ... s35; empty for every other key.
std::string AgentTextDefault(const std::string& key);

// The process-wide agent state.
TOverrides& OverrideBytes();
// Automatic probing (on until a probe turns it off).
bool& AutomaticProbing();
// 0 idle, 1 probing, 2 downloading the UPDATE or INFORM file, 3 running the
// new setup.
int32_t& AgentActivity();

// --- Windows build only --------------------------------------------------

// The folder of the running program, with a trailing backslash; tests put a
// folder of their own in its place (empty: the real one again).
std::string AgentFolder();
void SetAgentFolderForTest(const std::string& folder);
// Agent folder + the package's INFO file name / `.original` file name.
std::string InfoFilePath();
std::string OriginalFilePath();

// `.original` file, section OriginalSetup.
int64_t ProbeSecondsInterval();
int64_t ProbeSecondsLast();
int64_t ReAskSecondsInterval();
int64_t ReAskSecondsLast();
int32_t VersionOriginal();
int32_t OriginalStamp();
std::string OriginalProgramName();
// Writers. A failed write is traced to the agent log with the system's
// reason: the installed product's state is not silently left behind.
void SetProbeSecondsInterval(int64_t value);
void SetReAskSecondsInterval(int64_t value);
void SetProbeSecondsLast(int64_t value); // with its readable copy
void SetReAskSecondsLast(int64_t value); // with its readable copy
void SetVersionOriginal(int32_t value);
void SetOriginalStamp(int32_t value);
// Sections Directories, UnInstall, MsgBox, AutoUpdate.
std::string TargetDir();
std::string SharedDir();
std::string AuxiliaryDir();
std::string StartUpLink();
std::string CheckforNewUpdateLink();
std::string AgentBtnText();
std::string AgentErrorCaption();
std::string AgentConfirmCaption();
std::string AgentAttentionCaption();
int32_t AgentCharSet();
std::string AgentFontName();
int32_t AgentFontSize();
// An agent text by key, with the caller's default.
std::string AgentText(const std::string& key, const std::string& def);
// The same with the built-in default of the key.
std::string AgentText(const std::string& key);

// INFO file, sections NewSetup, General and AutoInform.
std::string DownloadURL_UPDATE();
std::string NameOfUpdateFile();
int64_t SizeOfUpdateFile();
bool RequestConfirmationBeforeDownload();
bool RequestConfirmationBeforeDownloadForce();
bool RequestConfirmationBeforeInstall();
bool RequestConfirmationBeforeInstallForce();
bool BackgroundUpdate();
std::string ShutDownMethod();
bool RestartProcess();
bool InformFinish();
std::string RunningProcess();
std::string NewProgramName();
int32_t VersionNew();
int32_t NewStamp();
std::string ValidVersions();
bool RemoveStartUpShortcut();
bool RemoveCheckForNewUpdateShortcut();
// General AutoInform is exactly 1.
bool InformMode();
std::string DownloadURL_INFORM();
std::string NameOfInformFile();
// The publisher's signatures of the offered files (hex), for an agent whose
// package carries a public key.
std::string SignatureOfUpdateFile();
std::string SignatureOfInformFile();
int64_t SizeOfInformFile();
int32_t AutoInformW();
int32_t AutoInformH();
// Override byte 0: announce each probe (no key in the file: off unless set).
bool AnnounceProbe();

// The agent requests that read and write the settings (codes 4, 5, 7 to 15
// and 20 to 25); 0 for any other code.
int32_t AgentSettingsRequest(uint32_t code, int32_t value);
// The X_ copy takes over the override bytes its starter handed on
// ("/TRANSIENTx=").
void ApplyTransientSwitch();

// The setup driver around the engine: the shortcut paths are noted before
// the engine runs (it may rewrite the `.original` file), and after its
// success the shortcuts go when the INFO file asks for it.
void NoteSetupShortcuts();
void RemoveSetupShortcuts();
