/*
 * Implements the in-memory view read, a read-ahead cache over another file, and two helpers that
 * turn short reads into shorter text or zero bytes.
 */
#include "package/ReadFile.h"

#include <algorithm>
#include <cstring>

size_t MemViewFile::ReadAt(int64_t off, void* buf, size_t n) {
  // off >= Size() also covers an empty view, so the subtraction below cannot underflow.
  if (off < 0 || off >= Size()) return 0;
  const size_t avail = view_.size() - static_cast<size_t>(off);
  if (n > avail) n = avail;
  std::memcpy(buf, view_.data() + off, n);
  return n;
}

size_t ReadAheadFile::ReadAt(int64_t off, void* buf, size_t n) {
  if (off < 0) return 0;
  // Reads of a whole piece or more bypass the cache and leave the held piece as it was.
  if (n >= kPiece) return f_.ReadAt(off, buf, n);
  // Refills when the request is not wholly inside the held bytes; with start_=0 and held_=65536,
  // off=65530 and n=10 refill from 65530.
  if (off < start_ || off + static_cast<int64_t>(n) > start_ + static_cast<int64_t>(held_)) {
    if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(kPiece);
    start_ = off;
    held_ = f_.ReadAt(off, piece_.get(), kPiece);
  }
  const int64_t skip = off - start_;
  // A refill at or past the file end holds 0 bytes, so skip 0 is not below held_ and the read
  // returns 0.
  if (skip >= static_cast<int64_t>(held_)) return 0;
  n = std::min(n, held_ - static_cast<size_t>(skip));
  std::memcpy(buf, piece_.get() + skip, n);
  return n;
}

std::string ReadBytes(IReadFile& f, int64_t off, size_t n) {
  std::string out(n, '\0');
  out.resize(n ? f.ReadAt(off, out.data(), n) : 0);
  return out;
}

uint32_t ReadU32(IReadFile& f, int64_t off) {
  unsigned char b[4] = {0, 0, 0, 0};
  f.ReadAt(off, b, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
