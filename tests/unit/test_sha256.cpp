#include "support/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(Sha256, StandardVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest) {
  // One million 'a', fed in odd pieces that cross the 64-byte blocks at every offset.
  const std::string a(1000000, 'a');
  Sha256 sha;
  size_t pos = 0;
  for (size_t piece = 1; pos < a.size(); piece = piece % 131 + 1) {
    const size_t n = std::min(piece, a.size() - pos);
    sha.Update(a.data() + pos, n);
    pos += n;
  }
  sha.Update(nullptr, 0);
  const auto digest = sha.Final();
  EXPECT_EQ(HexLower(digest.data(), digest.size()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(Sha256Hex(a), HexLower(digest.data(), digest.size()));

  // Lengths around the padding boundary (55, 56, 63, 64 bytes) agree piecewise.
  for (size_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u}) {
    const std::string text(len, 'x');
    Sha256 split;
    split.Update(text.data(), len / 2);
    split.Update(text.data() + len / 2, len - len / 2);
    const auto d = split.Final();
    EXPECT_EQ(HexLower(d.data(), d.size()), Sha256Hex(text)) << len;
  }
  EXPECT_EQ(Sha256Hex(std::string(64, 'a')),
            "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Sha256, HexTexts) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(HexLower(bytes, sizeof bytes), "000fa0ff");
  EXPECT_EQ(HexLower(bytes, 0), "");

  const std::string lower = Sha256Hex("abc");
  std::string upper = lower;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {lower, true},
      {upper, true},
      {std::string(64, '0'), true},
      {"", false},
      {lower.substr(1), false},
      {lower + "0", false},
      {lower.substr(1) + "g", false},
      {std::string(1, ' ').append(lower, 1), false},
      {lower.substr(0, 63) + std::string(1, '\0'), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsSha256Hex(c.text), c.valid) << c.text;

  EXPECT_TRUE(SameSha256Hex(lower, upper));
  EXPECT_FALSE(SameSha256Hex(lower, Sha256Hex("abd")));
  // Nothing that is not a digest matches, not even itself.
  EXPECT_FALSE(SameSha256Hex("", ""));
  EXPECT_FALSE(SameSha256Hex("abc", "ABC"));
}

TEST(Sha256, FilesAreHashedInBlocks) {
  const fs::path dir =
      fs::temp_directory_path() /
      ("velkor_sha_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  std::string data;
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    data += static_cast<char>(x >> 24);
  }
  for (size_t len : {size_t(0), size_t(1), size_t(65536), size_t(65537), data.size()}) {
    const fs::path p = dir / (std::to_string(len) + ".bin");
    std::ofstream(p, std::ios::binary) << data.substr(0, len);
    EXPECT_EQ(Sha256OfFile(p.string()), Sha256Hex(data.substr(0, len))) << len;
  }
  EXPECT_EQ(Sha256OfFile((dir / "missing").string()), "");
  EXPECT_EQ(Sha256OfFile(dir.string()), "");
  fs::remove_all(dir);
}

} // namespace
