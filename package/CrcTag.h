// Integrity tag of a disk file: the trailer's reserved bytes 20..27 hold the
// four bytes "VCRC" and then the CRC-32 (zlib's, little-endian) of the disk
// file's package bytes: from the trailer's PackageStart (the first text block
// on disk 1, the first record on later disks) up to the trailer. A trailer
// without the tag is checked by its checksum alone.
#pragma once
#include "package/PackageInfo.h"

#include <cstdint>

constexpr unsigned char kCrcTag[4] = {'V', 'C', 'R', 'C'};

inline bool HasCrcTag(const TPackTrailer& t) {
  return t.Reserved20[0] == kCrcTag[0] && t.Reserved20[1] == kCrcTag[1] &&
         t.Reserved20[2] == kCrcTag[2] && t.Reserved20[3] == kCrcTag[3];
}

inline uint32_t StoredCrc(const TPackTrailer& t) {
  return static_cast<uint32_t>(t.Reserved20[4]) | static_cast<uint32_t>(t.Reserved20[5]) << 8 |
         static_cast<uint32_t>(t.Reserved20[6]) << 16 |
         static_cast<uint32_t>(t.Reserved20[7]) << 24;
}

inline void SetCrcTag(TPackTrailer& t, uint32_t crc) {
  for (int i = 0; i < 4; ++i)
    t.Reserved20[i] = kCrcTag[i];
  for (int i = 0; i < 4; ++i)
    t.Reserved20[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}
