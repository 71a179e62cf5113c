#include "support/Ini.h"

#include "support/Utils.h"
#include "support/VDebug.h"

#include <windows.h>

#include <exception>

namespace {

// Held for every read; nothing reads INI files from two threads today, but
// the profile reader keeps shared state.
CRITICAL_SECTION& IniSection() {
  static CRITICAL_SECTION section;
  static const bool ready = (InitializeCriticalSection(&section), true);
  (void)ready;
  return section;
}

class IniLock {
public:
  IniLock() { EnterCriticalSection(&IniSection()); }
  ~IniLock() { LeaveCriticalSection(&IniSection()); }
  IniLock(const IniLock&) = delete;
  IniLock& operator=(const IniLock&) = delete;
};

// The profile reader's largest answer plus its terminating zero.
constexpr DWORD kIniBufferSize = 32769;

} // namespace

std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& def) {
  IniLock lock;
  std::string result = def;
  // An empty file name would read win.ini in the Windows folder.
  if (file.empty() || section.empty() || key.empty()) return result;
  std::string buf(kIniBufferSize, '\0');
  const DWORD len = GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buf.data(),
                                             kIniBufferSize, file.c_str());
  if (len > 0) result.assign(buf.data(), len);
  if (len > kIniValueTraceLimit) DebugWriteln({"ReadIniString SizeError=", std::to_string(len)});
  return result;
}

int64_t ReadIniInt(const std::string& file, const std::string& section, const std::string& key,
                   int64_t def) {
  return StrToInt64Def(ReadIniString(file, section, key, std::to_string(def)), def);
}

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
  if (file.empty() || section.empty() || key.empty()) return false;
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) !=
         FALSE;
}

bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key,
                 int64_t value) {
  return WriteIniString(file, section, key, std::to_string(value));
}
