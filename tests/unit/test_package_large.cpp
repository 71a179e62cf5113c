// Packages beyond 4 GiB without writing gigabytes: a file made of a few real
// pieces with zeros between them, as large as a test asks.
#include "package/RecordReader.h"
#include "package/PackageInfo.h"
#include "package/UnPack.h"
#include "unit/mem_unpack_host.h"
#include "unit/package_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

using namespace fixtures;

namespace {

constexpr int64_t kFourGiB = int64_t(1) << 32;

// Bytes at chosen offsets, zeros everywhere else up to its size.
class SparseReadFile : public IReadFile {
public:
  explicit SparseReadFile(int64_t size) : size_(size) {}
  void Put(int64_t off, const std::string& bytes) { pieces_[off] = bytes; }
  void SetSize(int64_t size) { size_ = size; }

  int64_t Size() override { return size_; }
  size_t ReadAt(int64_t off, void* buf, size_t n) override {
    if (off < 0 || off >= size_) return 0;
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - off));
    char* out = static_cast<char*>(buf);
    std::memset(out, 0, n);
    const int64_t end = off + static_cast<int64_t>(n);
    for (const auto& [at, bytes] : pieces_) {
      const int64_t from = std::max(at, off);
      const int64_t to = std::min(at + static_cast<int64_t>(bytes.size()), end);
      if (from < to)
        std::memcpy(out + (from - off), bytes.data() + (from - at), static_cast<size_t>(to - from));
    }
    return n;
  }

private:
  int64_t size_;
  std::map<int64_t, std::string> pieces_;
};

const std::string kDisk1 = "C:\\dl\\setup.exe";
const std::string kFolder = "C:\\tmp\\SETUP_1";

// The extraction host reading disk 1 from the sparse file.
class SparseHost : public memhost::MemUnPackHost {
public:
  explicit SparseHost(SparseReadFile& disk) : MemUnPackHost(kFolder), disk_(disk) {}
  bool FileExists(const std::string& path) override { return path == kDisk1; }
  std::unique_ptr<IReadFile> OpenRead(const std::string& path) override {
    if (path != kDisk1) return nullptr;
    struct Borrowed : IReadFile {
      explicit Borrowed(IReadFile& f) : f(f) {}
      int64_t Size() override { return f.Size(); }
      size_t ReadAt(int64_t off, void* buf, size_t n) override { return f.ReadAt(off, buf, n); }
      IReadFile& f;
    };
    return std::make_unique<Borrowed>(disk_);
  }

private:
  SparseReadFile& disk_;
};

// A package of two files whose second record lies beyond 4 GiB: between the
// records, two stored records of 2 GiB of zeros each. A payload that starts
// with its NUL has an empty header and carries no file, so nothing of them
// is written. A signature of 0x1E00 bytes follows the package end E.
struct LargePackage {
  SparseReadFile file{0};
  int64_t end = 0;
  int64_t secondRecord = 0;
  std::string data;
};

void MakeLargePackage(LargePackage& p) {
  p.data = std::string(3000, '\0');
  for (size_t i = 0; i < p.data.size(); ++i)
    p.data[i] = static_cast<char>('a' + i % 23);
  PackageInput input;
  input.address = {"http://127.0.0.1/", "info.txt", "", "", "0"};
  input.files = {MemFile("Engine.exe", "engine", 0x5A8B7C00), MemFile("data.bin", p.data)};
  input.files[0].launch = true;
  input.files[0].launchArgs = "/x";
  PackageReport report;
  const std::string pkg = Build(input, MakeStub(), &report);
  MemReadFile small(pkg);
  const int64_t first = TPackageInfo(small).Trailer().PackageStart;
  const int64_t second = first + 4 + report.records[0].packedSize;
  const std::string record2 = pkg.substr(second, 4 + report.records[1].packedSize);
  TPackTrailer t = report.trailer;
  // The tag covered the small file's bytes: this one is checked by its
  // checksum alone, like a package from before the tag.
  t.Reserved20.fill(0);
  t.FilesCount += 2;

  constexpr int64_t kFiller = int64_t(1) << 31;
  std::string head = pkg.substr(0, second);
  int64_t at = second;
  p.file.Put(at, U32(0x80000000u)); // L = -2^31: stored, 2 GiB
  at += 4 + kFiller;
  p.file.Put(at, U32(0x80000000u));
  at += 4 + kFiller;
  p.secondRecord = at;
  p.file.Put(at, record2);
  at += static_cast<int64_t>(record2.size());
  p.file.Put(at, t.Serialize());
  p.end = at + kTrailerSize;
  PutU32(head, 0xF8, static_cast<uint32_t>(p.end >> 32));
  PutU32(head, 0xFC, static_cast<uint32_t>(p.end));
  p.file.Put(0, head);
  p.file.SetSize(p.end + 0x1E00);
}

UnPackResult Extract(SparseHost& host) {
  UnPackInput in;
  in.disk1Path = kDisk1;
  in.targetFolder = kFolder;
  return RunUnPack(in, host);
}

TEST(LargePackage, ExtractsRecordsBeyondFourGiB) {
  LargePackage p;
  MakeLargePackage(p);
  ASSERT_GT(p.secondRecord, kFourGiB);
  EXPECT_EQ(GetPackageEnd(p.file), p.end);
  TPackageInfo info(p.file);
  ASSERT_TRUE(info.HasPackage());
  EXPECT_EQ(info.UpdateLocation(), "http://127.0.0.1/");
  EXPECT_EQ(GetFileChecksum(p.file, info.Trailer().TrailerLength), kNoChecksum);

  // The record there reads as it was written.
  CollectSink sink;
  const RecordResult r = ReadRecord(p.file, p.secondRecord, p.end - kTrailerSize, sink);
  ASSERT_EQ(r.status, RecordStatus::Ok) << r.error;
  EXPECT_EQ(r.next, p.end - kTrailerSize);
  ASSERT_EQ(sink.files.size(), 1u);
  EXPECT_EQ(sink.files[0].content, p.data);
  // One byte longer, it would run into the trailer.
  const uint32_t length = ReadU32(p.file, p.secondRecord);
  SparseReadFile longer = p.file;
  longer.Put(p.secondRecord, U32(int32_t(length) > 0 ? length + 1 : length - 1));
  EXPECT_EQ(ReadRecord(longer, p.secondRecord, p.end - kTrailerSize, sink).status,
            RecordStatus::Corrupt);

  // The extraction walks every record up to E and writes both files.
  SparseHost host(p.file);
  const UnPackResult res = Extract(host);
  EXPECT_TRUE(res.checksumPassed) << res.problem;
  EXPECT_EQ(res.launchTarget, "Engine.exe*/x");
  EXPECT_EQ(host.files[kFolder + "\\Engine.exe"], "engine");
  EXPECT_EQ(host.files[kFolder + "\\data.bin"], p.data);
  EXPECT_EQ(host.files.size(), 2u);
}

TEST(LargePackage, CutShortIsDamaged) {
  // A copy that ended a byte short of E: E still lies beyond the file.
  LargePackage p;
  MakeLargePackage(p);
  p.file.SetSize(p.end - 1);
  SparseHost host(p.file);
  const UnPackResult res = Extract(host);
  EXPECT_FALSE(res.checksumPassed);
  EXPECT_NE(res.problem.find("package end beyond the end of the file"), std::string::npos)
      << res.problem;
  EXPECT_TRUE(host.files.empty());
}

} // namespace
