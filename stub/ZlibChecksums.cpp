// zlib's inflate refers to adler32 (the check of a zlib stream) and, when
// built with the gzip wrapper, crc32 (the stub's build leaves it out). zlib's
// own objects bring 7 KB of tables and functions the stub does not need, so
// the stub links these instead: linked as an object, they win over the
// library's.
#include "package/Crc32.h"

#include <zlib.h>

extern "C" {

uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
  return buf ? Crc32(static_cast<uint32_t>(crc), buf, len) : 0;
}

uLong ZEXPORT adler32(uLong adler, const Bytef* buf, uInt len) {
  if (!buf) return 1;
  uint32_t a = adler & 0xFFFF;
  uint32_t b = (adler >> 16) & 0xFFFF;
  while (len > 0) {
    // The most bytes whose sums cannot pass 32 bits before they are reduced.
    uInt n = len < 5552 ? len : 5552;
    len -= n;
    for (; n > 0; --n) {
      a += *buf++;
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return b << 16 | a;
}

} // extern "C"
