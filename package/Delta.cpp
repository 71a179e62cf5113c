/*
 * Rebuilds a new setup file from a delta and the installed (kept) setup. ApplyDelta checks the
 * 72-byte header's magic, format and versions, then Applier::Run indexes the source setup's
 * records by offset and reads operations from Body, which inflates the delta's zlib stream
 * starting right after the header. Every output byte goes through Emit, which holds the total to
 * the header's size, feeds the SHA-256 and writes to the output. The run is accepted only when the
 * stream ends on the file's last byte and the size and hash both match. The file also serializes
 * delta headers and parses the INFO file's delta offers.
 */
#include "package/Delta.h"

#include "package/Crc32.h"
#include "package/Inflate.h"
#include "package/PackageInfo.h"
#include "package/RecordReader.h"
#include "support/PipeList.h"
#include "support/Sha256.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kChunk = 65536;

uint32_t Le32(const unsigned char* p) {
  return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    s += static_cast<char>(v >> (8 * i));
}

// The delta's stream, inflated as it is read.
class Body : IInflateSource {
public:
  // z_ gets *this as its input source, so the inflater pulls compressed bytes through Pull below,
  // in chunks of kChunk bytes.
  explicit Body(IReadFile& f) : f_(f), in_(kChunk), z_(*this) {}

  // Takes bytes from the current inflated piece and asks for a new piece when it runs out; false
  // when the stream ends or fails before n bytes are read.
  bool Read(void* p, size_t n) {
    auto* to = static_cast<char*>(p);
    while (n) {
      if (!left_ && !More()) return false;
      const size_t k = std::min(n, left_);
      std::memcpy(to, piece_, k);
      to += k;
      piece_ += k;
      left_ -= k;
      n -= k;
    }
    return true;
  }
  bool U32(uint32_t& v) {
    unsigned char b[4];
    if (!Read(b, 4)) return false;
    v = Le32(b);
    return true;
  }
  // The stream ended exactly here, with nothing after it in the file.
  bool AtEnd() {
    if (left_ || More()) return false;
    // Unused() counts input the inflater read but did not decode; zero here, with pos_ at the file
    // size, means the zlib stream ended on the file's last byte, so trailing bytes are refused.
    return status_ == InflateStatus::End && !z_.Unused() && pos_ == f_.Size();
  }

private:
  bool More() {
    // Once the status is End or Bad, Next is not called again.
    if (status_ != InflateStatus::Output) return false;
    status_ = z_.Next(piece_, left_);
    return status_ == InflateStatus::Output;
  }
  // Returns 0 at the file's end, which the inflater reports as a truncated stream.
  size_t Pull(const unsigned char*& p) override {
    const size_t n = f_.ReadAt(pos_, in_.data(), in_.size());
    pos_ += static_cast<int64_t>(n);
    p = in_.data();
    return n;
  }

  IReadFile& f_;
  std::vector<unsigned char> in_;
  Inflater z_;
  InflateStatus status_ = InflateStatus::Output;
  const char* piece_ = nullptr;
  size_t left_ = 0;
  int64_t pos_ = kDeltaHeaderSize;
};

// Collects one source record: its header and content.
class SourceRecord : public IRecordSink {
public:
  std::string header, content;
  bool BeginFile(const RecordHeader& h) override {
    header = h.header;
    return true;
  }
  bool Data(const char* p, size_t n) override {
    // The content of a record is held in memory, so it is capped at kDeltaMaxSource; returning
    // false makes the record read fail.
    if (static_cast<int64_t>(content.size() + n) > kDeltaMaxSource) return false;
    content.append(p, n);
    return true;
  }
  bool EndFile() override { return true; }
};

class Applier {
public:
  Applier(IReadFile& delta, IReadFile& source, IUnPackOut& out)
      : body_(delta), source_(source), out_(out) {}

  std::string Run(const DeltaHeader& h) {
    // Empty when the source has no package, continues on another disk, or has more than
    // kDeltaMaxSource bytes before its records.
    head_ = DeltaSourceHead(source_, recordsStart_);
    if (head_.empty()) return "the kept setup holds no package";
    const TPackTrailer t = ReadTrailer(source_);
    const int64_t end = GetPackageEnd(source_) - t.TrailerLength;
    // Each record starts with a 32-bit length word, stored negative for stored records (see
    // Record), so its absolute value is used: a word of 0xFFFFFF9C (-100) puts the next record 104
    // bytes on. The walk may go one record past sourceRecords, so a source with extra records
    // fails the count check below.
    for (int64_t pos = recordsStart_; pos < end && records_.size() <= h.sourceRecords;) {
      records_.push_back(pos);
      pos += 4 + std::abs(int64_t(int32_t(ReadU32(source_, pos))));
    }
    if (records_.size() != h.sourceRecords)
      return "the kept setup is not the delta's source (its records differ)";
    // The end is added as a last boundary, so records_[i + 1] bounds every record i, the last one
    // included.
    records_.push_back(end);
    limit_ = h.outputSize;
    for (;;) {
      char op = 0;
      uint32_t a = 0, b = 0;
      if (!body_.Read(&op, 1)) return Damaged();
      if (op == 'E') break;
      if (op == 'H') {
        if (!body_.U32(a)) return Damaged();
        if (auto e = Patch(head_, a); !e.empty()) return e;
      } else if (op == 'C') {
        if (!body_.U32(a) || !body_.U32(b)) return Damaged();
        // Written as b > sourceRecords - a, so a + b cannot wrap: with a = 3 and b = 0xFFFFFFFF
        // the sum would wrap around to 2.
        if (a > h.sourceRecords || b > h.sourceRecords - a)
          return "a reference outside the kept setup";
        for (uint32_t i = a; i < a + b; ++i) {
          SourceRecord r;
          if (auto e = Load(i, r); !e.empty()) return e;
          if (!Record(r.header, r.content.size()) || !Emit(r.content.data(), r.content.size()))
            return Failed();
        }
      } else if (op == 'P') {
        uint32_t size = 0, crc = 0;
        std::string header;
        SourceRecord r;
        if (!body_.U32(a) || !body_.U32(size) || !body_.U32(crc) || !Header(header) ||
            !body_.U32(b))
          return Damaged();
        if (a >= h.sourceRecords) return "a patch of a record outside the kept setup";
        if (auto e = Load(a, r); !e.empty()) return e;
        // The size and the CRC-32 show that the kept record is the one the patch was made against.
        if (r.content.size() != size || Crc32(0, r.content.data(), size) != crc)
          return "the kept setup's " + r.header + " is not the patch's source";
        if (!Record(header, b)) return Failed();
        if (auto e = Patch(r.content, b); !e.empty()) return e;
      } else if (op == 'W' || op == 'L') {
        std::string header;
        // 'L' carries no header and writes no record prefix; 'W' writes a record prefix and then
        // its bytes as they stand.
        if ((op == 'W' && !Header(header)) || !body_.U32(a)) return Damaged();
        if (op == 'W' && !Record(header, a)) return Failed();
        if (auto e = Copy(a); !e.empty()) return e;
      } else {
        return Damaged();
      }
    }
    // Checked in this order: the stream ends here, then the byte count, then the hash of
    // everything emitted.
    if (!body_.AtEnd()) return Damaged();
    if (written_ != h.outputSize) return "the rebuilt setup is shorter than the delta says";
    if (sha_.Final() != h.outputSha256)
      return "the rebuilt setup does not match the delta's SHA-256";
    return "";
  }

private:
  static std::string Damaged() { return "the delta is damaged or truncated"; }
  // why_ holds a specific reason set by Emit or Record; a failed output write leaves it null and
  // gives the general message.
  std::string Failed() { return why_ ? why_ : "cannot write the rebuilt setup"; }

  bool Emit(const void* p, size_t n) {
    // written_ never goes above limit_, so the subtraction cannot wrap.
    if (n > limit_ - written_) {
      why_ = "the rebuilt setup is longer than the delta says";
      return false;
    }
    written_ += n;
    sha_.Update(p, n);
    return out_.Write(static_cast<const char*>(p), n);
  }

  bool Header(std::string& header) {
    uint32_t n = 0;
    // A header longer than 4096 bytes counts as damage.
    if (!body_.U32(n) || n > 4096) return false;
    header.resize(n);
    return body_.Read(header.data(), n);
  }

  // A stored record's length and header; its content follows.
  bool Record(const std::string& header, uint64_t n) {
    const uint64_t len = header.size() + 1 + n;
    if (len > INT32_MAX) {
      why_ = "a record above 2 GiB";
      return false;
    }
    std::string s;
    // The length is written as 0 - len: header "a.txt" (5 bytes) plus its NUL plus 10 content
    // bytes gives 16, stored as 0xFFFFFFF0. Run's record walk reads this back with abs.
    PutLe(s, uint32_t(0) - uint32_t(len), 4);
    s += header;
    s += '\0';
    return Emit(s.data(), s.size());
  }

  std::string Load(uint32_t i, SourceRecord& r) {
    // i is below sourceRecords, so records_[i + 1] exists.
    if (ReadRecord(source_, records_[i], records_[i + 1], r).status != RecordStatus::Ok)
      return "the kept setup's record " + std::to_string(i) + " cannot be read";
    return "";
  }

  // n bytes of the stream as they stand.
  std::string Copy(uint64_t n) {
    char buf[4096];
    while (n) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(n, sizeof buf));
      if (!body_.Read(buf, k)) return Damaged();
      if (!Emit(buf, k)) return Failed();
      n -= k;
    }
    return "";
  }

  std::string Patch(const std::string& src, uint64_t n) {
    const int64_t size = static_cast<int64_t>(src.size());
    int64_t at = 0;
    char buf[4096];
    while (n) {
      uint32_t add = 0, copy = 0, seek = 0;
      if (!body_.U32(add)) return Damaged();
      // The top bit: the source's bytes as they stand, no differences sent.
      const bool same = add >> 31;
      add &= 0x7FFFFFFF;
      // at stays within 0..size (checked after each seek), so size - at does not go negative.
      if (add > n || add > size - at) return "a patch reads outside its source";
      for (uint32_t done = 0; done < add;) {
        const size_t k = std::min<size_t>(add - done, sizeof buf);
        if (same)
          std::memset(buf, 0, k);
        else if (!body_.Read(buf, k))
          return Damaged();
        // Each byte is the sent byte plus the source byte, mod 256. Example: source "ABCD", add 2
        // with sent bytes 0 and 1 gives "AC", then at = 2.
        for (size_t i = 0; i < k; ++i)
          buf[i] = static_cast<char>(buf[i] + src[at + i]);
        if (!Emit(buf, k)) return Failed();
        at += k;
        done += k;
      }
      n -= add;
      if (!body_.U32(copy)) return Damaged();
      if (copy > n) return "a patch is longer than its file";
      if (auto e = Copy(copy); !e.empty()) return e;
      n -= copy;
      if (!body_.U32(seek)) return Damaged();
      // The cast makes seek signed: 0xFFFFFFFE moves back 2, so at = 2 returns to 0.
      at += int32_t(seek);
      if (at < 0 || at > size) return "a patch reads outside its source";
    }
    return "";
  }

  Body body_;
  IReadFile& source_;
  IUnPackOut& out_;
  Sha256 sha_;
  std::string head_;
  int64_t recordsStart_ = 0;
  std::vector<int64_t> records_;
  uint64_t written_ = 0, limit_ = 0;
  const char* why_ = nullptr;
};

} // namespace

std::string DeltaHeader::Serialize() const {
  // The same layout ReadDeltaHeader reads; format is written as the field holds it.
  std::string s(kDeltaMagic, 8);
  PutLe(s, format, 4);
  PutLe(s, sourceRecords, 4);
  PutLe(s, fromVersion, 8);
  PutLe(s, toVersion, 8);
  PutLe(s, outputSize, 8);
  s.append(reinterpret_cast<const char*>(outputSha256.data()), 32);
  return s;
}

bool ReadDeltaHeader(IReadFile& f, DeltaHeader& h) {
  unsigned char b[kDeltaHeaderSize];
  if (f.ReadAt(0, b, sizeof b) != sizeof b || std::memcmp(b, kDeltaMagic, 8) != 0) return false;
  // A u64 is two little-endian words, the low word first.
  const auto u64 = [&](int at) { return Le32(b + at) | uint64_t(Le32(b + at + 4)) << 32; };
  h.format = Le32(b + 8);
  h.sourceRecords = Le32(b + 12);
  h.fromVersion = u64(16);
  h.toVersion = u64(24);
  h.outputSize = u64(32);
  std::memcpy(h.outputSha256.data(), b + 40, 32);
  // The fields are filled even when the format is refused.
  return h.format == kDeltaFormat;
}

std::string DeltaSourceHead(IReadFile& setup, int64_t& recordsStart) {
  const TPackageInfo info(setup);
  // recordsStart is set even when the function returns "".
  recordsStart = info.Trailer().PackageStart;
  if (!info.HasPackage() || info.HasNextDisk() || recordsStart > kDeltaMaxSource) return "";
  std::string head = ReadBytes(setup, 0, static_cast<size_t>(recordsStart));
  if (static_cast<int64_t>(head.size()) != recordsStart) return "";
  // The package end and the certificate entry are cleared, so the head matches the form the 'H'
  // patch was made against.
  ClearPackageEnd(head);
  return head;
}

std::vector<TDeltaOffer> ParseDeltaOffers(const std::vector<std::string>& values) {
  std::vector<TDeltaOffer> offers;
  for (const std::string& v : values) {
    TDeltaOffer o;
    // -1 is the default for a missing or unreadable number, so such entries, a size of 0 and any
    // name that is not a plain file name are dropped.
    const int64_t from = PipeList::ItemInt(v, 0, -1);
    o.name = PipeList::Item(v, 1);
    o.size = PipeList::ItemInt(v, 2, -1);
    o.signature = PipeList::Item(v, 3);
    if (from < 0 || o.size <= 0 || !IsPlainFileName(o.name)) continue;
    o.fromVersion = static_cast<uint64_t>(from);
    offers.push_back(std::move(o));
  }
  return offers;
}

std::string ApplyDelta(IReadFile& delta, IReadFile& source, uint64_t from, uint64_t to,
                       IUnPackOut& out) {
  DeltaHeader h;
  if (!ReadDeltaHeader(delta, h)) return "not a delta";
  // The message names the versions the delta actually links.
  if (h.fromVersion != from || h.toVersion != to)
    return "the delta leads from version " + std::to_string(h.fromVersion) + " to " +
           std::to_string(h.toVersion);
  return Applier(delta, source, out).Run(h);
}
