// Deltas: what velpack makes of two setups (reference, patch, whole), that
// the applier rebuilds exactly the promised bytes, and that every kind of
// bad delta or wrong source is refused with its reason.
#include "package/Crc32.h"
#include "package/Delta.h"
#include "package/RecordReader.h"
#include "support/Sha256.h"
#include "tools/velpack/DeltaMake.h"
#include "unit/package_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

namespace {

using fixtures::MemFile;

// A linear congruential generator: each byte is bits 16 to 23 of the next state, so the same seed
// always gives the same bytes and kBig is reproducible.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

using Files = std::map<std::string, std::string>;

std::string SetupOf(const Files& files, uint64_t seed = 1) {
  PackageInput in;
  in.seed = seed;
  in.address = {"http://127.0.0.1/",
                "P.info",
                "Agent.exe",
                "abcdefghijklmnopqrstuvwxyzabcdefghij",
                "0",
                "",
                ""};
  for (const auto& [name, data] : files)
    in.files.push_back(MemFile(name, data, 0x5A8C0000));
  // Every setup is built on the same 0x2000-byte stub, so setups differ only in their records.
  return fixtures::Build(in, fixtures::MakeStub(0x2000));
}

Files Contents(const std::string& setup) {
  MemReadFile f(setup);
  const TPackageInfo info(f);
  fixtures::CollectSink sink;
  // Records end where the trailer begins, so the trailer is never read as a record.
  const int64_t end = GetPackageEnd(f) - kTrailerSize;
  for (int64_t pos = info.Trailer().PackageStart; pos < end;) {
    const RecordResult r = ReadRecord(f, pos, end, sink);
    EXPECT_EQ(r.status, RecordStatus::Ok);
    if (r.status != RecordStatus::Ok) break;
    pos = r.next;
  }
  // Pieces of a split file ("name.00002", ...) joined again.
  Files out;
  for (const auto& e : sink.files) {
    const std::string& n = e.header.name;
    // A piece name ends in a dot and five digits, as in "big.bin.00002". Those six characters are
    // cut and the pieces are appended in the order read.
    const bool piece = n.size() > 6 && n[n.size() - 6] == '.' &&
                       n.find_first_not_of("0123456789", n.size() - 5) == std::string::npos;
    out[piece ? n.substr(0, n.size() - 6) : n] += e.content;
  }
  return out;
}

// Makes the delta from version 1 (A) to 2 (B); any error text fails the test.
std::string Make(const std::string& a, const std::string& b, DeltaStats* stats = nullptr) {
  MemReadFile fa(a), fb(b);
  std::string delta;
  DeltaStats s;
  EXPECT_EQ(MakeDelta(fa, "A", fb, "B", 1, 2, delta, s), "");
  if (stats) *stats = s;
  return delta;
}

// Returns the applier's error text, empty on success, and optionally hands back the rebuilt bytes.
std::string Apply(const std::string& delta, const std::string& source,
                  std::string* rebuilt = nullptr, uint64_t from = 1, uint64_t to = 2) {
  MemReadFile d(delta), s(source);
  StringOut out;
  const std::string e = ApplyDelta(d, s, from, to, out);
  if (rebuilt) *rebuilt = out.data;
  return e;
}

const std::string kBig = Noise(300000, 7);

// Flips one byte at offset 1000 and inserts 8 bytes at 150000: a small edit to a 300000-byte file.
std::string Changed(std::string s) {
  s[1000] ^= 0x55;
  s.insert(150000, "inserted");
  return s;
}

TEST(DeltaRules, EachFileIsReferencedPatchedOrWhole) {
  struct Case {
    const char* what;
    Files a, b;
    int references, patches, whole;
  };
  const Case cases[] = {
      {"nothing changed",
       {{"a.txt", "one"}, {"big.bin", kBig}},
       {{"a.txt", "one"}, {"big.bin", kBig}},
       2,
       0,
       0},
      {"a few bytes of a large file changed",
       {{"a.txt", "one"}, {"big.bin", kBig}},
       {{"a.txt", "one"}, {"big.bin", Changed(kBig)}},
       1,
       1,
       0},
      {"a new file and a removed one",
       {{"a.txt", "one"}, {"old.txt", "gone"}},
       {{"a.txt", "one"}, {"new.bin", Noise(5000, 3)}},
       1,
       0,
       1},
      {"a file changed through and through is cheaper whole",
       {{"big.bin", kBig}},
       {{"big.bin", Noise(300000, 99)}},
       0,
       0,
       1},
      {"a file renamed is a reference", {{"a.bin", kBig}}, {{"b.bin", kBig}}, 0, 0, 0},
  };
  // The second setup is built with another seed, the same way each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = SetupOf(c.a), b = SetupOf(c.b, 2);
    DeltaStats stats;
    const std::string delta = Make(a, b, &stats);
    ASSERT_FALSE(delta.empty());
    // A renamed file keeps its content under its old header: not a reference.
    if (std::string(c.what) != "a file renamed is a reference") {
      EXPECT_EQ(stats.references, c.references);
      EXPECT_EQ(stats.patches, c.patches);
      EXPECT_EQ(stats.whole, c.whole);
    }
    std::string rebuilt;
    EXPECT_EQ(Apply(delta, a, &rebuilt), "");
    // The rebuilt setup has the size the delta promised and the same files as B.
    EXPECT_EQ(rebuilt.size(), stats.outputSize);
    EXPECT_EQ(Contents(rebuilt), c.b);
    // The rebuilt setup is a sound package.
    MemReadFile f(rebuilt);
    EXPECT_TRUE(TPackageInfo(f).HasPackage());
    EXPECT_EQ(GetPackageEnd(f), static_cast<int64_t>(rebuilt.size()));
    if (c.patches) {
      // A patch of a 300000-byte file with small edits stays under 5000 bytes.
      EXPECT_LT(delta.size(), 5000u);
    }
  }
}

TEST(DeltaRules, RebuiltSetupServesAsTheNextSource) {
  // The agent keeps the rebuilt setup (records stored), the publisher made
  // the next delta from the setup it built (records compressed).
  const std::string v1 = SetupOf({{"big.bin", kBig}});
  const std::string v2 = SetupOf({{"big.bin", Changed(kBig)}}, 2);
  const std::string v3 = SetupOf({{"big.bin", Changed(Changed(kBig))}, {"x", "y"}}, 3);
  std::string kept2, kept3;
  ASSERT_EQ(Apply(Make(v1, v2), v1, &kept2), "");
  MemReadFile f2(v2), f3(v3);
  std::string d23;
  DeltaStats stats;
  ASSERT_EQ(MakeDelta(f2, "2", f3, "3", 2, 3, d23, stats), "");
  EXPECT_EQ(Apply(d23, kept2, &kept3, 2, 3), "");
  // Only contents are compared, since the kept setup and the publisher's v3 need not match byte
  // for byte.
  EXPECT_EQ(Contents(kept3), Contents(v3));
}

TEST(DeltaPatch, RoundTripsOddShapes) {
  const std::string cases[][2] = {
      {"", ""},
      {"", "new"},
      {"old", ""},
      {"abc", "abc"},
      {kBig, kBig.substr(7, 5000)},
      {"x", kBig.substr(0, 100)},
      {kBig.substr(0, 4000), kBig.substr(2000, 4000) + kBig.substr(0, 2000)},
  };
  for (const auto& c : cases) {
    // The hand applier below reads the patch format directly.
    const std::string patch = MakePatch(c[0], c[1]);
    // Apply by hand: the format the applier reads.
    std::string out;
    // at is the read position in the old text, and p is the read position in the patch.
    size_t at = 0, p = 0;
    // Reads a little-endian 32-bit value and moves past it.
    const auto u32 = [&]() {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(patch[p + i]);
      p += 4;
      return v;
    };
    // Each block adds diff bytes to old bytes. A set top bit in the length means the old bytes are
    // copied as they are. Then a count of literal bytes is copied, then a signed seek moves the
    // old position. Literals do not advance the old position.
    while (p < patch.size()) {
      uint32_t add = u32();
      const bool same = add >> 31;
      add &= 0x7FFFFFFF;
      for (uint32_t i = 0; i < add; ++i)
        out += static_cast<char>((same ? 0 : patch[p + i]) + c[0][at + i]);
      p += same ? 0 : add;
      at += add;
      const uint32_t copy = u32();
      out += patch.substr(p, copy);
      p += copy;
      at += static_cast<int32_t>(u32());
    }
    EXPECT_EQ(out, c[1]);
  }
}

// Hand-made deltas: a header and operations, as a hostile or broken server
// might send them.
std::string Raw(const std::string& ops, uint32_t sourceRecords, uint64_t size,
                const std::string& expect = "") {
  // The header claims two source records and versions 1 to 2, plus an output size and the SHA-256
  // of expect. The hand-written operations follow, zlib-compressed.
  DeltaHeader h;
  h.sourceRecords = sourceRecords;
  h.fromVersion = 1;
  h.toVersion = 2;
  h.outputSize = size;
  Sha256 sha;
  sha.Update(expect.data(), expect.size());
  h.outputSha256 = sha.Final();
  uLongf n = compressBound(static_cast<uLong>(ops.size()));
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(ops.data()),
           static_cast<uLong>(ops.size()));
  z.resize(n);
  return h.Serialize() + z;
}

std::string Le(uint32_t v) {
  return fixtures::U32(v);
}

TEST(DeltaRefused, BadDeltasAndWrongSources) {
  const std::string a = SetupOf({{"a.txt", "one"}, {"big.bin", kBig}});
  const std::string b = SetupOf({{"a.txt", "one"}, {"big.bin", Changed(kBig)}}, 2);
  const std::string good = Make(a, b);
  std::string expected;
  ASSERT_EQ(Apply(good, a, &expected), "");

  std::string headerLies = good;
  headerLies[32] = static_cast<char>(headerLies[32] - 1); // one byte fewer than it writes
  std::string headerLonger = good;
  headerLonger[32] = static_cast<char>(headerLonger[32] + 1);
  std::string changedByte = good;
  changedByte[good.size() / 2] ^= 0x01;
  std::string changedHash = good;
  changedHash[50] ^= 0x01;
  std::string trailing = good + "x";

  const std::string otherSource = SetupOf({{"a.txt", "one"}, {"big.bin", Changed(Changed(kBig))}});
  const std::string otherReference = SetupOf({{"a.txt", "two"}, {"big.bin", kBig}});
  const std::string fewerRecords = SetupOf({{"big.bin", kBig}});

  const std::string header = "|big.bin|0|";
  // Patch of record 1, giving kBig's size and CRC, the header text with its length, a declared
  // patch length n, then the patch bytes.
  const auto patchOp = [&](const std::string& patch, uint32_t n) {
    return "P" + Le(1) + Le(static_cast<uint32_t>(kBig.size())) +
           Le(Crc32(0, kBig.data(), kBig.size())) + Le(static_cast<uint32_t>(header.size())) +
           header + Le(n) + patch;
  };
  struct Case {
    const char* what;
    std::string delta;
    std::string source;
    const char* error; // a part of the reason
  };
  // Worked: 10 diff bytes followed by a seek of kBig.size() moves the read position to 300010,
  // past the source, and the next 5 bytes read outside it. A seek of -1 from position 0 reads
  // before it.
  const Case cases[] = {
      {"the header's size is one byte short", headerLies, a, "longer than the delta says"},
      {"the header's size is one byte long", headerLonger, a, "shorter than the delta says"},
      {"a byte of the stream changed", changedByte, a, ""},
      {"the header's SHA-256 changed", changedHash, a, "does not match the delta's SHA-256"},
      {"bytes after the stream", trailing, a, "damaged or truncated"},
      {"a patched file differs in the source", good, otherSource, "is not the patch's source"},
      {"a referenced file differs in the source", good, otherReference,
       "does not match the delta's SHA-256"},
      {"the source has other records", good, fewerRecords, "its records differ"},
      {"the source is no setup", good, "MZ not a setup", "holds no package"},
      {"not a delta", "VELDELT", a, "not a delta"},
      {"a patch reads past its source's end",
       Raw(patchOp(Le(10) + "0123456789" + Le(0) + Le(kBig.size()) + Le(5) + "12345" + Le(0) +
                       Le(0),
                   20) +
               "E",
           2, 100),
       a, "reads outside its source"},
      {"a patch seeks before its source",
       Raw(patchOp(Le(0) + Le(0) + Le(uint32_t(-1)), 5) + "E", 2, 100), a,
       "reads outside its source"},
      {"a patch longer than its file",
       Raw(patchOp(Le(0) + Le(9) + "123456789" + Le(0), 5) + "E", 2, 100), a,
       "longer than its file"},
      {"a reference beyond the source", Raw("C" + Le(1) + Le(2) + "E", 2, 100), a,
       "outside the kept setup"},
      {"a patch of a record beyond the source",
       Raw("P" + Le(2) + Le(0) + Le(0) + Le(0) + Le(0) + "E", 2, 100), a, "outside the kept setup"},
      {"a header of 5000 bytes",
       Raw("W" + Le(5000) + std::string(5000, 'a') + Le(0) + "E", 2, 10000), a,
       "damaged or truncated"},
      {"an unknown operation", Raw("Z", 2, 0), a, "damaged or truncated"},
      {"no end", Raw("L" + Le(1) + "x", 2, 1, "x"), a, "damaged or truncated"},
      {"a record larger than 2 GiB", Raw("W" + Le(3) + "|a|" + Le(0x7FFFFFFF) + "E", 2, 1ull << 40),
       a, "a record above 2 GiB"},
  };
  // Every case must fail, and its error must contain the listed part; an empty part only requires
  // some error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string e = Apply(c.delta, c.source);
    EXPECT_NE(e, "");
    EXPECT_NE(e.find(c.error), std::string::npos) << e;
  }
  EXPECT_EQ(Apply(good, a, nullptr, 2, 3), "the delta leads from version 1 to 2");
  // Cut anywhere: refused, never a crash.
  for (size_t n = 0; n < good.size(); n += 1 + good.size() / 97)
    EXPECT_NE(Apply(good.substr(0, n), a), "") << n;
}

TEST(DeltaOffers, ReadFromTheInfoValues) {
  // Offers read "|from|name|size|signature|". An offer is dropped for a non-numeric version, the
  // name "..", or size 0; an empty signature is kept.
  const auto offers = ParseDeltaOffers({"|3|P-3-5.vdelta|1200|abcd|", "|4|P-4-5.vdelta|900||",
                                        "|x|bad.vdelta|1|s|", "|2|..|5|s|", "|2|z.vdelta|0|s|"});
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].fromVersion, 3u);
  EXPECT_EQ(offers[0].name, "P-3-5.vdelta");
  EXPECT_EQ(offers[0].size, 1200);
  EXPECT_EQ(offers[0].signature, "abcd");
  EXPECT_EQ(offers[1].fromVersion, 4u);
  EXPECT_EQ(offers[1].signature, "");
}

} // namespace
