/*
 * Checks Inflater against zlib. Streams made by zlib's deflate, or built bit by bit with Bits,
 * Code and Dynamic, are fed through PieceSource in pieces of many sizes. Each must give zlib's
 * bytes or be refused with a named reason, and an inflater that has ended must stay ended. Bytes
 * after a stream's end must be counted as unused: the Inflater's own leftovers plus whatever
 * PieceSource never handed out.
 */
#include "package/Inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Hands the stream over in pieces of a fixed size.
class PieceSource : public IInflateSource {
public:
  // Keeps a reference to the string, so the stream must outlive the source.
  PieceSource(const std::string& data, size_t piece) : data_(data), piece_(piece) {}
  size_t Pull(const unsigned char*& p) override {
    // Gives at most piece bytes, pointing into the string; once everything is out it returns 0
    // with the pointer at the end.
    const size_t n = std::min(piece_, data_.size() - pos_);
    p = reinterpret_cast<const unsigned char*>(data_.data()) + pos_;
    pos_ += n;
    return n;
  }
  // Bytes never pulled, added to the inflater's leftovers to count what follows the stream.
  size_t Left() const { return data_.size() - pos_; }

private:
  const std::string& data_;
  size_t piece_, pos_ = 0;
};

struct Result {
  bool ok = false;
  std::string out;
  size_t unused = 0;
  std::string error;
};

// Collects every Output chunk until another status comes, then checks that an error text is
// present exactly when the stream did not end cleanly.
Result Inflate(const std::string& stream, size_t piece) {
  PieceSource src(stream, piece);
  Inflater z(src);
  Result r;
  const char* p = nullptr;
  size_t n = 0;
  InflateStatus s;
  while ((s = z.Next(p, n)) == InflateStatus::Output) {
    EXPECT_GT(n, 0u);
    r.out.append(p, n);
  }
  r.ok = s == InflateStatus::End;
  r.error = z.Error();
  EXPECT_EQ(r.error.empty(), r.ok) << r.error;
  // Once ended, it stays so.
  EXPECT_EQ(z.Next(p, n), s);
  r.unused = z.Unused() + src.Left();
  return r;
}

// zlib's verdict on the same stream: whole, ended, nothing after it.
Result ZlibInflate(const std::string& stream) {
  z_stream zs{};
  Result r;
  if (inflateInit(&zs) != Z_OK) return r;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  zs.avail_in = static_cast<uInt>(stream.size());
  int z = Z_OK;
  char buf[4096];
  // The loop stops at Z_STREAM_END, at an error, or at Z_BUF_ERROR when a cut stream runs out of
  // input, and only the first counts as ok.
  while (z == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    z = inflate(&zs, Z_NO_FLUSH);
    r.out.append(buf, sizeof buf - zs.avail_out);
  }
  r.ok = z == Z_STREAM_END;
  // Input that zlib left unread after the end; the accepted cases require 0 here.
  r.unused = zs.avail_in;
  inflateEnd(&zs);
  return r;
}

std::string Deflated(const std::string& data, int level, int strategy) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  // deflateBound sizes the buffer, so the single Z_FINISH call always completes the stream.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Deflate's bits, written by hand for the streams zlib's deflate never makes.
class Bits {
public:
  // Deflate packs values least significant bit first; a byte is emitted as soon as 8 bits have
  // gathered.
  void Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 1) {
      acc_ |= (v & 1) << fill_;
      if (++fill_ == 8) Flush();
    }
  }
  // Huffman codes go from their top bit.
  void Code(uint32_t code, int len) {
    // Sends the code's top bit first, as deflate requires for Huffman codes.
    while (len--)
      Put(code >> len & 1, 1);
  }
  void Align() {
    // Pads with zero bits up to the byte boundary; does nothing when already aligned.
    if (fill_) Flush();
  }
  void Bytes(const std::string& s) {
    Align();
    out_ += s;
  }
  // The stream: header, blocks, and the check of content.
  std::string Zlib(const std::string& content, int header = 0x7801) {
    Align();
    // The two header bytes are written high byte first; the default 0x7801 is a multiple of 31, as
    // the header check needs.
    std::string s{char(header >> 8), char(header)};
    const uint32_t a = static_cast<uint32_t>(adler32(
        1, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    // The Adler-32 of the content is appended high byte first after the blocks.
    return s + out_ + char(a >> 24) + char(a >> 16) + char(a >> 8) + char(a);
  }

private:
  void Flush() {
    out_ += static_cast<char>(acc_);
    acc_ = 0;
    fill_ = 0;
  }
  std::string out_;
  uint32_t acc_ = 0;
  int fill_ = 0;
};

// The canonical codes of a set of lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lens) {
  // Counts the codes of each length, ignoring length 0.
  int count[16] = {};
  for (int l : lens)
    ++count[l];
  count[0] = 0;
  uint32_t next[16] = {}, code = 0;
  // Each length's first code follows the previous length's codes, shifted left by one. For the
  // lengths a:1, 256:2, 257:2 this gives next[1] = 0 and next[2] = 2, so a = 0, 256 = 10 and 257 =
  // 11.
  for (int len = 1; len < 16; ++len)
    next[len] = code = (code + count[len - 1]) << 1;
  std::vector<uint32_t> codes(lens.size());
  // Codes are handed out in symbol order within each length; symbols of length 0 keep code 0 and
  // are never sent.
  for (size_t s = 0; s < lens.size(); ++s)
    if (lens[s]) codes[s] = next[lens[s]]++;
  return codes;
}

// The order in which deflate sends the lengths of the code-length code.
const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Code {
  std::vector<int> lens;
  std::vector<uint32_t> codes;
  explicit Code(std::vector<int> l) : lens(std::move(l)), codes(CanonicalCodes(lens)) {}
  // at() makes a symbol outside the code, or a lens vector that is too short, throw rather than
  // write garbage.
  void Put(Bits& b, int sym) const { b.Code(codes.at(sym), lens.at(sym)); }
};

// A dynamic block's header. Lengths go out one symbol each unless a
// sequence of code-length symbols (symbol, extra bits value) is given.
struct Dynamic {
  Dynamic(std::vector<int> l, std::vector<int> d) : lit(std::move(l)), dist(std::move(d)) {}
  std::vector<int> lit, dist;
  // 0-12 in 4 bits, 13-18 in 5: complete.
  std::vector<int> cl = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
  std::vector<std::pair<int, int>> seq;

  void Header(Bits& b, bool last) const {
    b.Put(last, 1);
    b.Put(2, 2);
    // HLIT and HDIST are sent as counts less 257 and less 1, so lit needs at least 257 entries and
    // dist at least one.
    b.Put(static_cast<uint32_t>(lit.size() - 257), 5);
    b.Put(static_cast<uint32_t>(dist.size() - 1), 5);
    // HCLEN of 15 means all 19 code-length lengths follow, in kOrder.
    b.Put(19 - 4, 4);
    for (int i : kOrder)
      b.Put(cl[i], 3);
    const Code c(cl);
    std::vector<std::pair<int, int>> s = seq;
    if (s.empty()) {
      for (int l : lit)
        s.push_back({l, 0});
      for (int l : dist)
        s.push_back({l, 0});
    }
    // Symbol 16 repeats the previous length 3-6 times (2 extra bits), 17 gives 3-10 zeros (3
    // bits), and 18 gives 11-138 zeros (7 bits).
    for (auto [sym, extra] : s) {
      c.Put(b, sym);
      if (sym == 16) b.Put(extra, 2);
      if (sym == 17) b.Put(extra, 3);
      if (sym == 18) b.Put(extra, 7);
    }
  }
};

// Lengths with symbols at the given lengths, the rest 0.
std::vector<int> Lens(size_t n, std::vector<std::pair<int, int>> set) {
  std::vector<int> v(n, 0);
  // A symbol past n throws.
  for (auto [sym, len] : set)
    v.at(sym) = len;
  return v;
}

const Code& Fixed() {
  // The fixed literal/length code: 0-143 at 8 bits, 144-255 at 9, 256-279 at 7 and 280-287 at 8.
  static const Code c([] {
    std::vector<int> l(288, 8);
    std::fill(l.begin() + 144, l.begin() + 256, 9);
    std::fill(l.begin() + 256, l.begin() + 280, 7);
    return l;
  }());
  return c;
}

std::string Random(size_t n, uint32_t seed) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng());
  return s;
}

std::string Stored(const std::string& data) {
  Bits b;
  // A final block of type 0, aligned before its lengths.
  b.Put(1, 1);
  b.Put(0, 2);
  b.Align();
  const size_t n = data.size();
  // LEN and its one's complement NLEN follow, each two bytes, low byte first, then the data; the
  // data must fit in 65535 bytes.
  b.Bytes(std::string{char(n), char(n >> 8), char(~n), char(~n >> 8)} + data);
  return b.Zlib(data);
}

// A stored block, then a fixed block with a match of 258 at the given
// distance (code 29 reaches 24577 to 32768) and a few literals.
std::string FarMatch(unsigned dist, size_t before) {
  // before must fit in a stored block's 16-bit length.
  const std::string head = Random(before, 7);
  Bits b;
  // The stored block is not final, so the fixed block that follows still belongs to the stream.
  b.Put(0, 1);
  b.Put(0, 2);
  b.Align();
  b.Bytes(std::string{char(before), char(before >> 8), char(~before), char(~before >> 8)} + head);
  b.Put(1, 1);
  b.Put(1, 2);
  // Symbol 285 is length 258 and has no extra bits.
  Fixed().Put(b, 285);
  // Distance code 29 in the fixed distance code's 5 bits, then 13 extra bits holding the distance
  // less 24577.
  b.Code(29, 5);
  b.Put(dist - 24577, 13);
  for (int i = 0; i < 40; ++i)
    Fixed().Put(b, 'x');
  Fixed().Put(b, 256);
  std::string content = head;
  // Copying one byte at a time handles overlapping matches. When the distance reaches before the
  // start no match bytes are added; that stream is only used to be refused.
  for (int i = 0; i < 258 && dist <= before; ++i)
    content += content[content.size() - dist];
  return b.Zlib(content + std::string(40, 'x'));
}

struct Case {
  const char* name;
  std::function<std::string()> stream;
};

// Streams zlib takes: the same bytes in any piece size.
TEST(Inflate, SameBytesAsZlibInAnyPieces) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i)
    text +=
        "line " + std::to_string(i % 977) + " of the setup's text, " + std::to_string(i * 7) + "\n";
  const std::string random = Random(200000, 1);
  std::string mixed = text.substr(0, 50000) + random.substr(0, 70000) + text.substr(0, 90000);
  // The cases cover empty and one-byte input, every block type zlib's deflate makes and each of
  // its strategies, stored blocks of 0 and 65535 bytes, matches at the farthest distances, and
  // code shapes zlib's deflate never emits.
  const Case cases[] = {
      {"empty", [] { return Deflated("", 6, Z_DEFAULT_STRATEGY); }},
      {"one byte", [] { return Deflated("x", 6, Z_DEFAULT_STRATEGY); }},
      {"dynamic, level 9", [&] { return Deflated(text, 9, Z_DEFAULT_STRATEGY); }},
      {"dynamic, level 1", [&] { return Deflated(mixed, 1, Z_DEFAULT_STRATEGY); }},
      {"fixed", [&] { return Deflated(mixed, 6, Z_FIXED); }},
      {"stored by deflate", [&] { return Deflated(random, 0, Z_DEFAULT_STRATEGY); }},
      {"runs",
       [] { return Deflated(std::string(100000, 'a') + "b" + std::string(300, 'c'), 9, Z_RLE); }},
      {"Huffman only", [&] { return Deflated(text, 6, Z_HUFFMAN_ONLY); }},
      {"empty stored block", [] { return Stored(""); }},
      {"full stored block", [] { return Stored(Random(65535, 2)); }},
      {"match at 32768", [] { return FarMatch(32768, 32768); }},
      {"match at 24577", [] { return FarMatch(24577, 32768); }},
      {"one distance code of one bit",
       [] {
         // Canonical codes: a = 0, 256 = 10 and 257 = 11; a single distance code 0 of one bit.
         Dynamic d{Lens(258, {{'a', 1}, {256, 2}, {257, 2}}), Lens(1, {{0, 1}})};
         Bits b;
         d.Header(b, true);
         const Code lit(d.lit), dist(d.dist);
         lit.Put(b, 'a');
         lit.Put(b, 257); // length 3
         dist.Put(b, 0);  // distance 1
         lit.Put(b, 256);
         // "a", then length 3 at distance 1 copies it three times: "aaaa".
         return b.Zlib("aaaa");
       }},
      {"no distance codes, one end-of-block code",
       [] {
         // The only literal code is end-of-block, and the one distance length is 0.
         Dynamic d{Lens(257, {{256, 1}}), Lens(1, {})};
         Bits b;
         d.Header(b, true);
         Code(d.lit).Put(b, 256);
         return b.Zlib("");
       }},
      {"code lengths by repeats",
       [] {
         // 'a'..'d' and end-of-block at 3 bits, lengths sent as 18, 16 and 17.
         Dynamic d{Lens(257, {{'a', 3}, {'b', 3}, {'c', 3}, {'d', 3}, {256, 1}}),
                   Lens(1, {{0, 1}})};
         // 17 with 7 is 10 zeros (symbols 0-9); 18 with 76 is 87 zeros (10-96); then 3 for 'a',
         // and 16 repeats it for 'b', 'c' and 'd'; 18 with 127 is 138 zeros (101-238); 18 with 6
         // is 17 zeros (239-255); then 1 for end-of-block and 1 for the one distance code.
         d.seq = {{17, 7},   {18, 'a' - 10 - 11},        {3, 0}, {16, 0},
                  {18, 127}, {18, 256 - 'e' - 138 - 11}, {1, 0}, {1, 0}};
         Bits b;
         d.Header(b, true);
         const Code lit(d.lit);
         for (char c : std::string("abcd"))
           lit.Put(b, c);
         lit.Put(b, 256);
         return b.Zlib("abcd");
       }},
  };
  for (const Case& c : cases) {
    const std::string stream = c.stream();
    const Result want = ZlibInflate(stream);
    ASSERT_TRUE(want.ok) << c.name;
    // One byte at a time, a small odd size, a large buffer, and the whole stream in a single pull.
    for (size_t piece : {size_t(1), size_t(5), size_t(65536), stream.size() + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Result got = Inflate(stream, piece);
      EXPECT_TRUE(got.ok);
      EXPECT_TRUE(got.out == want.out) << got.out.size() << " bytes, not " << want.out.size();
      EXPECT_EQ(got.unused, 0u);
    }
  }
}

// Streams zlib refuses are refused, whatever the piece size.
TEST(Inflate, RefusesWhatZlibRefuses) {
  const std::string good = Deflated("some text, some text, some more text", 9, Z_DEFAULT_STRATEGY);
  // A header of the given method and window with its check right.
  const auto header = [](int cmf, int flg) {
    // Picks the lowest FLG bits that make CMF * 256 + FLG a multiple of 31, so that only the field
    // under test is wrong.
    const int h = cmf << 8 | (flg + (31 - (cmf * 256 + flg) % 31) % 31);
    Bits b;
    b.Put(1, 1);
    b.Put(1, 2);
    Fixed().Put(b, 256);
    return b.Zlib("", h);
  };
  const auto fixed = [](const std::function<void(Bits&)>& body) {
    Bits b;
    b.Put(1, 1);
    b.Put(1, 2);
    body(b);
    // Enough codes after the fault for the fast loop to meet it.
    for (int i = 0; i < 40; ++i)
      Fixed().Put(b, 'x');
    Fixed().Put(b, 256);
    return b.Zlib("");
  };
  const auto dynamic = [](Dynamic d) {
    Bits b;
    d.Header(b, true);
    // End-of-block is sent only when the code has one; otherwise the header alone must be refused.
    if (d.lit.size() > 256 && d.lit[256]) Code(d.lit).Put(b, 256);
    return b.Zlib("");
  };
  const std::vector<int> eob = Lens(257, {{256, 1}, {'a', 1}});
  struct Refused {
    const char* name;
    const char* why; // the reason given: a fault must not pass as another
    std::function<std::string()> stream;
  };
  const Refused cases[] = {
      {"header check", "bad header",
       [&] {
         std::string s = header(0x78, 0);
         // Flipping the low bit breaks the multiple of 31.
         s[1] ^= 1;
         return s;
       }},
      {"method 7", "bad header", [&] { return header(0x77, 0); }},
      {"window of 64 KiB", "bad header", [&] { return header(0x88, 0); }},
      {"preset dictionary", "bad header", [&] { return header(0x78, 0x20); }},
      {"block type 3", "bad block",
       [] {
         Bits b;
         b.Put(1, 1);
         // Block type 3 is reserved.
         b.Put(3, 2);
         return b.Zlib("");
       }},
      {"stored lengths that disagree", "bad block",
       [] {
         std::string s = Stored("abc");
         // Index 5 is NLEN's low byte: two header bytes, the block byte, then LEN at 3-4.
         s[5] ^= 1;
         return s;
       }},
      {"literal/length code 286", "bad code",
       [&] { return fixed([](Bits& b) { Fixed().Put(b, 286); }); }},
      {"distance code 30", "bad code",
       [&] {
         return fixed([](Bits& b) {
           Fixed().Put(b, 'a');
           Fixed().Put(b, 257);
           // Length 3, then distance code 30 in 5 bits: 30 and 31 are not valid distance codes.
           b.Code(30, 5);
         });
       }},
      {"distance before the start", "bad distance",
       [&] {
         return fixed([](Bits& b) {
           Fixed().Put(b, 'a');
           Fixed().Put(b, 257);
           // Only one byte has been written, so distance 2 reaches before the start.
           b.Code(1, 5); // distance 2
         });
       }},
      {"distance 32768 after 32767 bytes", "bad distance", [] { return FarMatch(32768, 32767); }},
      {"287 length codes", "bad block",
       [&] {
         // 287 is one more literal/length count than HLIT's largest value, 286.
         return dynamic({std::vector<int>(287, 9), Lens(1, {{0, 1}})});
       }},
      {"31 distance codes", "bad block",
       [&] {
         // 31 is one more distance count than HDIST allows.
         return dynamic({eob, std::vector<int>(31, 5)});
       }},
      {"incomplete code-length code", "bad code lengths",
       [&] {
         Dynamic d{eob, Lens(1, {{0, 1}})};
         // Without symbol 18 the code-length code's lengths add up to less than 1.
         d.cl[18] = 0;
         return dynamic(d);
       }},
      {"over-subscribed code-length code", "bad code lengths",
       [&] {
         Dynamic d{eob, Lens(1, {{0, 1}})};
         // Symbol 0 at 3 bits pushes the sum past 1.
         d.cl[0] = 3;
         return dynamic(d);
       }},
      {"repeat of nothing", "bad code lengths",
       [&] {
         Dynamic d{eob, Lens(1, {{0, 1}})};
         // 16 as the very first symbol has no previous length to repeat.
         d.seq = {{16, 0}};
         return dynamic(d);
       }},
      {"repeat past the lengths", "bad code lengths",
       [&] {
         Dynamic d{eob, Lens(1, {{0, 1}})};
         // Three repeats of 138 zeros come to 414, more than the 258 lengths sent.
         d.seq = {{18, 127}, {18, 127}, {18, 127}};
         return dynamic(d);
       }},
      {"no end-of-block code", "bad code lengths",
       [&] {
         // Symbol 256 has length 0, so no block could ever end.
         return dynamic({Lens(257, {{'a', 1}, {'b', 1}}), Lens(1, {})});
       }},
      {"over-subscribed literal code", "bad code lengths",
       [&] {
         // Three codes of one bit cannot all exist.
         return dynamic({Lens(257, {{'a', 1}, {'b', 1}, {256, 1}}), Lens(1, {})});
       }},
      {"incomplete literal code", "bad code lengths",
       [&] {
         // Three codes of two bits leave one code unused.
         return dynamic({Lens(257, {{'a', 2}, {'b', 2}, {256, 2}}), Lens(1, {})});
       }},
      {"incomplete distance code", "bad code lengths",
       [&] {
         // Two distance codes of two bits are incomplete; the stream ends without using them, so
         // the header alone must be refused.
         return dynamic({eob, Lens(2, {{0, 2}, {1, 2}})});
       }},
      {"the missing code of a single-code set", "bad code",
       [] {
         Dynamic d{Lens(257, {{256, 1}}), Lens(1, {})};
         Bits b;
         d.Header(b, true);
         // The lone code is 0, so bit 1 is a code no symbol has.
         b.Put(1, 1);
         return b.Zlib("");
       }},
      {"wrong check", "bad check",
       [&] {
         std::string s = good;
         // The last byte is the low byte of the Adler-32.
         s.back() ^= 1;
         return s;
       }},
      {"check of a stored stream", "bad check",
       [] {
         std::string s = Stored("abc");
         // Index 7 is the first data byte, after the header, the block byte, LEN and NLEN, so the
         // content no longer matches its check.
         s[7] ^= 1;
         return s;
       }},
  };
  for (const Refused& c : cases) {
    const std::string stream = c.stream();
    // Each case is confirmed to be refused by zlib before the Inflater is judged.
    ASSERT_FALSE(ZlibInflate(stream).ok) << c.name;
    for (size_t piece : {size_t(1), stream.size()}) {
      const Result r = Inflate(stream, piece);
      EXPECT_FALSE(r.ok) << c.name << ", pieces of " << piece;
      // The reason must match exactly, so that a fault is never reported as another.
      EXPECT_EQ(r.error, c.why) << c.name << ", pieces of " << piece;
    }
  }
}

// Cut anywhere, a stream is refused; with bytes after it, they are told.
TEST(Inflate, TruncatedAnywhereAndDataAfterTheEnd) {
  std::string data = Random(3000, 3);
  // 11000 bytes with repeats, so the deflated stream uses both literals and matches.
  data += data + std::string(2000, 'z') + data;
  for (const std::string& stream :
       {Deflated(data, 9, Z_DEFAULT_STRATEGY), Stored(Random(300, 4))}) {
    // Every prefix shorter than the whole stream, fed in pieces of 1 to 20 bytes as the cut
    // varies, must fail.
    for (size_t cut = 0; cut < stream.size(); ++cut) {
      const std::string part = stream.substr(0, cut);
      ASSERT_FALSE(Inflate(part, 1 + cut % 20).ok) << "cut at " << cut;
    }
    const Result r = Inflate(stream + "xyz", 7);
    EXPECT_TRUE(r.ok);
    // The 3 bytes after the end are reported as unused, not taken as part of the stream.
    EXPECT_EQ(r.unused, 3u);
  }
}

} // namespace
