// An INI text read from its bytes as the system's profile reader reads a file
// (GetPrivateProfileStringA through ReadIniString, as Wine does it). Portable.
#pragma once
#include <string>
#include <vector>

// An INI text parsed once from its bytes, read with the system profile
// reader's rules: sections and keys in any letter case (ASCII letters only),
// blanks around names and values dropped, the first of duplicate sections and
// keys wins (sections are not merged), matching quotes around a value are
// dropped. A UTF-8 or UTF-16 text with its byte
// order mark is read in code page 1252; any other text byte for byte.
class TIniText {
public:
  TIniText() = default;
  explicit TIniText(const std::string& bytes);
  // What ReadIniString gives for the same file: the value, or def for a
  // missing key or an empty value.
  std::string Read(const std::string& section, const std::string& key,
                   const std::string& def) const;

private:
  struct TEntry {
    std::u16string key;
    // As the reader hands it out: quotes dropped, cut at the buffer's size.
    std::string value;
    // A line without "=" names a key without a value: it reads as missing
    // but hides a later line of the same key.
    bool hasValue = false;
  };
  struct TSection {
    std::u16string name;
    std::vector<TEntry> entries;
  };
  // The first section holds the keys before any header and has no name.
  std::vector<TSection> sections_{1};
};
