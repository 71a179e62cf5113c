// Language names: the user's language code turned into the name that chooses
// an entry of a package's language block.
#pragma once
#include <cstdint>
#include <string>

// The name of a Windows language code ("ENGLISH" for 9), or empty. A code
// without a row of its own may still hit a longer code that contains it.
std::string LangIdToName(int code);

// The primary language of a locale identifier; 9 (English) when its low 16
// bits are 0.
int PrimaryLanguageOf(uint32_t lcid);

// The language code of the current thread's locale (platform file).
int SystemLanguageId();

// LangIdToName of SystemLanguageId.
std::string SystemLanguageName();
