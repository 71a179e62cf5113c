#include "package/Inflate.h"

#include "package/Adler32.h"

#include <cstring>

// The decoding loop, where nearly every output byte is made, is built for
// speed even in the stub, which is built for size (a few hundred bytes).
#if defined(__GNUC__) && !defined(__clang__)
#define FAST_LOOP __attribute__((optimize("O2")))
#else
#define FAST_LOOP
#endif

namespace {

constexpr unsigned kHist = 32768; // the farthest a match reaches back
constexpr unsigned kOut = 65536;  // output per piece beyond the history
constexpr unsigned kRoot = 10;    // codes up to this long decode in one lookup
constexpr unsigned kRootMask = (1u << kRoot) - 1;
constexpr unsigned kMaxMatch = 258;

// A Huffman code: a lookup of the codes up to kRoot bits (symbol << 4 |
// length; 0 where a longer code starts or no code is), and the canonical
// form for the longer ones.
struct Huff {
  uint16_t fast[1u << kRoot];
  uint16_t count[16];
  uint16_t sym[288];
};

enum Kind { kCodeLengths, kLengths, kDistances };

const uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kCodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

unsigned LenExtra(unsigned i) {
  return i < 8 || i == 28 ? 0 : (i - 4) >> 2;
}
unsigned DistExtra(unsigned i) {
  return i < 4 ? 0 : (i >> 1) - 1;
}

const char kTruncated[] = "truncated";
const char kBadHeader[] = "bad header";
const char kBadBlock[] = "bad block";
const char kBadCodes[] = "bad code lengths";
const char kBadCode[] = "bad code";
const char kBadDistance[] = "bad distance";
const char kBadCheck[] = "bad check";

// zlib's rules: an over-subscribed code is refused, and so is an incomplete
// one, but for lengths and distances a single 1-bit code (or none at all)
// is taken; the missing code is an error only when it is met.
bool Build(Huff& h, const uint8_t* lens, unsigned n, Kind kind) {
  std::memset(h.count, 0, sizeof h.count);
  for (unsigned i = 0; i < n; ++i)
    ++h.count[lens[i]];
  int left = 1;
  unsigned max = 0;
  for (unsigned len = 1; len < 16; ++len) {
    left = (left << 1) - h.count[len];
    if (left < 0) return false;
    if (h.count[len]) max = len;
  }
  if (max && left > 0 && (kind == kCodeLengths || max != 1)) return false;
  uint16_t offs[16];
  offs[1] = 0;
  for (unsigned len = 1; len < 15; ++len)
    offs[len + 1] = offs[len] + h.count[len];
  for (unsigned i = 0; i < n; ++i)
    if (lens[i]) h.sym[offs[lens[i]]++] = static_cast<uint16_t>(i);
  std::memset(h.fast, 0, sizeof h.fast);
  unsigned code = 0, k = 0;
  for (unsigned len = 1; len <= kRoot; ++len, code <<= 1)
    for (unsigned c = h.count[len]; c; --c, ++code, ++k) {
      // Codes are sent from their top bit: the lookup is by reversed code.
      unsigned rev = 0;
      for (unsigned b = 0; b < len; ++b)
        rev |= ((code >> b) & 1) << (len - 1 - b);
      for (unsigned i = rev; i <= kRootMask; i += 1u << len)
        h.fast[i] = static_cast<uint16_t>(h.sym[k] << 4 | len);
    }
  return true;
}

// A code longer than the lookup, bit by bit; -1 for none.
__attribute__((noinline)) int Canonical(const Huff& h, uint32_t bb, unsigned& n) {
  int code = 0, first = 0, index = 0;
  for (unsigned len = 1; len < 16; ++len, bb >>= 1) {
    code |= bb & 1;
    const int count = h.count[len];
    if (code - first < count) {
      n = len;
      return h.sym[index + code - first];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

// The symbol at the front of bb (at least 15 bits there) and its length.
inline int Lookup(const Huff& h, uint32_t bb, unsigned& n) {
  const unsigned e = h.fast[bb & kRootMask];
  if (!e) return Canonical(h, bb, n);
  n = e & 15;
  return e >> 4;
}

inline uint32_t Le32(const unsigned char* p) {
  return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

struct Inflater::State {
  enum Mode { Header, Block, Stored, Codes, Check, Done, Bad };

  explicit State(IInflateSource& source) : src(source), out(win), hashed(win) {}

  IInflateSource& src;
  const unsigned char* in = nullptr;
  const unsigned char* inEnd = nullptr;
  // Bits not yet used, from the lowest; above the count it holds zeros or
  // the bits of the next input bytes.
  uint32_t bb = 0;
  unsigned bits = 0;
  Mode mode = Header;
  bool last = false;
  unsigned stored = 0; // bytes left in a stored block
  unsigned matchLen = 0, matchDist = 0;
  const char* error = nullptr;
  uint32_t adler = 1;
  unsigned char* out;
  unsigned char* hashed; // output summed so far
  Huff lit, dist;
  uint8_t lens[320];
  unsigned char win[kHist + kOut];

  unsigned char* Limit() { return win + sizeof win; }

  void Fail(const char* why) {
    error = why;
    mode = Bad;
  }
  bool Need(unsigned n) {
    while (bits < n) {
      if (in == inEnd) {
        const unsigned char* p = nullptr;
        const size_t got = src.Pull(p);
        if (!got) {
          Fail(kTruncated);
          return false;
        }
        in = p;
        inEnd = p + got;
      }
      bb |= uint32_t(*in++) << bits;
      bits += 8;
    }
    return true;
  }
  unsigned Take(unsigned n) {
    const unsigned v = bb & ((1u << n) - 1);
    bb >>= n;
    bits -= n;
    return v;
  }
  // -1 with the stream refused. A sound stream has its 32-bit check after
  // every code, so 15 bits are always there.
  int Decode(const Huff& h) {
    if (!Need(15)) return -1;
    unsigned n = 0;
    const int sym = Lookup(h, bb, n);
    if (sym < 0)
      Fail(kBadCode);
    else
      Take(n);
    return sym;
  }
  void Sum() {
    adler = Adler32(adler, hashed, static_cast<size_t>(out - hashed));
    hashed = out;
  }

  void Run();
  bool BlockHeader();
  bool Dynamic();
  bool Fast();
};

bool Inflater::State::Dynamic() {
  if (!Need(14)) return false;
  const unsigned nlen = Take(5) + 257, ndist = Take(5) + 1, ncode = Take(4) + 4;
  if (nlen > 286 || ndist > 30) {
    Fail(kBadBlock);
    return false;
  }
  std::memset(lens, 0, 19);
  for (unsigned i = 0; i < ncode; ++i) {
    if (!Need(3)) return false;
    lens[kCodeOrder[i]] = static_cast<uint8_t>(Take(3));
  }
  if (!Build(lit, lens, 19, kCodeLengths)) {
    Fail(kBadCodes);
    return false;
  }
  for (unsigned have = 0; have < nlen + ndist;) {
    const int sym = Decode(lit);
    if (sym < 0) return false;
    if (sym < 16) {
      lens[have++] = static_cast<uint8_t>(sym);
      continue;
    }
    unsigned val = 0, rep;
    if (sym == 16) {
      if (!have) {
        Fail(kBadCodes);
        return false;
      }
      if (!Need(2)) return false;
      val = lens[have - 1];
      rep = 3 + Take(2);
    } else if (sym == 17) {
      if (!Need(3)) return false;
      rep = 3 + Take(3);
    } else {
      if (!Need(7)) return false;
      rep = 11 + Take(7);
    }
    if (have + rep > nlen + ndist) {
      Fail(kBadCodes);
      return false;
    }
    std::memset(lens + have, static_cast<int>(val), rep);
    have += rep;
  }
  // Without an end-of-block code no block can end.
  if (!lens[256] || !Build(lit, lens, nlen, kLengths) ||
      !Build(dist, lens + nlen, ndist, kDistances)) {
    Fail(kBadCodes);
    return false;
  }
  return true;
}

bool Inflater::State::BlockHeader() {
  if (!Need(3)) return false;
  last = Take(1);
  switch (Take(2)) {
  case 0: {
    Take(bits & 7);
    if (!Need(16)) return false;
    const unsigned len = Take(16);
    if (!Need(16)) return false;
    if (len != (~Take(16) & 0xFFFF)) {
      Fail(kBadBlock);
      return false;
    }
    stored = len;
    mode = Stored;
    return true;
  }
  case 1:
    std::memset(lens, 8, 144);
    std::memset(lens + 144, 9, 112);
    std::memset(lens + 256, 7, 24);
    std::memset(lens + 280, 8, 8);
    Build(lit, lens, 288, kLengths);
    // 32 distance codes make the code complete; 30 and 31 are errors.
    std::memset(lens, 5, 32);
    Build(dist, lens, 32, kDistances);
    break;
  case 2:
    if (!Dynamic()) return false;
    break;
  default:
    Fail(kBadBlock);
    return false;
  }
  mode = Codes;
  return true;
}

// Codes while there are enough input bytes and output room for any one
// code, without checking either; the caller does the rest. True at the
// block's end.
FAST_LOOP bool Inflater::State::Fast() {
  const unsigned char* p = in;
  const unsigned char* const pEnd = inEnd - 16;
  unsigned char* o = out;
  unsigned char* const oEnd = Limit() - kMaxMatch - 4;
  uint32_t b = bb;
  unsigned nb = bits;
  bool ended = false;
  const char* why = nullptr;
  // Whole bytes up to 24 bits and more in the buffer (the next byte's low
  // bits go above the count; they are the same bits a later load adds).
  const auto refill = [&] {
    b |= Le32(p) << nb;
    p += (31 - nb) >> 3;
    nb |= 24;
  };
  while (p <= pEnd && o <= oEnd) {
    refill();
    unsigned n = 0;
    int sym = Lookup(lit, b, n);
    if (sym < 0) {
      why = kBadCode;
      break;
    }
    b >>= n;
    nb -= n;
    if (sym < 256) {
      *o++ = static_cast<unsigned char>(sym);
      continue;
    }
    if (sym == 256) {
      ended = true;
      break;
    }
    sym -= 257;
    if (sym >= 29) {
      why = kBadCode;
      break;
    }
    unsigned x = LenExtra(sym);
    unsigned len = kLenBase[sym] + (b & ((1u << x) - 1));
    b >>= x;
    nb -= x;
    refill();
    sym = Lookup(dist, b, n);
    if (sym < 0 || sym >= 30) {
      why = kBadCode;
      break;
    }
    b >>= n;
    nb -= n;
    x = DistExtra(sym);
    if (nb < x) refill();
    const unsigned d = kDistBase[sym] + (b & ((1u << x) - 1));
    b >>= x;
    nb -= x;
    if (d > static_cast<unsigned>(o - win)) {
      why = kBadDistance;
      break;
    }
    const unsigned char* from = o - d;
    unsigned char* const end = o + len;
    if (d >= 4) {
      // Four bytes a step may write past the match; the room is there.
      do {
        std::memcpy(o, from, 4);
        o += 4;
        from += 4;
      } while (o < end);
      o = end;
    } else if (d == 1) {
      std::memset(o, o[-1], len);
      o = end;
    } else {
      do
        *o++ = *from++;
      while (o < end);
    }
  }
  in = p;
  bb = b;
  bits = nb;
  out = o;
  if (why) Fail(why);
  return ended;
}

void Inflater::State::Run() {
  for (;;) {
    switch (mode) {
    case Header: {
      if (!Need(16)) return;
      const unsigned cmf = Take(8), flg = Take(8);
      // A preset dictionary is refused: nothing here could supply one.
      if ((cmf << 8 | flg) % 31 || (cmf & 15) != 8 || (cmf >> 4) > 7 || (flg & 32)) {
        Fail(kBadHeader);
        return;
      }
      mode = Block;
      break;
    }
    case Block:
      if (!BlockHeader()) return;
      break;
    case Stored:
      while (stored) {
        if (out == Limit()) return;
        if (bits) {
          // Whole bytes still in the bit buffer come first.
          *out++ = static_cast<unsigned char>(Take(8));
          --stored;
          continue;
        }
        bb = 0;
        if (in == inEnd && !Need(8)) return;
        if (bits) continue;
        size_t n = static_cast<size_t>(inEnd - in);
        if (n > stored) n = stored;
        if (n > static_cast<size_t>(Limit() - out)) n = static_cast<size_t>(Limit() - out);
        std::memcpy(out, in, n);
        out += n;
        in += n;
        stored -= static_cast<unsigned>(n);
      }
      mode = last ? Check : Block;
      break;
    case Codes:
      for (;;) {
        while (matchLen && out != Limit()) {
          *out = out[-static_cast<ptrdiff_t>(matchDist)];
          ++out;
          --matchLen;
        }
        if (out == Limit()) return;
        if (inEnd - in >= 16 && Limit() - out >= static_cast<ptrdiff_t>(kMaxMatch + 4)) {
          const bool ended = Fast();
          if (mode == Bad) return;
          if (ended) break;
          if (out == Limit()) return;
        }
        int sym = Decode(lit);
        if (sym < 0) return;
        if (sym < 256) {
          *out++ = static_cast<unsigned char>(sym);
          continue;
        }
        if (sym == 256) break;
        sym -= 257;
        if (sym >= 29) {
          Fail(kBadCode);
          return;
        }
        unsigned x = LenExtra(sym);
        if (!Need(x)) return;
        matchLen = kLenBase[sym] + Take(x);
        sym = Decode(dist);
        if (sym < 0) return;
        if (sym >= 30) {
          Fail(kBadCode);
          return;
        }
        x = DistExtra(sym);
        if (!Need(x)) return;
        matchDist = kDistBase[sym] + Take(x);
        if (matchDist > static_cast<unsigned>(out - win)) {
          matchLen = 0;
          Fail(kBadDistance);
          return;
        }
      }
      mode = last ? Check : Block;
      break;
    case Check: {
      Sum();
      Take(bits & 7);
      uint32_t want = 0;
      for (int i = 0; i < 4; ++i) {
        if (!Need(8)) return;
        want = want << 8 | Take(8);
      }
      if (want != adler) {
        Fail(kBadCheck);
        return;
      }
      mode = Done;
      return;
    }
    case Done:
    case Bad:
      return;
    }
  }
}

Inflater::Inflater(IInflateSource& source) : s_(std::make_unique<State>(source)) {}

Inflater::~Inflater() = default;

InflateStatus Inflater::Next(const char*& p, size_t& n) {
  State& s = *s_;
  n = 0;
  if (s.mode == State::Done) return InflateStatus::End;
  if (s.mode == State::Bad) return InflateStatus::Bad;
  if (s.out == s.Limit()) {
    // Keep the history that matches may still reach.
    std::memmove(s.win, s.out - kHist, kHist);
    s.out = s.hashed = s.win + kHist;
  }
  unsigned char* const start = s.out;
  s.Run();
  if (s.out != start) {
    if (s.hashed < s.out) s.Sum();
    p = reinterpret_cast<const char*>(start);
    n = static_cast<size_t>(s.out - start);
    return InflateStatus::Output;
  }
  return s.mode == State::Done ? InflateStatus::End : InflateStatus::Bad;
}

const char* Inflater::Error() const {
  return s_->error ? s_->error : "";
}

size_t Inflater::Unused() const {
  return s_->bits / 8 + static_cast<size_t>(s_->inEnd - s_->in);
}
