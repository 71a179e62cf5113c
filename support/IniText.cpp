#include "support/IniText.h"
#include "support/Utils.h"
TIniText::TIniText(const std::string& bytes) {
  std::string section;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = Trim(bytes.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') { size_t c = line.find(']'); section = Trim(line.substr(1, c == std::string::npos ? std::string::npos : c - 1)); continue; }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    entries_.push_back({section, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
  }
}
std::string TIniText::Read(const std::string& section, const std::string& key, const std::string& def) const {
  for (const Entry& e : entries_)
    if (SameTextTrimmed(e.section, section) && SameTextTrimmed(e.key, key)) return e.value.empty() ? def : e.value;
  return def;
}
