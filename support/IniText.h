// TEMPORARY stand-in (replaced by the portable reader branch).
#pragma once
#include <string>
#include <vector>
class TIniText {
public:
  TIniText() = default;
  explicit TIniText(const std::string& bytes);
  std::string Read(const std::string& section, const std::string& key, const std::string& def) const;
private:
  struct Entry { std::string section, key, value; };
  std::vector<Entry> entries_;
};
