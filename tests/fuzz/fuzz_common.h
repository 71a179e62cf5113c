// Helpers shared by the fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// A finding the sanitizers would not see: say what, then stop like a crash so
// libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                           \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);          \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

// The input cut at every "\x00\x00" into a few texts: one input drives a
// function that takes several arguments.
inline std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (parts.size() < count && i + 1 < size && data[i] == 0 && data[i + 1] == 0) {
      parts.emplace_back();
      ++i;
      continue;
    }
    parts.back() += static_cast<char>(data[i]);
  }
  parts.resize(count);
  return parts;
}

inline uint32_t Word(const std::string& s) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < s.size(); ++i)
    v |= uint32_t(static_cast<unsigned char>(s[i])) << (8 * i);
  return v;
}

} // namespace fuzz
