/*
 * Builds a delta that turns one single-file setup package into another, and describes an existing
 * delta as text. MakeDelta reads both setups into head bytes, trailer and file records, then
 * writes a list of operations: H patches the source head into the new head, C reuses runs of
 * unchanged source records, P patches a record against the same-named source record, W carries a
 * record whole, L carries the new trailer and E ends the list. Patches come from MakePatch, a
 * bsdiff-style matcher over a suffix array of the source. The operations are deflated behind a
 * DeltaHeader that holds the rebuilt size and SHA-256, and the delta is applied to the source once
 * before MakeDelta reports success. DescribeDelta inflates those operations and walks them with
 * the same layout.
 */
#include "tools/velpack/DeltaMake.h"

#include "package/Crc32.h"
#include "package/CrcTag.h"
#include "package/Delta.h"
#include "package/PackageInfo.h"
#include "package/RecordReader.h"
#include "support/Sha256.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// Little-endian: 0x01020304 goes out as bytes 04 03 02 01, the order GetU32 reads back.
void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s += static_cast<char>(v >> (8 * i));
}

// The caller must make sure at + 4 <= s.size(); DescribeDelta does this through need().
uint32_t GetU32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Counts the equal bytes from a[ai] and b[bi], stopping at the first difference or at the end of
// either string.
int64_t MatchLength(const std::string& a, int64_t ai, const std::string& b, int64_t bi) {
  int64_t n = 0;
  const int64_t most = std::min<int64_t>(a.size() - ai, b.size() - bi);
  while (n < most && a[ai + n] == b[bi + n])
    ++n;
  return n;
}

// The longest match of dst[at..] among the suffixes sa[st..en] of src.
int64_t Search(const std::vector<int32_t>& sa, const std::string& src, const std::string& dst,
               int64_t at, int64_t st, int64_t en, int64_t& pos) {
  // Halves the range of sorted suffixes toward where dst[at..] would sort. A suffix that is a
  // prefix of dst[at..] counts as not less, so en moves onto it.
  while (en - st >= 2) {
    const int64_t x = st + (en - st) / 2;
    // Up to the first difference (memcmp's checkers read the whole length).
    const int64_t n = MatchLength(src, sa[x], dst, at);
    const bool less = sa[x] + n < static_cast<int64_t>(src.size()) &&
                      at + n < static_cast<int64_t>(dst.size()) &&
                      static_cast<uint8_t>(src[sa[x] + n]) < static_cast<uint8_t>(dst[at + n]);
    if (less)
      st = x;
    else
      en = x;
  }
  // The longest match sits beside the insertion point, so only the two remaining neighbours are
  // measured; on a tie, sa[en] wins.
  const int64_t x = MatchLength(src, sa[st], dst, at);
  const int64_t y = MatchLength(src, sa[en], dst, at);
  pos = x > y ? sa[st] : sa[en];
  return std::max(x, y);
}

// Starts with a buffer of compressBound bytes, cuts it to the size zlib wrote, and returns "" if
// compress2 fails.
std::string Deflate(const std::string& s) {
  uLongf n = compressBound(static_cast<uLong>(s.size()));
  std::string out(n, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
                static_cast<uLong>(s.size()), Z_BEST_COMPRESSION) != Z_OK)
    return "";
  out.resize(n);
  return out;
}

struct Record {
  std::string header, content;
};

// Sink for ReadRecord that keeps one record's header and appends every data chunk. file records
// whether BeginFile ran, because ReadSetup refuses a record without a file.
class RecordCollector : public IRecordSink {
public:
  Record r;
  bool file = false;
  bool BeginFile(const RecordHeader& h) override {
    r.header = h.header;
    return file = true;
  }
  bool Data(const char* p, size_t n) override {
    r.content.append(p, n);
    return true;
  }
  bool EndFile() override { return true; }
};

struct Setup {
  std::string head; // as a delta's source reads it
  std::string rawHead;
  TPackTrailer trailer;
  std::vector<Record> records;
};

// Fills s with the head as DeltaSourceHead returns it, the raw bytes before the first record, the
// trailer and every record. Returns an error naming path, or "" on success.
std::string ReadSetup(IReadFile& f, const std::string& path, Setup& s) {
  const TPackageInfo info(f);
  if (!info.HasPackage()) return path + " holds no package";
  if (info.HasNextDisk() || info.SpannedCdRelaunch())
    return path + " is spanned over disk files: a delta needs a setup in one file";
  int64_t start = 0;
  s.head = DeltaSourceHead(f, start);
  if (s.head.empty()) return path + ": its image and text blocks cannot be read";
  s.rawHead = ReadBytes(f, 0, static_cast<size_t>(start));
  s.trailer = ReadTrailer(f);
  // Records run from start up to the trailer, whose length is taken off the package end.
  const int64_t end = GetPackageEnd(f) - s.trailer.TrailerLength;
  for (int64_t pos = start; pos < end;) {
    RecordCollector c;
    const RecordResult r = ReadRecord(f, pos, end, c);
    if (r.status != RecordStatus::Ok) return path + " is damaged: " + r.error;
    if (!c.file) return path + " holds a record without a file";
    if (static_cast<int64_t>(c.r.content.size()) > kDeltaMaxSource)
      return path + ": a record above " + std::to_string(kDeltaMaxSource) + " bytes";
    s.records.push_back(std::move(c.r));
    pos = r.next;
  }
  return "";
}

// The length field holds the negated total of header, NUL and content, modulo 2^32. A 10-byte
// header with 100 bytes of content gives 111, written as 0xFFFFFF91.
std::string StoredRecord(const std::string& header, const std::string& content) {
  std::string s;
  PutU32(s, uint32_t(0) - uint32_t(header.size() + 1 + content.size()));
  return s + header + '\0' + content;
}

std::string NameOf(const std::string& header) {
  RecordHeader h;
  ParseRecordHeader(header, h);
  return h.name;
}

// Equal bytes worth an entry of their own (12 bytes of lengths).
constexpr int64_t kSameRun = 32;

} // namespace

// Writes entries of add length, difference bytes, copy length, literal bytes and a signed seek,
// which together rebuild dst from src. An empty src gives one entry that copies all of dst.
// Returns "" if the suffix array does not cover src.
std::string MakePatch(const std::string& src, const std::string& dst) {
  std::string out;
  const int64_t srcSize = static_cast<int64_t>(src.size());
  const int64_t dstSize = static_cast<int64_t>(dst.size());
  // One region: add bytes of dst at `at` built from src at `from`, then copy literal bytes of dst,
  // then seek, the move of the source position before the next region.
  const auto emit = [&](int64_t add, int64_t from, int64_t at, int64_t copy, int64_t seek) {
    // Stretches of equal bytes go as the source's bytes (top bit set), so an
    // unchanged stretch costs a few bytes, not a run of zero differences.
    const auto equal = [&](int64_t i) { return dst[at + i] == src[from + i]; };
    std::vector<std::pair<bool, int64_t>> pieces; // (same, length)
    // Example with add=100, bytes 0..4 equal, 5..49 different and 50..99 equal. The run of 5 is
    // short, so a difference piece spans 0..49. The run from 50 reaches the end and becomes a same
    // piece of 50.
    for (int64_t i = 0; i < add;) {
      int64_t run = 0;
      while (i + run < add && equal(i + run))
        ++run;
      if (run >= kSameRun || i + run == add) {
        pieces.emplace_back(true, run);
        i += run;
        continue;
      }
      // After a short equal run, the difference piece grows until 32 equal bytes appear in a row.
      // j is then moved back to the start of that run so the run becomes its own same piece.
      int64_t j = i + run, same = 0;
      while (j < add && same < kSameRun)
        same = equal(j++) ? same + 1 : 0;
      if (same >= kSameRun) j -= same;
      pieces.emplace_back(false, j - i);
      i = j;
    }
    // With add 0, one empty difference piece keeps the entry's add field present.
    if (pieces.empty()) pieces.emplace_back(false, 0);
    int64_t i = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
      const auto [same, n] = pieces[k];
      PutU32(out, (same ? 0x80000000u : 0u) | static_cast<uint32_t>(n));
      if (!same)
        for (int64_t e = i + n; i < e; ++i)
          out += static_cast<char>(dst[at + i] - src[from + i]);
      else
        i += n;
      // A copy of 0 and a seek of 0 close each entry, so every piece stands as its own entry. The
      // real copy and seek follow only the last piece.
      if (k + 1 == pieces.size()) break;
      PutU32(out, 0);
      PutU32(out, 0);
    }
    PutU32(out, static_cast<uint32_t>(copy));
    out.append(dst, static_cast<size_t>(at + add), static_cast<size_t>(copy));
    // A negative seek is kept as two's complement through the int32 cast.
    PutU32(out, static_cast<uint32_t>(static_cast<int32_t>(seek)));
  };
  if (srcSize == 0) {
    if (dstSize) emit(0, 0, 0, dstSize, 0);
    return out;
  }
  const std::vector<int32_t> sa = SuffixArray(src);
  if (sa.size() != src.size()) return "";
  // bsdiff's scan: extend the last match as far as it pays, then jump to
  // the next exact match that beats it by 8 bytes.
  int64_t scan = 0, len = 0, pos = 0, lastScan = 0, lastPos = 0, lastOffset = 0;
  while (scan < dstSize) {
    int64_t oldScore = 0;
    // The next search starts past the previous match. oldScore counts how many bytes still match
    // under the last alignment, lastOffset.
    int64_t scsc = scan += len;
    for (; scan < dstSize; ++scan) {
      len = Search(sa, src, dst, scan, 0, srcSize - 1, pos);
      for (; scsc < scan + len; ++scsc)
        if (scsc + lastOffset < srcSize && src[scsc + lastOffset] == dst[scsc]) ++oldScore;
      // Stops on a new match whose length equals the old alignment's score, or one that beats it
      // by more than 8 bytes.
      if ((len == oldScore && len != 0) || len > oldScore + 8) break;
      // As scan moves on, the byte at scan leaves the window, so its match under the old alignment
      // is subtracted.
      if (scan + lastOffset < srcSize && src[scan + lastOffset] == dst[scan]) --oldScore;
    }
    // A match that only continues the previous alignment is passed over.
    if (len == oldScore && scan != dstSize) continue;
    int64_t s = 0, sf = 0, lenf = 0;
    // lenf is the forward extension with the best 2*matches - length. For matches at i=1,2,3 and a
    // miss at 4, the scores are 1,2,3,2, so lenf is 3.
    for (int64_t i = 0; lastScan + i < scan && lastPos + i < srcSize;) {
      if (src[lastPos + i] == dst[lastScan + i]) ++s;
      ++i;
      if (s * 2 - i > sf * 2 - lenf) {
        sf = s;
        lenf = i;
      }
    }
    int64_t lenb = 0;
    if (scan < dstSize) {
      int64_t sb = 0;
      s = 0;
      // lenb grows backward from the new match under the same rule, bounded by lastScan and the
      // start of src.
      for (int64_t i = 1; scan >= lastScan + i && pos >= i; ++i) {
        if (src[pos - i] == dst[scan - i]) ++s;
        if (s * 2 - i > sb * 2 - lenb) {
          sb = s;
          lenb = i;
        }
      }
    }
    // When the two extensions overlap, the split goes where the forward alignment keeps the most
    // matches over the backward one.
    if (lastScan + lenf > scan - lenb) {
      const int64_t overlap = lastScan + lenf - (scan - lenb);
      int64_t ss = 0, lens = 0;
      s = 0;
      for (int64_t i = 0; i < overlap; ++i) {
        if (dst[lastScan + lenf - overlap + i] == src[lastPos + lenf - overlap + i]) ++s;
        if (dst[scan - lenb + i] == src[pos - lenb + i]) --s;
        if (s > ss) {
          ss = s;
          lens = i + 1;
        }
      }
      lenf += lens - overlap;
      lenb -= lens;
    }
    const bool last = scan >= dstSize;
    // copy is the gap between the end of the forward extension and the start of the backward one.
    // The last region seeks 0.
    emit(lenf, lastPos, lastScan, scan - lenb - (lastScan + lenf),
         last ? 0 : pos - lenb - (lastPos + lenf));
    // The next region starts at the back-extended start of the new match.
    lastScan = scan - lenb;
    lastPos = pos - lenb;
    lastOffset = pos - scan;
  }
  return out;
}

std::string MakeDelta(const std::string& fromPath, const std::string& toPath, uint64_t fromVersion,
                      uint64_t toVersion, std::string& delta, DeltaStats& stats) {
  auto from = OpenReadFile(fromPath);
  auto to = OpenReadFile(toPath);
  // The error names the file that failed to open, checking from first.
  if (!from || !to) return "cannot open " + (from ? toPath : fromPath);
  return MakeDelta(*from, fromPath, *to, toPath, fromVersion, toVersion, delta, stats);
}

std::string MakeDelta(IReadFile& from, const std::string& fromPath, IReadFile& to,
                      const std::string& toPath, uint64_t fromVersion, uint64_t toVersion,
                      std::string& delta, DeltaStats& stats) {
  Setup a, b;
  if (auto e = ReadSetup(from, fromPath, a); !e.empty()) return e;
  if (auto e = ReadSetup(to, toPath, b); !e.empty()) return e;
  // stats is reset only after both setups have been read.
  stats = DeltaStats();

  // The rebuilt setup: the new image and text blocks, every record stored,
  // a trailer that matches those bytes; no certificate.
  std::string rebuilt = b.rawHead;
  ClearPackageEnd(rebuilt);
  // The H op holds the new head size and a patch from the source's head.
  std::string ops = "H";
  PutU32(ops, static_cast<uint32_t>(rebuilt.size()));
  ops += MakePatch(a.head, rebuilt);

  // emplace keeps the first index when names or contents repeat.
  std::map<std::string, size_t> byName, byContent;
  for (size_t i = 0; i < a.records.size(); ++i) {
    byName.emplace(NameOf(a.records[i].header), i);
    // A record counts as unchanged only when both its header and its content hash the same.
    byContent.emplace(Sha256Hex(a.records[i].header + '\0' + a.records[i].content), i);
  }
  uint32_t runFirst = 0, runCount = 0;
  const auto endRun = [&]() {
    if (!runCount) return;
    ops += 'C';
    PutU32(ops, runFirst);
    PutU32(ops, runCount);
    runCount = 0;
  };
  for (const Record& r : b.records) {
    rebuilt += StoredRecord(r.header, r.content);
    if (auto same = byContent.find(Sha256Hex(r.header + '\0' + r.content));
        same != byContent.end()) {
      const auto i = static_cast<uint32_t>(same->second);
      // Source records 4, 5, 6 in order become one C 4 3. A following 2 ends that run and starts a
      // new one.
      if (runCount && runFirst + runCount == i) {
        ++runCount;
      } else {
        endRun();
        runFirst = i;
        runCount = 1;
      }
      ++stats.references;
      continue;
    }
    endRun();
    std::string whole = "W";
    PutU32(whole, static_cast<uint32_t>(r.header.size()));
    whole += r.header;
    PutU32(whole, static_cast<uint32_t>(r.content.size()));
    whole += r.content;
    // Against the file of the same name, else one of the same content
    // under another name.
    auto src = byName.find(NameOf(r.header));
    // patch stays empty when no source record has the same name, and the whole record is sent.
    std::string patch;
    if (src != byName.end()) {
      const Record& s = a.records[src->second];
      // P layout: source index, source size, CRC-32 of the source content, then the new header and
      // content length, then the patch.
      patch = "P";
      PutU32(patch, static_cast<uint32_t>(src->second));
      PutU32(patch, static_cast<uint32_t>(s.content.size()));
      PutU32(patch, Crc32(0, s.content.data(), s.content.size()));
      PutU32(patch, static_cast<uint32_t>(r.header.size()));
      patch += r.header;
      PutU32(patch, static_cast<uint32_t>(r.content.size()));
      patch += MakePatch(s.content, r.content);
    }
    // Both candidates are deflated because the whole ops stream is deflated; the patch is kept
    // only if it comes out smaller.
    if (!patch.empty() && Deflate(patch).size() < Deflate(whole).size()) {
      ops += patch;
      ++stats.patches;
    } else {
      ops += whole;
      ++stats.whole;
    }
  }
  endRun();

  TPackTrailer t = b.trailer;
  t.TrailerLength = kTrailerSize;
  // The CRC tag over the records from PackageStart is set first. The checksum, taken with Checksum
  // zeroed over the rebuilt bytes plus this trailer, then covers it.
  if (HasCrcTag(t))
    SetCrcTag(t, Crc32(0, rebuilt.data() + t.PackageStart, rebuilt.size() - t.PackageStart));
  {
    t.Checksum = 0;
    MemReadFile f(rebuilt + t.Serialize());
    t.Checksum = GetFileChecksum(f, kTrailerSize);
  }
  const std::string trailer = t.Serialize();
  rebuilt += trailer;
  ops += 'L';
  PutU32(ops, static_cast<uint32_t>(trailer.size()));
  ops += trailer + 'E';

  DeltaHeader h;
  h.sourceRecords = static_cast<uint32_t>(a.records.size());
  h.fromVersion = fromVersion;
  h.toVersion = toVersion;
  h.outputSize = rebuilt.size();
  h.outputSha256 = [&] {
    Sha256 sha;
    sha.Update(rebuilt.data(), rebuilt.size());
    return sha.Final();
  }();
  // The body is the deflated ops; delta is the serialized header followed by this body.
  const std::string body = Deflate(ops);
  if (body.empty()) return "cannot compress the delta";
  delta = h.Serialize() + body;
  stats.outputSize = rebuilt.size();

  // Proof: the delta rebuilds those bytes from the source.
  MemReadFile deltaFile(delta);
  // If this check fails, delta and stats are already filled in but the error is returned.
  StringOut out;
  if (auto e = ApplyDelta(deltaFile, from, fromVersion, toVersion, out); !e.empty())
    return "the delta does not rebuild the setup: " + e;
  return "";
}

// Returns a line per operation, clearing error only when E is reached. A bad header, a damaged
// stream or a short read sets error and returns "".
std::string DescribeDelta(const std::string& delta, std::string& error) {
  MemReadFile f(delta);
  DeltaHeader h;
  if (!ReadDeltaHeader(f, h)) {
    error = "not a delta";
    return "";
  }
  std::string ops;
  {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return "";
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(delta.data())) + kDeltaHeaderSize;
    zs.avail_in = static_cast<uInt>(delta.size() - kDeltaHeaderSize);
    char buf[65536];
    int z = Z_OK;
    // Inflates until inflate stops returning Z_OK; only Z_STREAM_END counts as a complete body.
    while (z == Z_OK) {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      z = inflate(&zs, Z_NO_FLUSH);
      ops.append(buf, sizeof buf - zs.avail_out);
    }
    inflateEnd(&zs);
    if (z != Z_STREAM_END) {
      error = "the delta is damaged or truncated";
      return "";
    }
  }
  std::ostringstream out;
  size_t at = 0;
  const auto need = [&](size_t n) { return at + n <= ops.size(); };
  const auto u32 = [&]() {
    const uint32_t v = GetU32(ops, at);
    at += 4;
    return v;
  };
  // Skips a patch of n bytes, counting the bytes taken from the source.
  const auto skipPatch = [&](uint64_t n, uint64_t& added) {
    // n counts output bytes, and each entry uses add + copy of them. An entry that claims more
    // than remain, or reads past ops, means damage.
    while (n) {
      if (!need(4)) return false;
      uint32_t add = u32();
      const bool same = add >> 31;
      add &= 0x7FFFFFFF;
      if (add > n || !need((same ? 0 : add) + 4)) return false;
      at += same ? 0 : add;
      added += add;
      n -= add;
      const uint32_t copy = u32();
      if (copy > n || !need(copy + 4)) return false;
      // Skips the literal bytes and the 4-byte seek.
      at += copy + 4;
      n -= copy;
    }
    return true;
  };
  const auto header = [&](std::string& text) {
    if (!need(4)) return false;
    const uint32_t n = u32();
    if (!need(n)) return false;
    text = ops.substr(at, n);
    at += n;
    return true;
  };
  while (need(1)) {
    const char op = ops[at++];
    std::string text;
    uint64_t added = 0;
    if (op == 'E') {
      out << "  end\n";
      error.clear();
      return out.str();
    }
    if (op == 'H' && need(4)) {
      const uint32_t n = u32();
      if (!skipPatch(n, added)) break;
      out << "  image and text blocks: " << n << " bytes, " << added << " taken from the source\n";
    } else if (op == 'C' && need(8)) {
      const uint32_t first = u32(), count = u32();
      // The range is computed in 64 bits: first 5 with count 3 prints 5..7.
      out << "  records " << first << ".." << (uint64_t(first) + count - 1)
          << " of the source as they stand\n";
    } else if (op == 'P' && need(12)) {
      const uint32_t src = u32();
      // Skips the source size and the CRC.
      at += 8;
      if (!header(text) || !need(4)) break;
      const uint32_t n = u32();
      if (!skipPatch(n, added)) break;
      out << "  patch  " << NameOf(text) << ": " << n << " bytes against source record " << src
          << ", " << added << " taken from it\n";
    } else if ((op == 'W' || op == 'L') && (op == 'L' || header(text)) && need(4)) {
      const uint32_t n = u32();
      if (!need(n)) break;
      at += n;
      if (op == 'W')
        out << "  whole  " << NameOf(text) << ": " << n << " bytes\n";
      else
        out << "  bytes: " << n << "\n";
    } else {
      // An unknown op or a short read stops the walk as damage.
      break;
    }
  }
  error = "the delta is damaged or truncated";
  return "";
}
