// The INFORM file an agent in inform mode shows instead of installing:
//   header | token | field | field | content
// with the package token in its stored (scrambled) form, as the agent
// compares it. The content is plain text or rich text and may hold "|".
#pragma once
#include "package/PackageWriter.h"

#include <string>

std::string MakeInformText(const std::string& clearToken, const std::string& content, PackRng& rng);
