// The stub's inflater against zlib: fed in pieces (the first byte chooses
// their size), it must take what zlib takes and give the same bytes, refuse
// what zlib refuses, and never give a byte zlib would not.
#include "fuzz/fuzz_common.h"
#include "package/Inflate.h"

#include <zlib.h>

#include <algorithm>

namespace {

class Pieces : public IInflateSource {
public:
  Pieces(const unsigned char* p, size_t n, size_t piece) : p_(p), n_(n), piece_(piece) {}
  size_t Pull(const unsigned char*& p) override {
    const size_t k = std::min(piece_, n_ - pos_);
    p = p_ + pos_;
    pos_ += k;
    return k;
  }
  size_t Left() const { return n_ - pos_; }

private:
  const unsigned char* p_;
  size_t n_, piece_, pos_ = 0;
};

struct Outcome {
  bool ok = false;
  bool full = false; // stopped at the output limit
  std::string out;
  size_t unused = 0;
};

// Enough to pass the 32 KiB window and the inflater's pieces a few times;
// more only costs time.
constexpr size_t kMaxOut = 1 << 18;

Outcome Zlib(const unsigned char* p, size_t n) {
  Outcome r;
  z_stream zs{};
  FUZZ_CHECK(inflateInit(&zs) == Z_OK);
  zs.next_in = const_cast<unsigned char*>(p);
  zs.avail_in = static_cast<uInt>(n);
  static unsigned char buf[65536];
  int z = Z_OK;
  while (z == Z_OK && r.out.size() < kMaxOut) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    z = inflate(&zs, Z_NO_FLUSH);
    r.out.append(reinterpret_cast<char*>(buf), sizeof buf - zs.avail_out);
  }
  r.ok = z == Z_STREAM_END;
  r.full = z == Z_OK;
  r.unused = zs.avail_in;
  inflateEnd(&zs);
  return r;
}

Outcome Ours(const unsigned char* p, size_t n, size_t piece) {
  Outcome r;
  Pieces src(p, n, piece);
  Inflater z(src);
  const char* out = nullptr;
  size_t k = 0;
  InflateStatus s = InflateStatus::Output;
  while (r.out.size() < kMaxOut && (s = z.Next(out, k)) == InflateStatus::Output) {
    FUZZ_CHECK(k > 0);
    r.out.append(out, k);
  }
  r.ok = s == InflateStatus::End;
  r.full = s == InflateStatus::Output;
  if (r.ok) r.unused = z.Unused() + src.Left();
  return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + (data[0] & 0x0F) * 997;
  const Outcome lib = Zlib(data + 1, size - 1);
  const Outcome ours = Ours(data + 1, size - 1, piece);
  if (!ours.ok && !ours.full) {
    // A refused stream may stop sooner (by at most the two codes before a
    // cut), never give other bytes.
    FUZZ_CHECK(!lib.ok && (!lib.full || ours.out.size() + 2 * 258 >= kMaxOut));
    FUZZ_CHECK(ours.out.size() <= lib.out.size());
    FUZZ_CHECK(lib.out.compare(0, ours.out.size(), ours.out) == 0);
    return 0;
  }
  if (lib.full || ours.full) {
    // Both went past the limit: the bytes up to it agree.
    const size_t n = std::min(lib.out.size(), ours.out.size());
    FUZZ_CHECK(n >= kMaxOut);
    FUZZ_CHECK(lib.out.compare(0, n, ours.out, 0, n) == 0);
    return 0;
  }
  FUZZ_CHECK(lib.ok);
  FUZZ_CHECK(lib.out == ours.out);
  FUZZ_CHECK(lib.unused == ours.unused);
  return 0;
}
