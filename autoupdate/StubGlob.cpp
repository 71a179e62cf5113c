#include "autoupdate/StubGlob.h"

#include "support/Dates.h"
#include "support/Utils.h"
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

TOverrides& OverrideBytes() {
  static TOverrides bytes = UnsetOverrides();
  return bytes;
}

bool& AutomaticProbing() {
  static bool on = true;
  return on;
}

int32_t& AgentActivity() {
  static int32_t state = 0;
  return state;
}
