// Adler-32 as zlib computes it (the check of a zlib stream), built for
// speed in the stub: every inflated byte passes here.
#pragma once
#include <cstddef>
#include <cstdint>

// The sum of the bytes that follow those summed to adler (1 to begin).
uint32_t Adler32(uint32_t adler, const void* data, size_t size);
