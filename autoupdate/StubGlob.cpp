/*
 * Turns the text of INI values into the agent's numbers, flags and time stamps, and reads the
 * `.original` and INFO files into TOriginalSettings and TInfoSettings through one key table per
 * file. ReadKeys walks a table and writes each value at the byte offset its TKey names, so adding
 * a setting means adding a field and a table row of the matching type. The agent texts are kept by
 * slot and fall back to built-in defaults. The override bytes, set from the transient list, sit on
 * top of the INFO file's switches in SwitchesOf.
 */
#include "autoupdate/StubGlob.h"

#include "support/Dates.h"
#include "support/Utils.h"
#include "support/VSub.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace {

// A text that converts at all (two different defaults give the same value).
bool IsNumber(const std::string& text, int64_t& value) {
  // Example: "42" gives 42 with either default, so it is a number; "x" gives 0 and then 1, so it
  // is not; "0" gives 0 both times, so zero counts as a number.
  value = StrToInt64Def(text, 0);
  return value == StrToInt64Def(text, 1);
}

} // namespace

// Any text that does not convert yields def, so a missing key and a bad value read alike.
int64_t IniInt64(const std::string& text, int64_t def) {
  return StrToInt64Def(text, def);
}

// Only the exact text "1" is true; "true", " 1" and "01" are all false.
bool IniBool(const std::string& text) {
  return text == "1";
}

// Days are scaled to seconds and rounded to the nearest second, e.g. 1.5 days gives 129600.
int64_t StampOfDateTime(double dt) {
  return std::llround(dt * 86400.0);
}

std::string ReadableStamp(int64_t seconds) {
  // Negative stamps show as day 0 rather than as a date before the epoch, and huge stamps are held
  // to ten million days.
  const double days = std::clamp(static_cast<double>(seconds) / 86400.0, 0.0, 10000000.0);
  return DateTimeToMonText(" ", days, ":");
}

TOverrides UnsetOverrides() {
  TOverrides bytes;
  // Every byte starts as 255, so each switch follows the INFO file until the transient list sets
  // it.
  bytes.fill(kOverrideUnset);
  return bytes;
}

bool OverrideOr(uint8_t byte, bool fileValue) {
  // Example: 255 gives the file's value, 1 gives true, and 0 or 7 gives false.
  return byte == kOverrideUnset ? fileValue : byte == 1;
}

std::string TransientOverrideList(const TOverrides& bytes) {
  // The list starts and ends with "|", with each byte in decimal, e.g. bytes {1, 255, ...} give
  // "|1|255|...|".
  std::string list = "|";
  for (const uint8_t b : bytes)
    list += std::to_string(b) + "|";
  return list;
}

void ApplyTransientOverrideList(TOverrides& bytes, const std::string& list) {
  // Items past kOverrideCount are ignored; a shorter list changes only the leading bytes.
  const int count = std::min(SUB::Count(list), kOverrideCount);
  for (int i = 0; i < count; ++i) {
    int64_t value = 0;
    // Only the low eight bits are kept: "256" turns the switch off (0) and "511" unsets it again
    // (255).
    if (IsNumber(SUB::Item(list, i), value)) bytes[i] = static_cast<uint8_t>(value & 0xFF);
  }
}

namespace {

// "s2" ... "s35" -> 0 ... 33, the agent texts' slots; -1 for any other key.
int AgentTextSlot(std::string_view key) {
  // Keys of two or three characters only, 's' and then digits with no leading zero, so "s05" and
  // "s1" are refused and "s10" gives slot 8.
  if (key.size() < 2 || key.size() > 3 || key[0] != 's' || key[1] == '0') return -1;
  int n = 0;
  for (const char c : key.substr(1)) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  // The slot is the number minus 2, so "s2" is slot 0; numbers beyond the last slot give -1.
  return n >= 2 && n < 2 + kAgentTextCount ? n - 2 : -1;
}

} // namespace

std::string AgentTextDefault(const std::string& key) {
  // A linear search over eight rows, enough for a table this small; any key not listed gets "".
  static const char* const kDefaults[][2] = {{"s3", "File Download Aborted!"},
                                             {"s4", "File not Found!"},
                                             {"s5", "Unable to Download File!"},
                                             {"s31", "Downloading INFO File..."},
                                             {"s32", "Downloading UPDATE File..."},
                                             {"s33", "Downloading INFORM File..."},
                                             {"s34", "New Version"},
                                             {"s35", "Download"}};
  for (const auto& row : kDefaults)
    if (key == row[0]) return row[1];
  return "";
}

namespace {

constexpr const char* kOriginalSetup = "OriginalSetup";
constexpr const char* kNewSetup = "NewSetup";
constexpr const char* kAutoInform = "AutoInform";

// The keys of a settings file as one table: a single reading loop for every
// value type keeps the stub small. Versions, stamps and window sizes keep
// the low 32 bits; sizes and times are read whole. A boolean is exactly "1".
enum class TValue : uint8_t { Text, Int64, Int32, Flag };
struct TKey {
  // Section and key name as they appear in the INI file.
  const char* section;
  const char* key;
  const char* def; // of a text
  TValue type;
  int16_t number;  // default of a number
  uint16_t offset; // of the field in the settings value
};
static_assert(std::is_standard_layout_v<TOriginalSettings> &&
              std::is_standard_layout_v<TInfoSettings>);

// Reads the field at the key's offset; T must be the field's real type, and the standard-layout
// check above is what lets offsetof give valid offsets for these structs.
template <class T> T& Field(void* settings, const TKey& k) {
  return *reinterpret_cast<T*>(static_cast<char*>(settings) + k.offset);
}

void ReadKeys(const IIniValues& file, void* settings, const TKey* keys, size_t count) {
  for (const TKey* end = keys + count; keys != end; ++keys) {
    const TKey& k = *keys;
    // Every value is first read as text with the key's text default; numbers then fall back to
    // `number` when that text does not convert.
    std::string text = file.Read(k.section, k.key, k.def);
    switch (k.type) {
    case TValue::Text:
      Field<std::string>(settings, k) = std::move(text);
      break;
    case TValue::Int64:
      Field<int64_t>(settings, k) = IniInt64(text, k.number);
      break;
    case TValue::Int32:
      // Only the low 32 bits survive the cast, e.g. 4294967297 becomes 1.
      Field<int32_t>(settings, k) = static_cast<int32_t>(IniInt64(text, k.number));
      break;
    case TValue::Flag:
      // Flags have "" as their text default, so a missing key reads as false.
      Field<bool>(settings, k) = IniBool(text);
      break;
    }
  }
}

using O = TOriginalSettings;
constexpr TValue kText = TValue::Text, kInt64 = TValue::Int64, kInt32 = TValue::Int32,
                 kFlag = TValue::Flag;
// The `.original` file's keys; only the MsgBox captions, button texts, font name and font size
// have defaults other than empty or zero.
constexpr TKey kOriginalKeys[] = {
    {kOriginalSetup, "ProgramName", "", kText, 0, offsetof(O, programName)},
    {"Directories", "TargetDir", "", kText, 0, offsetof(O, targetDir)},
    {"Directories", "SharedDir", "", kText, 0, offsetof(O, sharedDir)},
    {"Directories", "AuxiliaryDir", "", kText, 0, offsetof(O, auxiliaryDir)},
    {"UnInstall", "StartUpLink", "", kText, 0, offsetof(O, startUpLink)},
    {"UnInstall", "CheckforNewUpdateLink", "", kText, 0, offsetof(O, checkLink)},
    {kOriginalSetup, "ProbeSecondsInterval", "", kInt64, 0, offsetof(O, probeInterval)},
    {kOriginalSetup, "ProbeSecondsLast", "", kInt64, 0, offsetof(O, probeLast)},
    {kOriginalSetup, "ReAskSecondsInterval", "", kInt64, 0, offsetof(O, reAskInterval)},
    {kOriginalSetup, "ReAskSecondsLast", "", kInt64, 0, offsetof(O, reAskLast)},
    {kOriginalSetup, "VersionOriginal", "", kInt32, 0, offsetof(O, versionOriginal)},
    {kOriginalSetup, "Stamp", "", kInt32, 0, offsetof(O, stamp)},
    {"MsgBox", "BtnText", "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|", kText, 0,
     offsetof(O, box.buttons)},
    {"MsgBox", "Error", "Error", kText, 0, offsetof(O, box.errorCaption)},
    {"MsgBox", "Confirm", "Confirm", kText, 0, offsetof(O, box.confirmCaption)},
    {"MsgBox", "Attention", "Attention", kText, 0, offsetof(O, box.attentionCaption)},
    {"MsgBox", "FontName", "Tahoma", kText, 0, offsetof(O, box.fontName)},
    {"MsgBox", "CharSet", "", kInt32, 0, offsetof(O, box.charSet)},
    {"MsgBox", "FontSize", "", kInt32, 8, offsetof(O, box.fontSize)}};

using I = TInfoSettings;
// The INFO file's keys; the inform window is 360 by 360 unless the file gives its size.
constexpr TKey kInfoKeys[] = {
    {kNewSetup, "DownloadURL_UPDATE", "", kText, 0, offsetof(I, updateUrl)},
    {kNewSetup, "NameOfUpdateFile", "", kText, 0, offsetof(I, updateName)},
    {kNewSetup, "SignatureOfUpdateFile", "", kText, 0, offsetof(I, updateSignature)},
    {kNewSetup, "ShutDownMethod", "", kText, 0, offsetof(I, shutDownMethod)},
    {kNewSetup, "RunningProcess", "", kText, 0, offsetof(I, runningProcess)},
    {kNewSetup, "ProgramName", "", kText, 0, offsetof(I, programName)},
    {kNewSetup, "ValidVersions", "", kText, 0, offsetof(I, validVersions)},
    {kAutoInform, "DownloadURL_INFORM", "", kText, 0, offsetof(I, informUrl)},
    {kAutoInform, "NameOfInformFile", "", kText, 0, offsetof(I, informName)},
    {kAutoInform, "SignatureOfInformFile", "", kText, 0, offsetof(I, informSignature)},
    {kNewSetup, "SizeOfUpdateFile", "", kInt64, 0, offsetof(I, updateSize)},
    {kAutoInform, "SizeOfInformFile", "", kInt64, 0, offsetof(I, informSize)},
    {kNewSetup, "VersionNew", "", kInt32, 0, offsetof(I, versionNew)},
    {kNewSetup, "Stamp", "", kInt32, 0, offsetof(I, stamp)},
    {"General", "AutoInform", "", kInt32, 0, offsetof(I, autoInform)},
    {kAutoInform, "AutoInformW", "", kInt32, 360, offsetof(I, informW)},
    {kAutoInform, "AutoInformH", "", kInt32, 360, offsetof(I, informH)},
    {kNewSetup, "RemoveStartUpShortcut", "", kFlag, 0, offsetof(I, removeStartUpShortcut)},
    {kNewSetup, "RemoveCheckForNewUpdateShortcut", "", kFlag, 0, offsetof(I, removeCheckShortcut)},
    {kNewSetup, "RequestConfirmationBeforeDownload", "", kFlag, 0, offsetof(I, confirmDownload)},
    {kNewSetup, "RequestConfirmationBeforeDownloadForce", "", kFlag, 0,
     offsetof(I, confirmDownloadForce)},
    {kNewSetup, "RequestConfirmationBeforeInstall", "", kFlag, 0, offsetof(I, confirmInstall)},
    {kNewSetup, "RequestConfirmationBeforeInstallForce", "", kFlag, 0,
     offsetof(I, confirmInstallForce)},
    {kNewSetup, "BackgroundUpdate", "", kFlag, 0, offsetof(I, backgroundUpdate)},
    {kNewSetup, "RestartProcess", "", kFlag, 0, offsetof(I, restartProcess)},
    {kNewSetup, "InformFinish", "", kFlag, 0, offsetof(I, informFinish)}};

} // namespace

std::string TOriginalSettings::Text(const char* key) const {
  const int slot = AgentTextSlot(key);
  // A file text that is empty or missing falls through to the built-in default, and so does a key
  // outside the slot range.
  if (slot >= 0 && !texts[slot].empty()) return texts[slot];
  return AgentTextDefault(key);
}

TOriginalSettings ReadOriginalSettings(const IIniValues& file) {
  TOriginalSettings o;
  ReadKeys(file, &o, kOriginalKeys, std::size(kOriginalKeys));
  // Each slot is read with an empty default so that Text can tell an unset text from a set one;
  // slot 0 is key "s2".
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
  ReadKeys(file, &i, kInfoKeys, std::size(kInfoKeys));
  // Only an AutoInform value of exactly 1 selects inform mode; 0, 2 or a missing key mean update.
  i.informMode = i.autoInform == 1;
  return i;
}

TSwitches SwitchesOf(const TInfoSettings& info, const TOverrides& b) {
  TSwitches s;
  // The INFO file has no key for announcing probes, so it stays off unless override byte 0 is 1.
  s.announceProbe = OverrideOr(b[ovAnnounceProbe], false);
  s.confirmDownload = OverrideOr(b[ovConfirmBeforeDownload], info.confirmDownload);
  s.confirmDownloadForce = OverrideOr(b[ovConfirmBeforeDownloadForce], info.confirmDownloadForce);
  s.confirmInstall = OverrideOr(b[ovConfirmBeforeInstall], info.confirmInstall);
  s.confirmInstallForce = OverrideOr(b[ovConfirmBeforeInstallForce], info.confirmInstallForce);
  s.backgroundUpdate = OverrideOr(b[ovBackgroundUpdate], info.backgroundUpdate);
  s.restartProcess = OverrideOr(b[ovRestartProcess], info.restartProcess);
  s.informFinish = OverrideOr(b[ovInformFinish], info.informFinish);
  return s;
}
