// CRC-32 as zlib computes it (polynomial 0xEDB88320, start value 0): the
// package's integrity tag. Our own, so the stub need not link zlib's tables.
#pragma once
#include <cstddef>
#include <cstdint>

// The CRC of the bytes that follow those summed to crc (0 to begin).
uint32_t Crc32(uint32_t crc, const void* data, size_t size);
