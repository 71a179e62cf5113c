/*
 * Reads one package record: decodes the signed length, pulls the packed bytes in chunks, through
 * an inflater when compressed, and feeds them to a splitter that separates the NUL-ended header
 * from the content and makes the sink's BeginFile, Data and EndFile calls. RecordSource reports
 * each chunk to the sink's Progress and remembers whether it stopped on a short read or a refusing
 * sink. ReadRecord uses those flags to tell such a stop apart from a bad stream. Also holds the
 * file name rule, header parsing and DOS time formatting.
 */
#include "package/RecordReader.h"

#include "package/Inflate.h"
#include "support/Utils.h"

#include "support/PipeList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kChunk = 65536;
// Longer headers are not names of files anyone can create.
constexpr size_t kMaxHeader = 4096;

// Splits the payload at its first NUL and hands the content to the sink.
class PayloadSplitter {
public:
  explicit PayloadSplitter(IRecordSink& sink) : sink_(sink) {}

  // Called with consecutive pieces and keeps its state between calls, so a header may span pieces.
  // Header bytes beyond kMaxHeader are dropped but remembered, and the error is raised only when
  // the NUL arrives.
  RecordStatus Feed(const char* p, size_t n) {
    if (inContent_) {
      // The sink gets pieces of at most one chunk, whatever the inflater
      // hands out at once.
      for (size_t at = 0; hasFile_ && at < n; at += kChunk)
        if (!sink_.Data(p + at, std::min(kChunk, n - at))) return RecordStatus::SinkFailed;
      return RecordStatus::Ok;
    }
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != '\0') {
        if (header_.size() < kMaxHeader)
          header_ += p[i];
        else
          tooLong_ = true;
        continue;
      }
      // Only the first NUL ends the header; any later NUL is content.
      inContent_ = true;
      if (tooLong_) return Fail("record header too long");
      if (!header_.empty()) {
        RecordHeader h;
        // nameItem is filled before the name check, so the message shows the refused item.
        if (!ParseRecordHeader(header_, h)) return Fail("refused file name \"" + h.nameItem + "\"");
        hasFile_ = true;
        if (!sink_.BeginFile(h)) return RecordStatus::SinkFailed;
      }
      // The rest of this piece after the NUL goes through the content branch.
      return Feed(p + i + 1, n - i - 1);
    }
    return RecordStatus::Ok;
  }

  // A payload without any NUL has an empty header and carries no file.
  RecordStatus Finish() {
    // EndFile is owed only when BeginFile was called.
    if (hasFile_ && !sink_.EndFile()) return RecordStatus::SinkFailed;
    return RecordStatus::Ok;
  }

  bool HasFile() const { return hasFile_; }
  const std::string& Error() const { return error_; }

private:
  RecordStatus Fail(std::string error) {
    error_ = std::move(error);
    return RecordStatus::Corrupt;
  }

  IRecordSink& sink_;
  std::string header_;
  std::string error_;
  bool inContent_ = false;
  bool tooLong_ = false;
  bool hasFile_ = false;
};

// The record's bytes for the inflater, read in pieces; each piece read is
// progress.
class RecordSource : public IInflateSource {
public:
  RecordSource(IReadFile& f, int64_t pos, int64_t size, IRecordSink& sink)
      : f_(f), pos_(pos), size_(size), sink_(sink),
        buf_(std::make_unique_for_overwrite<unsigned char[]>(
            static_cast<size_t>(std::min<int64_t>(kChunk, size)))) {}

  size_t Pull(const unsigned char*& p) override {
    if (done_ == size_ || shortRead_ || sinkFailed_) return 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(kChunk, size_ - done_));
    // A short read ends the source for good: every later Pull returns 0.
    if (f_.ReadAt(pos_ + done_, buf_.get(), want) != want) {
      shortRead_ = true;
      return 0;
    }
    done_ += static_cast<int64_t>(want);
    // Progress gets the running total: 65536, then 100000 for a record of 100000 bytes.
    if (!sink_.Progress(done_)) {
      sinkFailed_ = true;
      return 0;
    }
    p = buf_.get();
    return want;
  }

  bool AllRead() const { return done_ == size_; }
  bool ShortRead() const { return shortRead_; }
  bool SinkFailed() const { return sinkFailed_; }

private:
  IReadFile& f_;
  int64_t pos_, size_;
  IRecordSink& sink_;
  std::unique_ptr<unsigned char[]> buf_;
  int64_t done_ = 0;
  bool shortRead_ = false, sinkFailed_ = false;
};

} // namespace

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || std::strchr("<>:\"/\\|?*", c)) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  // "nul.txt" and "NUL .log" open the device too.
  std::string stem = AnsiUpperCase(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ')
    stem.pop_back();
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* d : devices)
    if (stem == d) return false;
  // Only one digit 1 to 9 after COM or LPT is refused, so "COM10" passes.
  return !(stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9');
}

bool ParseRecordHeader(const std::string& header, RecordHeader& out) {
  out = RecordHeader();
  out.header = header;
  out.nameItem = PipeList::Item(header, 0);
  const size_t star = out.nameItem.find('*');
  out.launch = star != std::string::npos;
  out.name = out.launch ? out.nameItem.substr(0, star) : out.nameItem;
  if (out.launch) out.launchArgs = out.nameItem.substr(star + 1);
  const int64_t t = PipeList::ItemInt(header, 1, 0);
  // A time outside 0..UINT32_MAX is stored as 0.
  out.dosTime = t >= 0 && t <= int64_t(UINT32_MAX) ? static_cast<uint32_t>(t) : 0;
  return IsPlainFileName(out.name);
}

RecordResult ReadRecord(IReadFile& f, int64_t pos, int64_t end, IRecordSink& sink) {
  RecordResult r;
  auto corrupt = [&r](std::string error) {
    r.status = RecordStatus::Corrupt;
    r.error = std::move(error);
    return r;
  };
  auto sinkFailed = [&r]() {
    r.status = RecordStatus::SinkFailed;
    return r;
  };
  if (pos < 0 || pos + 4 > end) return corrupt("record length beyond the package end");
  // The word is read unsigned and reinterpreted: 0xFFFFFFF0 is -16, a stored record of 16 bytes.
  const int32_t length = static_cast<int32_t>(ReadU32(f, pos));
  r.compressed = length > 0;
  // Negating in 64 bits keeps INT32_MIN from overflowing.
  r.packedSize = length < 0 ? -int64_t(length) : int64_t(length);
  const int64_t dataPos = pos + 4;
  r.next = dataPos + r.packedSize;
  // next is checked before any payload is read, so reading never goes past end.
  if (r.next > end) return corrupt("record runs past the package end");

  PayloadSplitter splitter(sink);
  RecordSource src(f, dataPos, r.packedSize, sink);
  const auto feed = [&](const char* p, size_t n) {
    const RecordStatus s = splitter.Feed(p, n);
    // corrupt and sinkFailed fill r; the caller then returns r itself.
    if (s == RecordStatus::Corrupt) corrupt(splitter.Error());
    if (s == RecordStatus::SinkFailed) sinkFailed();
    return s == RecordStatus::Ok;
  };
  if (!r.compressed) {
    const unsigned char* p = nullptr;
    while (const size_t n = src.Pull(p))
      if (!feed(reinterpret_cast<const char*>(p), n)) return r;
  } else {
    Inflater inflater(src);
    const char* p = nullptr;
    size_t n = 0;
    InflateStatus z;
    while ((z = inflater.Next(p, n)) == InflateStatus::Output)
      if (!feed(p, n)) return r;
    // A source that stopped explains the stream's end; only a stream read
    // whole is judged by itself.
    if (!src.SinkFailed() && !src.ShortRead()) {
      if (z == InflateStatus::Bad)
        return corrupt(std::string("bad zlib stream: ") + inflater.Error());
      // A stream that ends before every packed byte was pulled, or with input left over, is
      // corrupt.
      if (inflater.Unused() || !src.AllRead())
        return corrupt("data after the end of the zlib stream");
    }
  }
  // Checked for both paths: a stored record also stops by Pull returning 0 on a short read or a
  // sink stop.
  if (src.SinkFailed()) return sinkFailed();
  if (src.ShortRead()) return corrupt("short read");
  r.hasFile = splitter.HasFile();
  // hasFile stays set even when EndFile fails.
  if (splitter.Finish() != RecordStatus::Ok) r.status = RecordStatus::SinkFailed;
  return r;
}

std::string FormatDosTime(uint32_t dosTime) {
  // Date word: bits 9-15 years since 1980, 5-8 month, 0-4 day. Time word: hours, minutes, then
  // seconds in 2-second units, so time 0x6000 gives 12:00:00.
  const unsigned date = dosTime >> 16, time = dosTime & 0xFFFF;
  const auto two = [](unsigned v) { return ZeroPad(static_cast<int64_t>(v), 2); };
  return Cat({ZeroPad(1980 + (date >> 9), 4), "-", two((date >> 5) & 15), "-", two(date & 31), " ",
              two(time >> 11), ":", two((time >> 5) & 63), ":", two((time & 31) * 2)});
}
