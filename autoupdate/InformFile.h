// The INFORM file a publisher offers instead of a new setup: a text that
// tells the users about a new version. Read as
//   header | token | field | field | content
// where the content is everything after the fourth "|" (it may hold "|"
// itself) and a text that starts with "Scrambled=01" is unscrambled first.
#pragma once
#include <string>

struct TInformFile {
  std::string token;   // stored form, compared through the token filter
  std::string content; // plain text or rich text, shown as it stands
};

// A field whose closing "|" is missing is empty, and so is all that follows.
TInformFile ReadInformText(const std::string& text);
