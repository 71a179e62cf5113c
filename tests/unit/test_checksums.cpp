#include "package/Adler32.h"
#include "package/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Bytes of every value, 0xFF runs (the largest sums before a reduction) and
// lengths around the loops' steps (8 and 16 bytes) and Adler-32's reduction
// block (5552 bytes), at every alignment, whole and split in two.
TEST(Checksums, CrcAndAdlerAsZlibAtEveryLengthAlignmentAndSplit) {
  std::string data(3 * 5552 + 64, '\xFF');
  for (size_t i = 0; i < 4096; ++i)
    data[i] = static_cast<char>(i * 131 + (i >> 8));
  const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; ++n)
    lengths.push_back(n);
  for (size_t n : {5551, 5552, 5553, 5552 + 16, 2 * 5552 + 7, 3 * 5552 + 33})
    lengths.push_back(n);
  for (size_t at = 0; at < 8; ++at) {
    for (size_t n : lengths) {
      SCOPED_TRACE("at " + std::to_string(at) + ", " + std::to_string(n) + " bytes");
      const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes + at, static_cast<uInt>(n)));
      const uint32_t adler = static_cast<uint32_t>(adler32(1, bytes + at, static_cast<uInt>(n)));
      EXPECT_EQ(Crc32(0, bytes + at, n), crc);
      EXPECT_EQ(Adler32(1, bytes + at, n), adler);
      const size_t half = n / 2 + at;
      if (half > n) continue;
      EXPECT_EQ(Crc32(Crc32(0, bytes + at, half), bytes + at + half, n - half), crc);
      EXPECT_EQ(Adler32(Adler32(1, bytes + at, half), bytes + at + half, n - half), adler);
    }
  }
}

} // namespace
