#include "package/PackageWriter.h"
#include "package/TokenFilter.h"

#include <gtest/gtest.h>

namespace {

TEST(TokenFilter, DecodesAHandMadeToken) {
  // t = 10 01 00 60 63 E5 11: key 0x10 ^ 0x11 = 1, p = 0, q = 1, "ab" XOR 1,
  // check byte 0xE5 = sum of the others; each hex digit stored shifted by 50.
  std::string plain;
  ASSERT_TRUE(TokenFilter("cbbcbbhbhewgcc", plain));
  EXPECT_EQ(plain, "ab");
  // One digit changed: the check byte no longer fits.
  EXPECT_FALSE(TokenFilter("cbbcbbhbhewgcd", plain));
  EXPECT_EQ(plain, "");
}

TEST(TokenFilter, ScrambleIsTheExactInverse) {
  PackRng pick(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string token(pick.Below(64), '\0');
    for (char& c : token)
      c = static_cast<char>(pick.Below(256));
    PackRng rng(pick.Next());
    const std::string stored = ScrambleToken(token, rng);
    for (char c : stored)
      ASSERT_TRUE(c >= 'b' && c <= 'x') << stored;
    std::string plain;
    ASSERT_TRUE(TokenFilter(stored, plain)) << round;
    ASSERT_EQ(plain, token) << round;
  }
}

TEST(TokenFilter, SameSeedSameTextOtherSeedOtherText) {
  const std::string token = "abcdefghijklmnopqrstuvwxyzabcdefghij";
  PackRng a(7), b(7), c(8);
  const std::string sa = ScrambleToken(token, a);
  EXPECT_EQ(sa, ScrambleToken(token, b));
  const std::string sc = ScrambleToken(token, c);
  EXPECT_NE(sa, sc);
  EXPECT_TRUE(SameToken(sa, sc));
  EXPECT_EQ(UnscrambleToken(sa), token);
}

TEST(TokenFilter, FailedTokensNeverMatch) {
  PackRng rng(3);
  const std::string good = ScrambleToken("abcdefghijklmnopqrstuvwxyzabcdefghij", rng);
  std::string damaged = good;
  damaged[10] = damaged[10] == 'b' ? 'c' : 'b';
  const std::string cases[] = {"", "bb", "bbbbbbbb", "not a token", damaged};
  std::string plain;
  for (const auto& stored : cases) {
    EXPECT_FALSE(TokenFilter(stored, plain)) << stored;
    const std::string shown = UnscrambleToken(stored);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], '\x01');
    EXPECT_NE(shown, UnscrambleToken(stored));
    EXPECT_FALSE(SameToken(stored, stored)) << stored;
    EXPECT_FALSE(SameToken(stored, good)) << stored;
  }
  // An empty clear token is a valid token, but distinct from a missing one.
  const std::string emptyToken = ScrambleToken("", rng);
  EXPECT_TRUE(TokenFilter(emptyToken, plain));
  EXPECT_EQ(plain, "");
  EXPECT_FALSE(SameToken(emptyToken, ""));
}

} // namespace
