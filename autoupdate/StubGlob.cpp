#include "autoupdate/StubGlob.h"

#include "support/Dates.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "support/VSub.h"

#include <algorithm>
#include <cmath>

namespace {

// A text that converts at all (two different defaults give the same value).
bool IsNumber(const std::string& text, int64_t& value) {
  value = StrToInt64Def(text, 0);
  return value == StrToInt64Def(text, 1);
}

} // namespace

int64_t IniInt64(const std::string& text, int64_t def) {
  return StrToInt64Def(text, def);
}

bool IniBool(const std::string& text) {
  return text == "1";
}

int64_t StampOfDateTime(double dt) {
  return std::llround(dt * 86400.0);
}

std::string ReadableStamp(int64_t seconds) {
  const double days = std::clamp(static_cast<double>(seconds) / 86400.0, 0.0, 10000000.0);
  return DateTimeToMonText(" ", days, ":");
}

TOverrides UnsetOverrides() {
  TOverrides bytes;
  bytes.fill(kOverrideUnset);
  return bytes;
}

bool OverrideOr(uint8_t byte, bool fileValue) {
  return byte == kOverrideUnset ? fileValue : byte == 1;
}

std::string TransientOverrideList(const TOverrides& bytes) {
  std::string list = "|";
  for (const uint8_t b : bytes)
    list += std::to_string(b) + "|";
  return list;
}

void ApplyTransientOverrideList(TOverrides& bytes, const std::string& list) {
  const int count = std::min(SUB::Count(list), kOverrideCount);
  for (int i = 0; i < count; ++i) {
    int64_t value = 0;
    if (IsNumber(SUB::Item(list, i), value)) bytes[i] = static_cast<uint8_t>(value & 0xFF);
  }
}

std::string AgentTextDefault(const std::string& key) {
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

// The keys of a settings type, as tables: one reading loop per value type
// keeps the stub small. Versions, stamps and window sizes keep the low 32
// bits; sizes and times are read whole. A boolean is exactly "1".
template <class S> struct TText {
  const char* section;
  const char* key;
  const char* def;
  std::string S::*field;
};
template <class S, class N> struct TNumber {
  const char* section;
  const char* key;
  int32_t def;
  N S::*field;
};
template <class S> struct TFlag {
  const char* section;
  const char* key;
  bool S::*field;
};

template <class S, size_t n> void Read(const IIniValues& file, S& out, const TText<S> (&keys)[n]) {
  for (const auto& k : keys)
    out.*k.field = file.Read(k.section, k.key, k.def);
}
template <class S, class N, size_t n>
void Read(const IIniValues& file, S& out, const TNumber<S, N> (&keys)[n]) {
  for (const auto& k : keys)
    out.*k.field = static_cast<N>(IniInt64(file.Read(k.section, k.key, ""), k.def));
}
template <class S, size_t n> void Read(const IIniValues& file, S& out, const TFlag<S> (&keys)[n]) {
  for (const auto& k : keys)
    out.*k.field = IniBool(file.Read(k.section, k.key, "0"));
}

using O = TOriginalSettings;
constexpr TText<O> kOriginalTexts[] = {{kOriginalSetup, "ProgramName", "", &O::programName},
                                       {"Directories", "TargetDir", "", &O::targetDir},
                                       {"Directories", "SharedDir", "", &O::sharedDir},
                                       {"Directories", "AuxiliaryDir", "", &O::auxiliaryDir},
                                       {"UnInstall", "StartUpLink", "", &O::startUpLink},
                                       {"UnInstall", "CheckforNewUpdateLink", "", &O::checkLink}};
constexpr TNumber<O, int64_t> kOriginalTimes[] = {
    {kOriginalSetup, "ProbeSecondsInterval", 0, &O::probeInterval},
    {kOriginalSetup, "ProbeSecondsLast", 0, &O::probeLast},
    {kOriginalSetup, "ReAskSecondsInterval", 0, &O::reAskInterval},
    {kOriginalSetup, "ReAskSecondsLast", 0, &O::reAskLast}};
constexpr TNumber<O, int32_t> kOriginalNumbers[] = {
    {kOriginalSetup, "VersionOriginal", 0, &O::versionOriginal},
    {kOriginalSetup, "Stamp", 0, &O::stamp}};

using B = TBoxStyle;
constexpr TText<B> kBoxTexts[] = {
    {"MsgBox", "BtnText", "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|", &B::buttons},
    {"MsgBox", "Error", "Error", &B::errorCaption},
    {"MsgBox", "Confirm", "Confirm", &B::confirmCaption},
    {"MsgBox", "Attention", "Attention", &B::attentionCaption},
    {"MsgBox", "FontName", "Tahoma", &B::fontName}};
constexpr TNumber<B, int32_t> kBoxNumbers[] = {{"MsgBox", "CharSet", 0, &B::charSet},
                                               {"MsgBox", "FontSize", 8, &B::fontSize}};

using I = TInfoSettings;
constexpr TText<I> kInfoTexts[] = {{kNewSetup, "DownloadURL_UPDATE", "", &I::updateUrl},
                                   {kNewSetup, "NameOfUpdateFile", "", &I::updateName},
                                   {kNewSetup, "SignatureOfUpdateFile", "", &I::updateSignature},
                                   {kNewSetup, "ShutDownMethod", "", &I::shutDownMethod},
                                   {kNewSetup, "RunningProcess", "", &I::runningProcess},
                                   {kNewSetup, "ProgramName", "", &I::programName},
                                   {kNewSetup, "ValidVersions", "", &I::validVersions},
                                   {kAutoInform, "DownloadURL_INFORM", "", &I::informUrl},
                                   {kAutoInform, "NameOfInformFile", "", &I::informName},
                                   {kAutoInform, "SignatureOfInformFile", "", &I::informSignature}};
constexpr TNumber<I, int64_t> kInfoSizes[] = {{kNewSetup, "SizeOfUpdateFile", 0, &I::updateSize},
                                              {kAutoInform, "SizeOfInformFile", 0, &I::informSize}};
constexpr TNumber<I, int32_t> kInfoNumbers[] = {{kNewSetup, "VersionNew", 0, &I::versionNew},
                                                {kNewSetup, "Stamp", 0, &I::stamp},
                                                {"General", "AutoInform", 0, &I::autoInform},
                                                {kAutoInform, "AutoInformW", 360, &I::informW},
                                                {kAutoInform, "AutoInformH", 360, &I::informH}};
constexpr TFlag<I> kInfoFlags[] = {
    {kNewSetup, "RemoveStartUpShortcut", &I::removeStartUpShortcut},
    {kNewSetup, "RemoveCheckForNewUpdateShortcut", &I::removeCheckShortcut},
    {kNewSetup, "RequestConfirmationBeforeDownload", &I::confirmDownload},
    {kNewSetup, "RequestConfirmationBeforeDownloadForce", &I::confirmDownloadForce},
    {kNewSetup, "RequestConfirmationBeforeInstall", &I::confirmInstall},
    {kNewSetup, "RequestConfirmationBeforeInstallForce", &I::confirmInstallForce},
    {kNewSetup, "BackgroundUpdate", &I::backgroundUpdate},
    {kNewSetup, "RestartProcess", &I::restartProcess},
    {kNewSetup, "InformFinish", &I::informFinish}};

} // namespace

std::string TIniTextValues::Read(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::string value = text_.Read(section, key, def);
  if (value.size() > 10240)
    DebugWriteln({"ReadIniString SizeError=", std::to_string(value.size())});
  return value;
}

std::string TOriginalSettings::Text(const char* key) const {
  for (const auto& [k, v] : texts)
    if (k == key) return v;
  return AgentTextDefault(key);
}

TOriginalSettings ReadOriginalSettings(const IIniValues& file) {
  TOriginalSettings o;
  Read(file, o, kOriginalTexts);
  Read(file, o, kOriginalTimes);
  Read(file, o, kOriginalNumbers);
  Read(file, o.box, kBoxTexts);
  Read(file, o.box, kBoxNumbers);
  for (int n = 2; n <= 35; ++n) {
    // (appended, not joined with +: g++ 12 warns wrongly about the latter)
    std::string key(1, 's');
    key += std::to_string(n);
    std::string text = file.Read("AutoUpdate", key, "");
    if (!text.empty()) o.texts.emplace_back(key, std::move(text));
  }
  return o;
}

TInfoSettings ReadInfoSettings(const IIniValues& file) {
  TInfoSettings i;
  Read(file, i, kInfoTexts);
  Read(file, i, kInfoSizes);
  Read(file, i, kInfoNumbers);
  Read(file, i, kInfoFlags);
  i.informMode = i.autoInform == 1;
  return i;
}

TSwitches SwitchesOf(const TInfoSettings& info, const TOverrides& b) {
  TSwitches s;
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
