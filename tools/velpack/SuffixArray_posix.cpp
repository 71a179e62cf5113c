/*
 * Builds the suffix array with libdivsufsort; empty input gives an empty array, and so does a
 * library failure.
 */
#include "tools/velpack/DeltaMake.h"

#include <divsufsort.h>

std::vector<int32_t> SuffixArray(const std::string& bytes) {
  std::vector<int32_t> sa(bytes.size());
  if (!bytes.empty() && divsufsort(reinterpret_cast<const sauchar_t*>(bytes.data()), sa.data(),
                                   static_cast<saidx_t>(bytes.size())) != 0)
    sa.clear();
  return sa;
}
