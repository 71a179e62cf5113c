/*
 * Splits the unscrambled INFORM text at its first four "|" into a token and the content.
 */
#include "autoupdate/InformFile.h"

#include "support/Utils.h"

TInformFile ReadInformText(const std::string& raw) {
  const std::string text = ScrambleText(raw, false);
  TInformFile file;
  size_t at = text.find('|'); // end of the free header
  if (at == std::string::npos) return file;
  const size_t tokenStart = at + 1;
  at = text.find('|', tokenStart);
  if (at == std::string::npos) return file;
  file.token = text.substr(tokenStart, at - tokenStart);
  // For example, "h|t|a|b|c|d" gives token "t" and content "c|d".
  for (int field = 0; field < 2; ++field) {
    at = text.find('|', at + 1);
    if (at == std::string::npos) return file;
  }
  file.content = text.substr(at + 1);
  return file;
}
