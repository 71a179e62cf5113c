/*
 * Reads and writes the package trailer and finds the text blocks appended after a setup stub. The
 * package end E comes from the end pointer in the PE header when it is set, else from the file
 * size. ReadTrailer locates the trailer through the length word just before E. TPackageInfo::Read
 * then walks the length-prefixed text blocks from PackageStart. The accessors pick items out of
 * those blocks as pipe lists by index, and the checksum, space-table and cluster-index helpers
 * serve both this descriptor and the package writer.
 */
#include "package/PackageInfo.h"

#include "package/TokenFilter.h"
#include "support/Files.h"
#include "support/PipeList.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian: the bytes 01 02 03 04 give 0x04030201.
uint32_t GetU32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Appends v as four little-endian bytes, the inverse of GetU32.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Keeps a corrupt length word from asking for more bytes than the file has.
std::string ReadBlock(IReadFile& f, int64_t off, int64_t len) {
  // avail is zero once off reaches the end, so the read length never goes negative. Example: size
  // 100, off 90, len 50 reads 10 bytes.
  const int64_t avail = std::max<int64_t>(0, f.Size() - off);
  return ReadBytes(f, off, static_cast<size_t>(std::min<int64_t>(len, avail)));
}

} // namespace

// b must hold kTrailerSize bytes; the nine SpaceTable words fill offsets 28 to 63.
TPackTrailer TPackTrailer::Parse(const unsigned char* b) {
  TPackTrailer t;
  t.FormatByte = b[0];
  t.BlockCount = b[1];
  t.NameCodePage = static_cast<uint16_t>(b[2] | b[3] << 8);
  t.PackageStart = GetU32(b + 4);
  t.FilesCount = GetU32(b + 8);
  t.Magic = GetU32(b + 12);
  t.Checksum = GetU32(b + 16);
  std::memcpy(t.Reserved20.data(), b + 20, 8);
  for (int i = 0; i < kSpaceTableSize; ++i)
    t.SpaceTable[i] = GetU32(b + 28 + 4 * i);
  t.Reserved64 = b[64];
  t.Flags = b[65];
  t.DownloadMode = b[66];
  t.ConfirmDownload = b[67];
  t.MakeAgentCopy = b[68];
  t.AutoUpdateProg = b[69];
  t.TrailerLength = GetU32(b + 70);
  return t;
}

// Fields go out in the order and width Parse reads them, so Parse of the result gives the same
// values: 4 + 16 + 8 + 36 + 6 + 4 = 74 bytes.
std::string TPackTrailer::Serialize() const {
  std::string out;
  out.reserve(kTrailerSize);
  out += static_cast<char>(FormatByte);
  out += static_cast<char>(BlockCount);
  out += static_cast<char>(NameCodePage & 0xFF);
  out += static_cast<char>(NameCodePage >> 8);
  PutU32(out, PackageStart);
  PutU32(out, FilesCount);
  PutU32(out, Magic);
  PutU32(out, Checksum);
  out.append(reinterpret_cast<const char*>(Reserved20.data()), Reserved20.size());
  for (uint32_t v : SpaceTable)
    PutU32(out, v);
  out += static_cast<char>(Reserved64);
  out += static_cast<char>(Flags);
  out += static_cast<char>(DownloadMode);
  out += static_cast<char>(ConfirmDownload);
  out += static_cast<char>(MakeAgentCopy);
  out += static_cast<char>(AutoUpdateProg);
  PutU32(out, TrailerLength);
  return out;
}

bool IsPELayout(IReadFile& f) {
  char mz[2] = {0, 0}, pe[2] = {0, 0};
  // Both reads must return two bytes, so a file shorter than 0x102 bytes is never PE layout.
  return f.ReadAt(0, mz, 2) == 2 && f.ReadAt(kPEHeaderOffset, pe, 2) == 2 && mz[0] == 'M' &&
         mz[1] == 'Z' && pe[0] == 'P' && pe[1] == 'E';
}

bool IsPELayout(const std::string& path) {
  auto f = OpenReadFile(path);
  // A file that cannot be opened is not PE layout.
  return f && IsPELayout(*f);
}

int64_t GetPackageEnd(IReadFile& f) {
  const int64_t size = f.Size();
  if (!IsPELayout(f)) return size;
  const uint64_t end =
      uint64_t(ReadU32(f, kPackageEndOffset)) << 32 | ReadU32(f, kPackageEndOffset + 4);
  // A zero pointer, or one too large for int64_t, falls back to the file size.
  if (end == 0 || end > uint64_t(INT64_MAX)) return size;
  return static_cast<int64_t>(end);
}

TPackTrailer ReadTrailer(IReadFile& f) {
  const int64_t end = GetPackageEnd(f);
  // The trailer's last word L is read as signed and capped at 74. The read fills taken - 4 bytes
  // from E - L, so record bytes 70..73 stay zero. Example: L = 74 reads the 70 bytes before the
  // length word, while L = 50 reads 46 bytes and leaves the rest zero.
  const int32_t length = static_cast<int32_t>(ReadU32(f, end - 4));
  const int32_t taken = std::min<int32_t>(length, kTrailerSize);
  unsigned char record[kTrailerSize] = {};
  if (taken > 4) f.ReadAt(end - length, record, static_cast<size_t>(taken - 4));
  TPackTrailer t = TPackTrailer::Parse(record);
  // TrailerLength reports the bytes taken, not the stored L.
  t.TrailerLength = static_cast<uint32_t>(taken);
  if (t.BlockCount == 0) t.BlockCount = 2;
  return t;
}

TPackTrailer ReadTrailer(const std::string& path) {
  auto f = OpenReadFile(path);
  if (!f) {
    unsigned char zero[kTrailerSize] = {};
    // An unopenable file gives a zeroed trailer, whose Magic does not match kPackageMagic.
    return TPackTrailer::Parse(zero);
  }
  return ReadTrailer(*f);
}

// Sums the words between the image header (skipped when the end pointer is
// set, so signing the exe does not change the sum) and the trailer. The
// counter-based loop and the 1234 added per chunk are the stub's own format.
uint32_t GetFileChecksum(IReadFile& f, int64_t trailerLength) {
  // Example without an end pointer: size 1000, trailerLength 74 gives remaining 926. Each word
  // first lowers remaining by 4 and is summed only while it stays above 4, so words 0..229 (bytes
  // 0..919) are summed and the short read ends the loop.
  const int64_t size = f.Size();
  if (size > kChecksumMaxSize) return kNoChecksum;
  int64_t remaining = size;
  // Only the low half at 0xFC is used. When it is set, bytes 0..511 are skipped and remaining
  // counts from that end pointer.
  const uint32_t endWord = IsPELayout(f) ? ReadU32(f, kPackageEndOffset + 4) : 0;
  if (endWord > 0) remaining = endWord;
  remaining -= trailerLength;
  int64_t pos = 0;
  if (endWord > 0) {
    pos = 512;
    remaining -= 512;
  }
  uint32_t sum = 0;
  unsigned char buf[4096];
  for (;;) {
    const size_t got = f.ReadAt(pos, buf, sizeof buf);
    pos += static_cast<int64_t>(got);
    for (size_t i = 0; i + 4 <= got; i += 4) {
      remaining -= 4;
      if (remaining > 4) sum += GetU32(buf + i);
    }
    // kNoChecksum is added once after each chunk that leaves words still to sum.
    if (remaining > 4) sum += kNoChecksum;
    // A read shorter than the buffer means the file is done.
    if (got < sizeof buf) break;
  }
  return sum;
}

uint32_t GetFileChecksum(const std::string& path, int64_t trailerLength) {
  auto f = OpenReadFile(path);
  // An unopenable file sums to 0, not to kNoChecksum.
  if (!f) return 0;
  return GetFileChecksum(*f, trailerLength);
}

bool ChecksumPasses(uint32_t stored, uint32_t computed) {
  // kNoChecksum on either side passes without a comparison.
  return stored == computed || stored == kNoChecksum || computed == kNoChecksum;
}

int64_t TextBlockLength(IReadFile& f, int64_t pos) {
  // ReadU32 is unsigned, so lengths run from 0 to 4 GiB - 1 and are never negative.
  return ReadU32(f, pos);
}

int64_t SpaceTableBytes(const TPackTrailer& t, int i) {
  // Example: an entry of 3 under kFlagSpaceInKiB stands for 3072 bytes.
  const int64_t unit = (t.Flags & kFlagSpaceInKiB) ? kSpaceKiB : 1;
  return int64_t(t.SpaceTable[i]) * unit;
}

void SetSpaceTable(TPackTrailer& t, const std::array<uint64_t, kSpaceTableSize>& sums) {
  // kSpaceUnknown itself marks a saturated total, so a sum that reaches it
  // already needs the larger unit.
  const bool kib =
      std::any_of(sums.begin(), sums.end(), [](uint64_t s) { return s >= kSpaceUnknown; });
  t.Flags = static_cast<uint8_t>(kib ? t.Flags | kFlagSpaceInKiB : t.Flags & ~kFlagSpaceInKiB);
  for (int i = 0; i < kSpaceTableSize; ++i) {
    // Ceiling division: 1500 bytes become 2 KiB. The min below caps anything still too big at
    // kSpaceUnknown.
    const uint64_t v = kib ? sums[i] / kSpaceKiB + (sums[i] % kSpaceKiB != 0) : sums[i];
    t.SpaceTable[i] = static_cast<uint32_t>(std::min<uint64_t>(v, kSpaceUnknown));
  }
}

// Entry i (1..8) serves clusters of at least 512 << (i - 1) bytes, and the highest match wins.
// Example: 4096 gives 4, while 0 or anything below 512 gives 0, the exact total.
int SpaceTableIndex(uint32_t clusterSize) {
  int index = 0;
  uint64_t threshold = 512;
  for (int i = 1; i < kSpaceTableSize; ++i, threshold *= 2)
    if (clusterSize >= threshold) index = i;
  return index;
}

TPackageInfo::TPackageInfo(const std::string& path) {
  // An unopenable file leaves the default, empty descriptor.
  if (auto f = OpenReadFile(path)) Read(*f);
}

TPackageInfo::TPackageInfo(IReadFile& f) {
  Read(f);
}

// Each block is a length word plus its bytes, read in the order language, address, download.
// PackageStart moves past each block, so it ends up at the first record. A BlockCount of 3 or more
// reads three blocks; anything else reads two, and the download block stays empty.
void TPackageInfo::Read(IReadFile& f) {
  trailer_ = ReadTrailer(f);
  if (!HasPackage()) return;
  std::string* blocks[] = {&langBlock_, &addressList_, &downloadBlock_};
  const int count = trailer_.BlockCount >= 3 ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    const int64_t len = TextBlockLength(f, trailer_.PackageStart);
    *blocks[i] = ReadBlock(f, int64_t(trailer_.PackageStart) + 4, len);
    trailer_.PackageStart += static_cast<uint32_t>(len + 4);
  }
}

double TPackageInfo::RequiredSpaceForCluster(uint32_t clusterSize) const {
  // Without a package, nothing is needed.
  if (!HasPackage()) return 0;
  return static_cast<double>(SpaceTableBytes(trailer_, SpaceTableIndex(clusterSize)));
}

double TPackageInfo::RequiredSpace(const std::string& folder, ClusterSizeFn clusterSize) const {
  // A null function queries cluster 0, which selects the exact total.
  return RequiredSpaceForCluster(clusterSize ? clusterSize(folder) : 0);
}

std::string TPackageInfo::UpdateLocation() const {
  return PipeList::Item(addressList_, 0);
}

std::string TPackageInfo::InfoFileName() const {
  return ExtractFileName(PipeList::Item(addressList_, 1));
}

std::string TPackageInfo::OriginalFileName() const {
  return FileNameWithoutExt(PipeList::Item(addressList_, 1), true) + ".original";
}

std::string TPackageInfo::AgentProgramName() const {
  return PipeList::Item(addressList_, 2);
}

std::string TPackageInfo::PackageToken(bool unscramble) const {
  // With unscramble false the stored, scrambled form is returned as written by the builder.
  const std::string stored = PipeList::Item(addressList_, 3);
  return unscramble ? UnscrambleToken(stored) : stored;
}

bool TPackageInfo::Hide() const {
  return PipeList::Item(addressList_, 4) == "1";
}

std::string TPackageInfo::DownloadSource() const {
  return PipeList::Item(downloadBlock_, 0);
}

std::string TPackageInfo::DownloadSetupFile() const {
  return PipeList::Item(downloadBlock_, 1);
}

bool TPackageInfo::AlwaysDownload() const {
  return PipeList::Item(downloadBlock_, 2) == "1";
}

std::string TPackageInfo::DownloadToken(bool unscramble) const {
  const std::string stored = PipeList::Item(downloadBlock_, 3);
  return unscramble ? UnscrambleToken(stored) : stored;
}

std::string TPackageInfo::DownloadSize() const {
  return PipeList::Item(downloadBlock_, 4);
}

std::string TPackageInfo::PublicKey() const {
  return PipeList::Item(addressList_, 5);
}

std::string TPackageInfo::NextPublicKey() const {
  return PipeList::Item(addressList_, 6);
}

std::string TPackageInfo::DownloadSha256() const {
  return PipeList::Item(downloadBlock_, 5);
}

bool TPackageInfo::SameDownloadToken(const TPackageInfo& other) const {
  // Compares the stored scrambled forms through SameToken rather than the unscrambled tokens.
  return SameToken(DownloadToken(false), other.DownloadToken(false));
}
