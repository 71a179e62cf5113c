#include "package/Adler32.h"

uint32_t Adler32(uint32_t adler, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t a = adler & 0xFFFF;
  uint32_t b = (adler >> 16) & 0xFFFF;
  while (size > 0) {
    // The most bytes whose sums cannot pass 32 bits before they are reduced.
    size_t n = size < 5552 ? size : 5552;
    size -= n;
    // Sixteen bytes a step: every inflated byte passes here, and the plain
    // loop took a third of the inflating time.
    for (; n >= 16; n -= 16, p += 16) {
#pragma GCC unroll 16
      for (int i = 0; i < 16; ++i) {
        a += p[i];
        b += a;
      }
    }
    for (; n > 0; --n) {
      a += *p++;
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return b << 16 | a;
}
