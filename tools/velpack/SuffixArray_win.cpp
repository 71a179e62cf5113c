#include "tools/velpack/DeltaMake.h"

#include <algorithm>
#include <numeric>

// No libdivsufsort for mingw: prefix doubling (n log^2 n), slower but the
// same array, so velpack.exe makes the same deltas.
std::vector<int32_t> SuffixArray(const std::string& bytes) {
  const int32_t n = static_cast<int32_t>(bytes.size());
  std::vector<int32_t> sa(n), rank(n), tmp(n);
  std::iota(sa.begin(), sa.end(), 0);
  for (int32_t i = 0; i < n; ++i)
    rank[i] = static_cast<uint8_t>(bytes[i]);
  for (int32_t k = 1; n > 1; k <<= 1) {
    const auto key = [&](int32_t i) { return i + k < n ? rank[i + k] : -1; };
    const auto less = [&](int32_t a, int32_t b) {
      return rank[a] != rank[b] ? rank[a] < rank[b] : key(a) < key(b);
    };
    std::sort(sa.begin(), sa.end(), less);
    tmp[sa[0]] = 0;
    for (int32_t i = 1; i < n; ++i)
      tmp[sa[i]] = tmp[sa[i - 1]] + (less(sa[i - 1], sa[i]) ? 1 : 0);
    rank.swap(tmp);
    if (rank[sa[n - 1]] == n - 1) break;
  }
  return sa;
}
