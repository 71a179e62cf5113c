/*
 * Checks that ReadInformText takes the token from the second pipe-separated field and the content
 * from everything after the fourth separator, missing separators leaving both empty. It also
 * checks that text passed through ScrambleText with its flag set, which then begins with
 * "Scrambled=01", reads back as its plain form.
 */
#include "autoupdate/InformFile.h"
#include "support/Utils.h"

#include <gtest/gtest.h>

// Each row gives an input text with the token and content expected from it.
TEST(InformFile, FieldsAndContent) {
  struct Case {
    const char* text;
    const char* token;
    const char* content;
  } cases[] = {
      {"Header|TOKEN|a|b|Hello", "TOKEN", "Hello"},
      // The content keeps every "|" after the fourth.
      {"h|t|a|b|one|two|", "t", "one|two|"},
      {"h|t|a|b|", "t", ""},
      {"|t|||{\\rtf1 {\\b x}}", "t", "{\\rtf1 {\\b x}}"},
      // A missing separator empties the field it should close and the rest.
      {"no separator", "", ""},
      {"h|token only", "", ""},
      {"h|t|a", "t", ""},
      {"h|t|a|b", "t", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const TInformFile f = ReadInformText(c.text);
    EXPECT_EQ(f.token, c.token) << c.text;
    EXPECT_EQ(f.content, c.content) << c.text;
  }
}

TEST(InformFile, AScrambledFileIsReadInItsPlainForm) {
  const std::string plain = "Header|TOKEN|x|y|New version | with bars";
  const std::string stored = ScrambleText(plain, true);
  ASSERT_EQ(stored.rfind("Scrambled=01", 0), 0u);
  const TInformFile f = ReadInformText(stored);
  EXPECT_EQ(f.token, "TOKEN");
  EXPECT_EQ(f.content, "New version | with bars");
}
