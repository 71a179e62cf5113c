/*
 * Joins the INFORM header, the scrambled token, two empty fields and the content with "|"
 * separators.
 */
#include "tools/velpack/Inform.h"

std::string MakeInformText(const std::string& clearToken, const std::string& content,
                           PackRng& rng) {
  return "Velkor INFORM|" + ScrambleToken(clearToken, rng) + "|||" + content;
}
