#include "package/RecordReader.h"

#include "support/Utils.h"

#include "support/PipeList.h"

#include <zlib.h>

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

  RecordStatus Feed(const char* p, size_t n) {
    if (inContent_) {
      if (hasFile_ && n && !sink_.Data(p, n)) return RecordStatus::SinkFailed;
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
      inContent_ = true;
      if (tooLong_) return Fail("record header too long");
      if (!header_.empty()) {
        RecordHeader h;
        if (!ParseRecordHeader(header_, h)) return Fail("refused file name \"" + h.nameItem + "\"");
        hasFile_ = true;
        if (!sink_.BeginFile(h)) return RecordStatus::SinkFailed;
      }
      return Feed(p + i + 1, n - i - 1);
    }
    return RecordStatus::Ok;
  }

  // A payload without any NUL has an empty header and carries no file.
  RecordStatus Finish() {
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

struct Inflater {
  z_stream zs{};
  bool ok = false;
  Inflater() { ok = inflateInit(&zs) == Z_OK; }
  ~Inflater() {
    if (ok) inflateEnd(&zs);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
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
  const int32_t length = static_cast<int32_t>(ReadU32(f, pos));
  r.compressed = length > 0;
  r.packedSize = length < 0 ? -int64_t(length) : int64_t(length);
  const int64_t dataPos = pos + 4;
  r.next = dataPos + r.packedSize;
  if (r.next > end) return corrupt("record runs past the package end");

  PayloadSplitter splitter(sink);
  Inflater inflater;
  if (r.compressed && !inflater.ok) return corrupt("cannot start inflating");
  // Sized to the record and not zeroed: a package of small files has
  // thousands of records.
  const size_t inSize = static_cast<size_t>(std::min<int64_t>(kChunk, r.packedSize));
  const auto in = std::make_unique_for_overwrite<char[]>(inSize);
  const auto out = std::make_unique_for_overwrite<char[]>(r.compressed ? kChunk : 0);
  int64_t done = 0;
  bool streamEnd = false;
  while (done < r.packedSize) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kChunk, r.packedSize - done));
    if (f.ReadAt(dataPos + done, in.get(), want) != want) return corrupt("short read");
    done += static_cast<int64_t>(want);
    if (!sink.Progress(done)) return sinkFailed();
    if (!r.compressed) {
      const RecordStatus s = splitter.Feed(in.get(), want);
      if (s == RecordStatus::Corrupt) return corrupt(splitter.Error());
      if (s == RecordStatus::SinkFailed) return sinkFailed();
      continue;
    }
    if (streamEnd) return corrupt("data after the end of the zlib stream");
    z_stream& zs = inflater.zs;
    zs.next_in = reinterpret_cast<Bytef*>(in.get());
    zs.avail_in = static_cast<uInt>(want);
    for (;;) {
      zs.next_out = reinterpret_cast<Bytef*>(out.get());
      zs.avail_out = static_cast<uInt>(kChunk);
      const int z = inflate(&zs, Z_NO_FLUSH);
      if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR)
        return corrupt(std::string("bad zlib stream: ") + (zs.msg ? zs.msg : "error"));
      const RecordStatus s = splitter.Feed(out.get(), kChunk - zs.avail_out);
      if (s == RecordStatus::Corrupt) return corrupt(splitter.Error());
      if (s == RecordStatus::SinkFailed) return sinkFailed();
      if (z == Z_STREAM_END) {
        streamEnd = true;
        if (zs.avail_in > 0) return corrupt("data after the end of the zlib stream");
        break;
      }
      // Input used up and no output pending: the next piece is needed.
      if (zs.avail_in == 0 && zs.avail_out != 0) break;
      if (z == Z_BUF_ERROR) return corrupt("bad zlib stream: no progress");
    }
  }
  if (r.compressed && !streamEnd) return corrupt("zlib stream ends early");
  r.hasFile = splitter.HasFile();
  if (splitter.Finish() != RecordStatus::Ok) r.status = RecordStatus::SinkFailed;
  return r;
}

std::string FormatDosTime(uint32_t dosTime) {
  const unsigned date = dosTime >> 16, time = dosTime & 0xFFFF;
  const auto two = [](unsigned v) { return ZeroPad(static_cast<int64_t>(v), 2); };
  return Cat({ZeroPad(1980 + (date >> 9), 4), "-", two((date >> 5) & 15), "-", two(date & 31), " ",
              two(time >> 11), ":", two((time >> 5) & 63), ":", two((time & 31) * 2)});
}
