// INI files, the system's only persistent settings. Windows build only.
#pragma once
#include <cstdint>
#include <string>

// Values longer than this are returned whole but traced.
constexpr uint32_t kIniValueTraceLimit = 10240;

// The value, or def for a missing key, a key with an empty value, an empty
// section or key name (the file is then not read at all).
std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& def);
// The value as a decimal 64-bit integer; def when it is not one.
int64_t ReadIniInt(const std::string& file, const std::string& section, const std::string& key,
                   int64_t def);
// False without writing when the file, section or key is empty. The file
// and section are created as needed; an empty value is written as such.
bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);
bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key,
                 int64_t value);
