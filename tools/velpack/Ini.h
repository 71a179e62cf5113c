// A small INI reader that keeps sections and keys in file order (the order of
// language entries and their keys is written into the package as it stands).
#pragma once
#include <string>
#include <vector>

struct IniEntry {
  std::string key;
  std::string value;
  int line = 0; // 0: set from the command line
};

struct IniSection {
  std::string name;
  std::vector<IniEntry> entries;
  int line = 0;
};

struct IniFile {
  std::vector<IniSection> sections;
  // Section by name, ignoring case; nullptr when absent.
  IniSection* Find(const std::string& name);
  const IniSection* Find(const std::string& name) const;
};

bool SameTextNoCase(const std::string& a, const std::string& b);

// Lines are "[Section]", "Key=Value", blank, or comments starting with ";" or
// "#". Keys and values are trimmed; a value in double quotes keeps its blanks.
// Returns an error text; empty = success.
std::string ParseIni(const std::string& text, IniFile& ini);

// Applies "Section.Key=Value" (the key is after the last "." before "="):
// replaces the first such key, or adds it, creating the section when needed.
std::string ApplyIniSet(IniFile& ini, const std::string& assignment);
