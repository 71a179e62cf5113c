/*
 * Parses INI text into sections and entries in file order, and applies "Section.Key=Value"
 * overrides to it. Section and key names are matched without regard to case. Each parsed section
 * and entry records its line number, while overrides record 0. Parsing stops at the first bad line
 * and returns its line number with the reason.
 */
#include "tools/velpack/Ini.h"

#include <cctype>

namespace {

// Only spaces and tabs count as blanks here; other whitespace is kept.
std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
    --e;
  return s.substr(b, e - b);
}

std::string Unquote(const std::string& v) {
  // Quotes are removed only when they stand at both ends, so a lone `"` stays as it is.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

} // namespace

bool SameTextNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

IniSection* IniFile::Find(const std::string& name) {
  for (auto& s : sections)
    if (SameTextNoCase(s.name, name)) return &s;
  return nullptr;
}

const IniSection* IniFile::Find(const std::string& name) const {
  // The const overload reuses the mutable search; the pointer it returns is only read.
  return const_cast<IniFile*>(this)->Find(name);
}

std::string ParseIni(const std::string& text, IniFile& ini) {
  ini.sections.clear();
  size_t pos = 0;
  // A UTF-8 byte-order mark at the start is skipped.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  int lineNo = 0;
  // Using <= lets a last line without a newline still be read; text ending in "\n" yields one
  // extra empty line, which is skipped.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = TrimBlanks(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    if (line[0] == '[') {
      if (line.back() != ']') return where + "section header without \"]\"";
      IniSection s;
      s.name = TrimBlanks(line.substr(1, line.size() - 2));
      s.line = lineNo;
      if (s.name.empty()) return where + "empty section name";
      // Because of the case-insensitive Find, "[Setup]" and "[SETUP]" count as the same section
      // twice.
      if (ini.Find(s.name)) return where + "section [" + s.name + "] appears twice";
      ini.sections.push_back(s);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return where + "expected Key=Value";
    if (ini.sections.empty()) return where + "key outside of any section";
    IniEntry e;
    e.key = TrimBlanks(line.substr(0, eq));
    e.value = Unquote(TrimBlanks(line.substr(eq + 1)));
    e.line = lineNo;
    if (e.key.empty()) return where + "empty key";
    ini.sections.back().entries.push_back(e);
  }
  return {};
}

std::string ApplyIniSet(IniFile& ini, const std::string& assignment) {
  const size_t eq = assignment.find('=');
  // The dot is the last one before "=": "A.B.C=x" gives section "A.B" and key "C".
  const size_t dot = eq == std::string::npos ? std::string::npos : assignment.rfind('.', eq);
  if (eq == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 == eq)
    return "--set expects Section.Key=Value, got \"" + assignment + "\"";
  const std::string section = TrimBlanks(assignment.substr(0, dot));
  const std::string key = TrimBlanks(assignment.substr(dot + 1, eq - dot - 1));
  const std::string value = assignment.substr(eq + 1);
  IniSection* s = ini.Find(section);
  if (!s) {
    ini.sections.push_back(IniSection{section, {}, 0});
    s = &ini.sections.back();
  }
  for (auto& e : s->entries)
    if (SameTextNoCase(e.key, key)) {
      e.value = value;
      // Only the first matching key changes; a repeated key later in the section keeps its parsed
      // value.
      e.line = 0;
      return {};
    }
  s->entries.push_back(IniEntry{key, value, 0});
  return {};
}
