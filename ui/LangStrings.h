// Texts of a package's language block, looked up by key. The lookup never
// fails: a missing block, language or key gives the caller's default.
//
// The block is a 0x02-delimited list of entries; each entry is a
// 0x01-delimited list: the language name, then "key=value" lines.
#pragma once
#include <string>

class TPackageInfo;

// The entry of block whose name equals name (trimmed, ignoring case); the
// only entry when the block has exactly one; else "*".
std::string SelectLanguageEntry(const std::string& block, const std::string& name);

// The text of key in the selected language of block, else def. The first
// call of the process chooses the language (the system's, then English) and
// keeps that choice for the life of the process, whatever block later calls
// pass. A key present with an empty value gives the empty text.
std::string LangText(const std::string& block, const std::string& key, const std::string& def);

// "Charset" (0 when missing or not an integer), "FontSize" (8), "FontName"
// ("Tahoma").
int LangCharset(const std::string& block);
int LangFontSize(const std::string& block);
std::string LangFontName(const std::string& block);

// The same lookups in a package's own language block.
std::string GetLangText(const TPackageInfo& package, const std::string& key, const std::string& def);
int GetLangCharset(const TPackageInfo& package);
int GetLangFontSize(const TPackageInfo& package);
std::string GetLangFontName(const TPackageInfo& package);

// The process-wide choice: empty before the first lookup, "*" when no entry
// could be chosen, else the chosen entry.
const std::string& SelectedLanguageEntry();

// Forgets the choice, so the next lookup chooses again; tests only. source
// stands in for the system language name (nullptr = the real one).
using SystemLanguageNameFn = std::string (*)();
void ResetLanguageCache(SystemLanguageNameFn source = nullptr);
