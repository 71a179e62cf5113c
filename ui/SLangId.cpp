/*
 * Maps language codes to upper-case language names through a fixed pipe-delimited table, and gives
 * the name of the system language. That name chooses an entry of a package's language block.
 * LangIdToName scans the rows in table order and returns the trimmed name of the first row whose
 * text contains the code. SystemLanguageName applies it to the platform's SystemLanguageId.
 */
#include "ui/SLangId.h"

#include "support/Utils.h"
#include "support/PipeList.h"

namespace {

// One row per language: the upper-case name padded with blanks, "= ", the
// code (two digits for primary languages, four for sub-languages). Lookups
// are substring tests over whole rows, so the padding and order matter.
const char kLangTable[] = "|AFRIKAANS    = 54"
                          "|ALBANIAN     = 28"
                          "|ARABIC       = 01"
                          "|BASQUE       = 45"
                          "|BELARUSIAN   = 35"
                          "|BULGARIAN    = 02"
                          "|CATALAN      = 03"
                          "|CHINESE      = 04"
                          "|CROATIAN     = 26"
                          "|CZECH        = 05"
                          "|DANISH       = 06"
                          "|DUTCH        = 19"
                          "|ENGLISH      = 09"
                          "|ESTONIAN     = 37"
                          "|FAEROESE     = 56"
                          "|FARSI        = 41"
                          "|FINNISH      = 11"
                          "|FRENCH       = 12"
                          "|GERMAN       = 07"
                          "|GREEK        = 08"
                          "|HEBREW       = 13"
                          "|HUNGARIAN    = 14"
                          "|ICELANDIC    = 15"
                          "|INDONESIAN   = 33"
                          "|ITALIAN      = 16"
                          "|JAPANESE     = 17"
                          "|KOREAN       = 18"
                          "|LATVIAN      = 38"
                          "|LITHUANIAN   = 39"
                          "|NORWEGIAN    = 20"
                          "|POLISH       = 21"
                          "|PORTUGUESE   = 22"
                          "|ROMANIAN     = 24"
                          "|RUSSIAN      = 25"
                          "|SERBIAN      = 26"
                          "|SLOVAK       = 27"
                          "|SLOVENIAN    = 36"
                          "|SPANISH      = 10"
                          "|SWEDISH      = 29"
                          "|THAI         = 30"
                          "|TURKISH      = 31"
                          "|UKRAINIAN    = 34"
                          "|VIETNAMESE   = 42"
                          "|CHINESE(SIMPLIFIED)  = 2052"
                          "|CHINESE(TRADITIONAL) = 1028"
                          "|DUTCH(FLEMISH)       = 2067"
                          "|DUTCH(STANDARD)      = 1043"
                          "|PORTUGUESE(PORTUGAL) = 2070"
                          "|PORTUGUESE(BRAZIL)   = 1046"
                          "|SERBIAN(LATIN)       = 2074"
                          "|SERBIAN(CYRILIC)     = 3098"
                          "|";

} // namespace

std::string LangIdToName(int code) {
  const std::string table = kLangTable;
  // The two-digit form matters. A bare "9" would first hit DUTCH (= 19); "09" first hits ENGLISH
  // (= 09).
  const std::string codeText = ZeroPad(code, 2);
  const int rows = PipeList::Count(table);
  for (int i = 0; i < rows; ++i) {
    const std::string row = PipeList::Item(table, i);
    // This is a substring test over the whole row, so the first row in table order wins: 26 gives
    // CROATIAN and never SERBIAN. A short code can also hit a four-digit row that contains its
    // digits.
    if (row.find(codeText) == std::string::npos) continue;
    const size_t eq = row.find('=');
    // A row that starts with '=' has no name and is passed over.
    if (eq == 0) continue;
    // Trim drops the padding, so the row "ENGLISH      = 09" gives "ENGLISH". Upper case does no
    // harm, because SelectLanguageEntry compares names ignoring case.
    return Trim(row.substr(0, eq));
  }
  // A code that no row contains, such as 99, gives an empty name.
  return "";
}

int PrimaryLanguageOf(uint32_t lcid) {
  // The low 16 bits are the language id, and 0 there counts as English. The 0x3FF mask keeps the
  // primary-language bits, so 0x0409 gives 9 and 0x0807 gives 7.
  if ((lcid & 0xFFFF) == 0) return 9;
  return static_cast<int>(lcid & 0x3FF);
}

std::string SystemLanguageName() {
  return LangIdToName(SystemLanguageId());
}
