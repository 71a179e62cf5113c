/*
 * Maps root names to their handle values and turns registry paths and raw value bytes into text
 * without any system call; SplitRegPath uses RegRootFromName for a path's first segment.
 */
#include "support/Registry.h"

#include "support/Utils.h"

namespace {

// One row of kRoots: long name, short name and handle value.
struct RootName {
  const char* name;
  const char* shortName;
  RegRoot root;
};

// No entry for the performance-data root: nothing here reads it.
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", RegRoot::ClassesRoot},
    {"HKEY_CURRENT_USER", "HKCU", RegRoot::CurrentUser},
    {"HKEY_LOCAL_MACHINE", "HKLM", RegRoot::LocalMachine},
    {"HKEY_USERS", "HKU", RegRoot::Users},
    {"HKEY_CURRENT_CONFIG", "HKCC", RegRoot::CurrentConfig},
    {"HKEY_DYN_DATA", "HKDD", RegRoot::DynData},
};

} // namespace

RegRoot RegRootFromName(const std::string& name) {
  // Upper-casing first makes "hklm" and "HKLM" both give LocalMachine.
  const std::string upper = AnsiUpperCase(name);
  for (const RootName& r : kRoots)
    if (upper == r.name || upper == r.shortName) return r.root;
  return RegRoot::CurrentUser;
}

RegPath SplitRegPath(const std::string& path) {
  RegPath r;
  r.subKey = Trim(path);
  // A first segment that starts with "HK" but names no root, as in HKXX\Y, still yields
  // CurrentUser with the sub-key Y.
  if (!StartsWith("HK", r.subKey, true)) return r;
  const size_t slash = r.subKey.find('\\');
  if (slash == std::string::npos) {
    r.root = RegRootFromName(r.subKey);
    r.subKey.clear();
  } else {
    r.root = RegRootFromName(r.subKey.substr(0, slash));
    r.subKey.erase(0, slash + 1);
  }
  return r;
}

std::string RegValueText(uint32_t type, const std::string& data) {
  if (type == kRegDword && data.size() == 4) {
    uint32_t v = 0;
    // Little-endian: the bytes 2C 01 00 00 build 0x12C, shown as "300".
    for (int i = 3; i >= 0; --i)
      v = (v << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
    return std::to_string(v);
  }
  if (type == kRegMultiSz && data.size() > 2) {
    size_t end = data.size();
    // Trailing zeros are dropped first, so a, zero, b, zero, zero gives "a<0>b" with no marker at
    // the end.
    while (end > 0 && data[end - 1] == '\0')
      --end;
    std::string text;
    for (size_t i = 0; i < end; ++i) {
      if (data[i] == '\0')
        text += "<0>";
      else
        text += data[i];
    }
    return text;
  }
  return data.substr(0, data.find('\0'));
}

std::string CurrentVersionKeyFor(bool winNT) {
  return Cat({"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\", winNT ? "Windows NT" : "Windows",
              "\\CurrentVersion"});
}
