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

// The inform dialog's texts and size, as the cycle fills them.
struct TInformArgs {
  std::string title;
  std::string buttonCaption;
  int charSet = 0;
  int pointSize = 8;
  std::string faceName;
  int height = 360;
  int width = 360;
  std::string address; // the button's address; no button when empty
  std::string content; // plain text or rich text
};
