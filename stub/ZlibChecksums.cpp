// zlib's inflate refers to adler32 (the check of a zlib stream) and, when
// built with the gzip wrapper, crc32 (the stub's build leaves it out). zlib's
// own objects bring 7 KB of tables and functions the stub does not need, so
// the stub links these instead: linked as an object, they win over the
// library's.
#include "package/Adler32.h"
#include "package/Crc32.h"

#include <zlib.h>

extern "C" {

uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
  return buf ? Crc32(static_cast<uint32_t>(crc), buf, len) : 0;
}

uLong ZEXPORT adler32(uLong adler, const Bytef* buf, uInt len) {
  return buf ? Adler32(static_cast<uint32_t>(adler), buf, len) : 1;
}

} // extern "C"
