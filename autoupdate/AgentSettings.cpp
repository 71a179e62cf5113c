/*
 * Turns the text of the `.original` file, the agent's state file and the INFO file into
 * TOriginalSettings and TInfoSettings values, and holds the small portable rules for override
 * bytes, stamps and agent texts. Reading is driven by tables: each TKey row gives a key, its
 * section, its value type, its default and the offset of the field it fills, and ReadKeys walks a
 * table once, writing each value through that offset. For the `.original` file, rows in the state
 * section may take their value from a separate state source, and the agent texts are then read
 * into fixed slots. SwitchesOf lays the override bytes over the INFO file's switches.
 */
#include "autoupdate/AgentSettings.h"

#include "support/Dates.h"
#include "support/Files.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "support/PipeList.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace {

// A text that converts at all (two different defaults give the same value).
bool IsNumber(const std::string& text, int64_t& value) {
  // A text that does not convert yields each default in turn, so the two reads differ: "12" gives
  // 12 twice and is a number, "x" gives 0 and then 1 and is not.
  value = StrToInt64Def(text, 0);
  return value == StrToInt64Def(text, 1);
}

} // namespace

// def stands in when the text does not convert: an empty RolloutPercent with def 100 gives 100.
int64_t IniInt64(const std::string& text, int64_t def) {
  return StrToInt64Def(text, def);
}

bool IniBool(const std::string& text) {
  // Only the exact text counts: "true", "01" or " 1" are all false.
  return text == "1";
}

int64_t StampOfDateTime(double dt) {
  // Days to seconds, rounded to the nearest second: 1.5 days gives 129600.
  return std::llround(dt * 86400.0);
}

std::string ReadableStamp(int64_t seconds) {
  // A negative stamp becomes day 0, so the text never shows a date before the epoch; -5 seconds
  // reads as day 0.0.
  const double days = std::clamp(static_cast<double>(seconds) / 86400.0, 0.0, 10000000.0);
  return DateTimeToMonText(" ", days, ":");
}

bool OverrideOr(uint8_t byte, bool fileValue) {
  // 255 hands the choice to the file; 1 is on; 0, 2 or any other byte is off whatever the file
  // says.
  return byte == kOverrideUnset ? fileValue : byte == 1;
}

std::string TransientOverrideList(const TOverrides& bytes) {
  // Opens with a pipe and closes each byte with one, so eight bytes give nine pipes, each byte in
  // decimal.
  std::string list = "|";
  for (const uint8_t b : bytes)
    list += std::to_string(b) + "|";
  return list;
}

void ApplyTransientOverrideList(TOverrides& bytes, const std::string& list) {
  // Capped at the array's size so a longer list never writes past byte 7; a shorter list leaves
  // the later bytes as they were.
  const int count = std::min(PipeList::Count(list), kOverrideCount);
  for (int i = 0; i < count; ++i) {
    int64_t value = 0;
    // Only the low eight bits are kept: "256" gives 0 (off) and "511" gives 255 (unset).
    if (IsNumber(PipeList::Item(list, i), value)) bytes[i] = static_cast<uint8_t>(value & 0xFF);
  }
}

namespace {

// "s2" ... "s35" -> 0 ... 33, the agent texts' slots; -1 for any other key.
int AgentTextSlot(std::string_view key) {
  // A leading zero is refused so each slot has one spelling: "s02" is -1, not slot 0.
  if (key.size() < 2 || key.size() > 3 || key[0] != 's' || key[1] == '0') return -1;
  int n = 0;
  for (const char c : key.substr(1)) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  // "s2" is slot 0 and "s36" slot 34; "s37" or "s1" give -1.
  return n >= 2 && n < 2 + kAgentTextCount ? n - 2 : -1;
}

} // namespace

std::string AgentTextDefault(const std::string& key) {
  static const char* const kDefaults[][2] = {
      {"s3", "File Download Aborted!"},
      {"s4", "File not Found!"},
      {"s5", "Unable to Download File!"},
      {"s31", "Downloading INFO File..."},
      {"s32", "Downloading UPDATE File..."},
      {"s33", "Downloading INFORM File..."},
      {"s34", "New Version"},
      {"s35", "Download"},
      {"s36", "<B>PROG_NAME was set back to its previous version.</B><P>The update did not start "
              "properly on this computer. A later version will be offered when there is one."}};
  // A plain linear search; a key without a row, such as "s2", falls through to the empty text.
  for (const auto& row : kDefaults)
    if (key == row[0]) return row[1];
  return "";
}

namespace {

// The keys of a settings file as one table: a single reading loop for every
// value type keeps the stub small, and small rows keep the table so.
// Versions, stamps and window sizes keep the low 32 bits; sizes and times
// are read whole. A boolean is exactly "1".
// sState: the keys of "OriginalSetup" the agent writes (never the version);
// an agent whose folder is not writable keeps them in a file of its own.
enum TSection : uint8_t {
  sOriginal,
  sDirectories,
  sUnInstall,
  sMsgBox,
  sNew,
  sInform,
  sGeneral,
  // sState names the same section as sOriginal; only ReadKeys' check for a state source tells them
  // apart.
  sState
};
// Indexed by TSection, so the order here must follow the enum's.
constexpr const char* kSections[] = {"OriginalSetup", "Directories", "UnInstall", "MsgBox",
                                     "NewSetup",      "AutoInform",  "General",   "OriginalSetup"};
// The defaults of texts; every other text's is empty.
enum TTextDefault : int16_t {
  dEmpty,
  dButtons,
  dError,
  dConfirm,
  dAttention,
  dFont,
  dProxy,
  dUser,
  dPassword,
  dProxyCaption,
  dProxyRefused
};
// Indexed by TTextDefault, so the order here must follow the enum's.
constexpr const char* kTextDefaults[] = {
    "",
    "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|",
    "Error",
    "Confirm",
    "Attention",
    "Tahoma",
    "<B>The proxy server asks for a sign-in.</B><P>Please enter your user name and password for "
    "it.",
    "User name:",
    "Password:",
    "Proxy sign-in",
    "<B>The proxy server refused the sign-in.</B><P>Please enter your user name and password "
    "for it again."};

enum class TValue : uint8_t { Text, Int64, Int32, Flag };
struct TKey {
  const char* key;
  TSection section;
  TValue type;
  // A number's default must fit in 16 bits; a constant that does not would be a narrowing error in
  // the braced tables.
  int16_t def;     // a number's default, or a text's (TTextDefault)
  // Every field must lie within the first 65535 bytes of its struct, for the same reason.
  uint16_t offset; // of the field in the settings value
};
// offsetof is only sure for standard-layout types, and Field relies on those offsets.
static_assert(std::is_standard_layout_v<TOriginalSettings> &&
              std::is_standard_layout_v<TInfoSettings>);

// The row's type must match the field's declared type, or this writes through the wrong type.
template <class T> T& Field(void* settings, const TKey& k) {
  return *reinterpret_cast<T*>(static_cast<char*>(settings) + k.offset);
}

void ReadKeys(const IIniValues& file, const IIniValues* state, void* settings, const TKey* keys,
              size_t count) {
  for (const TKey* end = keys + count; keys != end; ++keys) {
    const TKey& k = *keys;
    const bool text = k.type == TValue::Text;
    const char* section = kSections[k.section];
    // Text rows pass their own default; number and flag rows pass the first entry and get their
    // default from IniInt64 below.
    std::string value = file.Read(section, k.key, kTextDefaults[text ? k.def : 0]);
    // The reader treats a default like a value (it would lose the quotes of
    // an ETag): the state is asked with none, and counts where it has one.
    if (state && k.section == sState) {
      std::string own = state->Read(section, k.key, "");
      // An empty state value leaves the file's value in place; only a non-empty one wins.
      if (!own.empty()) value = std::move(own);
    }
    switch (k.type) {
    case TValue::Text:
      Field<std::string>(settings, k) = std::move(value);
      break;
    case TValue::Int64:
      Field<int64_t>(settings, k) = IniInt64(value, k.def);
      break;
    case TValue::Int32:
      // 4294967297 in the file becomes 1.
      Field<int32_t>(settings, k) = static_cast<int32_t>(IniInt64(value, k.def));
      break;
    case TValue::Flag:
      // The default column is never used for flags: a missing key reads false.
      Field<bool>(settings, k) = IniBool(value);
      break;
    }
  }
}

using O = TOriginalSettings;
constexpr TValue kText = TValue::Text, kInt64 = TValue::Int64, kInt32 = TValue::Int32,
                 kFlag = TValue::Flag;
// Each row is read once, in this order; a key listed twice would be read twice and the later row
// would win for a shared field.
constexpr TKey kOriginalKeys[] = {
    {"ProgramName", sOriginal, kText, dEmpty, offsetof(O, programName)},
    {"TargetDir", sDirectories, kText, dEmpty, offsetof(O, targetDir)},
    {"SharedDir", sDirectories, kText, dEmpty, offsetof(O, sharedDir)},
    {"AuxiliaryDir", sDirectories, kText, dEmpty, offsetof(O, auxiliaryDir)},
    {"StartUpLink", sUnInstall, kText, dEmpty, offsetof(O, startUpLink)},
    {"CheckforNewUpdateLink", sUnInstall, kText, dEmpty, offsetof(O, checkLink)},
    {"ProbeSecondsInterval", sState, kInt64, 0, offsetof(O, probeInterval)},
    {"ProbeSecondsLast", sState, kInt64, 0, offsetof(O, probeLast)},
    {"ReAskSecondsInterval", sState, kInt64, 0, offsetof(O, reAskInterval)},
    {"ReAskSecondsLast", sState, kInt64, 0, offsetof(O, reAskLast)},
    {"VersionOriginal", sOriginal, kInt32, 0, offsetof(O, versionOriginal)},
    {"Stamp", sState, kInt32, 0, offsetof(O, stamp)},
    {"ProbeSpreadSeconds", sOriginal, kInt64, kSpreadByInterval, offsetof(O, spreadSeconds)},
    {"InstallNumber", sState, kInt64, 0, offsetof(O, installNumber)},
    {"ProbeNotBefore", sState, kInt64, 0, offsetof(O, probeNotBefore)},
    {"InfoSerial", sState, kInt64, 0, offsetof(O, infoSerial)},
    {"InfoSerials", sState, kText, dEmpty, offsetof(O, infoSerials)},
    {"InfoLastModified", sState, kText, dEmpty, offsetof(O, infoLastModified)},
    {"InfoETag", sState, kText, dEmpty, offsetof(O, infoETag)},
    {"KeptSetup", sState, kText, dEmpty, offsetof(O, keptSetup)},
    {"KeptSetupVersion", sState, kInt32, 0, offsetof(O, keptSetupVersion)},
    {"KeptSetupSignature", sState, kText, dEmpty, offsetof(O, keptSetupSignature)},
    {"HealthCheckVersion", sState, kInt32, 0, offsetof(O, healthVersion)},
    {"HealthCheckUntil", sState, kInt64, 0, offsetof(O, healthUntil)},
    {"HealthReported", sState, kFlag, 0, offsetof(O, healthReported)},
    {"HealthCheckSetup", sState, kText, dEmpty, offsetof(O, healthSetup)},
    {"HealthCheckSignature", sState, kText, dEmpty, offsetof(O, healthSignature)},
    {"BadVersion", sState, kInt32, 0, offsetof(O, badVersion)},
    {"BtnText", sMsgBox, kText, dButtons, offsetof(O, box.buttons)},
    {"Error", sMsgBox, kText, dError, offsetof(O, box.errorCaption)},
    {"Confirm", sMsgBox, kText, dConfirm, offsetof(O, box.confirmCaption)},
    {"Attention", sMsgBox, kText, dAttention, offsetof(O, box.attentionCaption)},
    {"FontName", sMsgBox, kText, dFont, offsetof(O, box.fontName)},
    {"ProxySignIn", sMsgBox, kText, dProxy, offsetof(O, box.proxySignIn)},
    {"UserName", sMsgBox, kText, dUser, offsetof(O, box.userLabel)},
    {"Password", sMsgBox, kText, dPassword, offsetof(O, box.passwordLabel)},
    {"ProxySignInCaption", sMsgBox, kText, dProxyCaption, offsetof(O, box.proxyCaption)},
    {"ProxySignInRefused", sMsgBox, kText, dProxyRefused, offsetof(O, box.proxyRefused)},
    {"CharSet", sMsgBox, kInt32, 0, offsetof(O, box.charSet)},
    {"FontSize", sMsgBox, kInt32, 8, offsetof(O, box.fontSize)}};

using I = TInfoSettings;
// No state source is given for these rows, so every value comes from the INFO file alone.
constexpr TKey kInfoKeys[] = {
    {"DownloadURL_UPDATE", sNew, kText, dEmpty, offsetof(I, updateUrl)},
    {"NameOfUpdateFile", sNew, kText, dEmpty, offsetof(I, updateName)},
    {"SignatureOfUpdateFile", sNew, kText, dEmpty, offsetof(I, updateSignature)},
    {"ShutDownMethod", sNew, kText, dEmpty, offsetof(I, shutDownMethod)},
    {"RunningProcess", sNew, kText, dEmpty, offsetof(I, runningProcess)},
    {"ProgramName", sNew, kText, dEmpty, offsetof(I, programName)},
    {"ValidVersions", sNew, kText, dEmpty, offsetof(I, validVersions)},
    {"DownloadURL_INFORM", sInform, kText, dEmpty, offsetof(I, informUrl)},
    {"NameOfInformFile", sInform, kText, dEmpty, offsetof(I, informName)},
    {"SignatureOfInformFile", sInform, kText, dEmpty, offsetof(I, informSignature)},
    {"SizeOfUpdateFile", sNew, kInt64, 0, offsetof(I, updateSize)},
    {"SizeOfInformFile", sInform, kInt64, 0, offsetof(I, informSize)},
    {"VersionNew", sNew, kInt32, 0, offsetof(I, versionNew)},
    {"Stamp", sNew, kInt32, 0, offsetof(I, stamp)},
    {"AutoInform", sGeneral, kInt32, 0, offsetof(I, autoInform)},
    {"AutoInformW", sInform, kInt32, 360, offsetof(I, informW)},
    {"AutoInformH", sInform, kInt32, 360, offsetof(I, informH)},
    {"RolloutPercent", sNew, kInt32, 100, offsetof(I, rolloutPercent)},
    {"RolloutStart", sNew, kText, dEmpty, offsetof(I, rolloutStart)},
    {"HealthCheckSeconds", sNew, kInt64, 0, offsetof(I, healthSeconds)},
    {"HealthCheck", sNew, kText, dEmpty, offsetof(I, healthCheck)},
    {"ReportURL", sNew, kText, dEmpty, offsetof(I, reportUrl)},
    {"RemoveStartUpShortcut", sNew, kFlag, 0, offsetof(I, removeStartUpShortcut)},
    {"RemoveCheckForNewUpdateShortcut", sNew, kFlag, 0, offsetof(I, removeCheckShortcut)},
    {"RequestConfirmationBeforeDownload", sNew, kFlag, 0, offsetof(I, switches.confirmDownload)},
    {"RequestConfirmationBeforeDownloadForce", sNew, kFlag, 0,
     offsetof(I, switches.confirmDownloadForce)},
    {"RequestConfirmationBeforeInstall", sNew, kFlag, 0, offsetof(I, switches.confirmInstall)},
    {"RequestConfirmationBeforeInstallForce", sNew, kFlag, 0,
     offsetof(I, switches.confirmInstallForce)},
    {"BackgroundUpdate", sNew, kFlag, 0, offsetof(I, switches.backgroundUpdate)},
    {"RestartProcess", sNew, kFlag, 0, offsetof(I, switches.restartProcess)},
    {"InformFinish", sNew, kFlag, 0, offsetof(I, switches.informFinish)}};

} // namespace

std::string TIniTextValues::Read(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::string value = text_.Read(section, key, def);
  // The long value is traced but still returned whole.
  if (value.size() > 10240)
    DebugWriteln({"ReadIniString SizeError=", std::to_string(value.size())});
  return value;
}

std::string TOriginalSettings::Text(const char* key) const {
  const int slot = AgentTextSlot(key);
  // An unset slot or a key without a slot falls back to the built-in text: "s3" unset gives "File
  // Download Aborted!", "s40" gives the empty default.
  if (slot >= 0 && !texts[slot].empty()) return texts[slot];
  return AgentTextDefault(key);
}

TOriginalSettings ReadOriginalSettings(const IIniValues& file, const IIniValues* state) {
  TOriginalSettings o;
  ReadKeys(file, state, &o, kOriginalKeys, std::size(kOriginalKeys));
  // The texts come from the file only, never from the state source: slot 0 reads "s2" and slot 34
  // reads "s36".
  for (int slot = 0; slot < kAgentTextCount; ++slot) {
    // (appended, not joined with +: g++ 12 warns wrongly about the latter)
    std::string key(1, 's');
    key += std::to_string(slot + 2);
    o.texts[slot] = file.Read("AutoUpdate", key, "");
  }
  return o;
}

TInfoSettings ReadInfoSettings(const IIniValues& file) {
  TInfoSettings i;
  ReadKeys(file, nullptr, &i, kInfoKeys, std::size(kInfoKeys));
  // Only 1 sets the mode; 2 or any other value leaves it off.
  i.informMode = i.autoInform == 1;
  return i;
}

TSwitches SwitchesOf(const TInfoSettings& info, const TOverrides& b) {
  // Starts from the file's switches; announceProbe has no key there, so it is on only when
  // override byte 0 is 1.
  TSwitches s = info.switches;
  s.announceProbe = OverrideOr(b[ovAnnounceProbe], s.announceProbe);
  s.confirmDownload = OverrideOr(b[ovConfirmBeforeDownload], s.confirmDownload);
  s.confirmDownloadForce = OverrideOr(b[ovConfirmBeforeDownloadForce], s.confirmDownloadForce);
  s.confirmInstall = OverrideOr(b[ovConfirmBeforeInstall], s.confirmInstall);
  s.confirmInstallForce = OverrideOr(b[ovConfirmBeforeInstallForce], s.confirmInstallForce);
  s.backgroundUpdate = OverrideOr(b[ovBackgroundUpdate], s.backgroundUpdate);
  s.restartProcess = OverrideOr(b[ovRestartProcess], s.restartProcess);
  s.informFinish = OverrideOr(b[ovInformFinish], s.informFinish);
  return s;
}

TOriginalSettings ParseOriginalSettings(const std::string& bytes, const std::string& stateBytes) {
  const TIniText state(stateBytes);
  const TIniTextValues stateValues(state);
  // TIniTextValues keeps a reference to its TIniText; the temporaries here last until the whole
  // call returns, and the named state pair lives to the end of the function. Empty state bytes
  // hold no keys, so every state row keeps the file's value.
  return ReadOriginalSettings(TIniTextValues(TIniText(bytes)), &stateValues);
}

std::string UserAgentFolderName(const std::string& installFolder) {
  // The trailing backslash is dropped so "C:\A\" and "C:\A" give the same name.
  const std::string path = SetTrailingBackslash(installFolder, false);
  const std::string leaf = ExtractFileName(path);
  // A path without a leaf gives the hash alone, with no leading space.
  return (leaf.empty() ? "" : leaf + " ") + PathHashHex(path);
}

TInfoSettings ParseInfoSettings(const std::string& bytes) {
  // Same reader as the `.original` file, without a state source.
  return ReadInfoSettings(TIniTextValues(TIniText(bytes)));
}
