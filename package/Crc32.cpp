#include "package/Crc32.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

// Eight tables of 256 words, for eight bytes a step. Made on first use, on
// the heap: a zeroed global would still take its 8 KB in the program file
// (with -fdata-sections, mingw's GCC puts such globals in .data).
std::vector<uint32_t> MakeTables() {
  std::vector<uint32_t> t(8 * 256);
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  for (uint32_t n = 256; n < 8 * 256; ++n)
    t[n] = (t[n - 256] >> 8) ^ t[t[n - 256] & 0xFF];
  return t;
}

} // namespace

// The words are read in the machine's order.
static_assert(std::endian::native == std::endian::little);

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  static const std::vector<uint32_t> tables = MakeTables();
  const uint32_t* t = tables.data();
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (; size >= 8; size -= 8, p += 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= crc;
    crc = t[1792 + (lo & 0xFF)] ^ t[1536 + ((lo >> 8) & 0xFF)] ^ t[1280 + ((lo >> 16) & 0xFF)] ^
          t[1024 + (lo >> 24)] ^ t[768 + (hi & 0xFF)] ^ t[512 + ((hi >> 8) & 0xFF)] ^
          t[256 + ((hi >> 16) & 0xFF)] ^ t[hi >> 24];
  }
  for (; size > 0; --size)
    crc = t[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
