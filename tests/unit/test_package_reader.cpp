#include "package/PackageInfo.h"
#include "package/UnPack.h"
#include "unit/package_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace fixtures;

namespace {

// A package like the product's: stub image of 0x3FC00 bytes, a 964-byte
// language block and a 57-byte address list.
PackageInput ProductLikePackage() {
  PackageInput input;
  // 0x02 0x01 "English" 0x01 "pad=" value 0x01 0x02 = 16 + value length.
  input.languages = {{"English", {{"pad", std::string(948, 'x')}}}};
  // Six delimiters and 51 bytes of items.
  input.address = {std::string(50, 'u'), "", "", "", "0"};
  input.files = {MemFile("Engine.exe", "engine", 1248103133)};
  input.files[0].launch = true;
  return input;
}

TEST(PackageLayout, ProductShapedPackage) {
  std::string pkg = Build(ProductLikePackage(), MakeStub(0x3FC00));
  MemReadFile f(pkg);
  EXPECT_EQ(GetPackageEnd(f), static_cast<int64_t>(pkg.size()));
  TPackageInfo info(f);
  ASSERT_TRUE(info.HasPackage());
  EXPECT_EQ(info.LanguageBlock().size(), 964u);
  EXPECT_EQ(info.AddressList().size(), 57u);
  EXPECT_EQ(info.Trailer().BlockCount, 2);
  EXPECT_EQ(info.Trailer().PackageStart, 0x40005u);
  EXPECT_EQ(info.Trailer().TrailerLength, 74u);
  EXPECT_TRUE(info.DownloadBlock().empty());

  // A certificate appended after the package: E still comes from 0xFC.
  const std::string withCert = pkg + std::string(0x1E00, '\x5A');
  MemReadFile signedFile(withCert);
  EXPECT_EQ(GetPackageEnd(signedFile), static_cast<int64_t>(pkg.size()));
  TPackageInfo signedInfo(signedFile);
  EXPECT_TRUE(signedInfo.HasPackage());
  EXPECT_EQ(signedInfo.Trailer().PackageStart, 0x40005u);
  EXPECT_EQ(GetFileChecksum(signedFile, 74), kNoChecksum);
}

TEST(PackageLayout, EndIsFileSizeWithoutPointerOrPEHeader) {
  const std::string pkg = Build(ProductLikePackage());
  const int64_t pointer = static_cast<int64_t>(pkg.size());

  std::string zeroPointer = pkg + "tail";
  zeroPointer.replace(0xF8, 8, std::string(8, '\0'));
  std::string noPE = pkg + "tail";
  noPE[0x101] = 'X';
  std::string noMZ = pkg + "tail";
  noMZ[0] = 'X';
  std::string highHalfOnly = pkg;
  highHalfOnly.replace(0xFC, 4, std::string(4, '\0'));
  highHalfOnly[0xF8] = 1; // E = 2^32: beyond the file, nothing valid there

  for (const std::string* s : {&zeroPointer, &noPE, &noMZ}) {
    MemReadFile f(*s);
    EXPECT_EQ(GetPackageEnd(f), static_cast<int64_t>(s->size()));
    // The trailer is looked for at the file end, where "tail" now sits.
    EXPECT_FALSE(TPackageInfo(f).HasPackage());
  }
  MemReadFile plain(pkg);
  EXPECT_EQ(GetPackageEnd(plain), pointer);
  MemReadFile high(highHalfOnly);
  EXPECT_EQ(GetPackageEnd(high), int64_t(1) << 32);
  EXPECT_FALSE(TPackageInfo(high).HasPackage());
}

TEST(PackageDescriptor, AnAgentCopyOfASignedSetupPointsToNoCertificate) {
  // A PE32 header at 0x100 whose certificate entry points past the package,
  // where a signing tool appends the certificate.
  std::string stub = MakeStub(0x800);
  PutU32(stub, 0x3C, 0x100);
  stub[0x100 + 24] = 0x0B;
  stub[0x100 + 25] = 0x01;
  PutU32(stub, 0x100 + 24 + 92, 16);
  const size_t entry = 0x100 + 24 + 96 + 32;
  PutU32(stub, entry, 0x9000);
  PutU32(stub, entry + 4, 0x500);
  PackageInput input;
  input.files = {MemFile("a.txt", "a")};
  const std::string signedSetup = Build(input, stub) + std::string(0x500, 'c');
  MemReadFile f(signedSetup);
  const std::string copy = AgentCopyImage(f, 0x800);
  ASSERT_GT(copy.size(), 0x800u);
  EXPECT_EQ(copy.substr(entry, 8), std::string(8, '\0'));
  EXPECT_EQ(copy.substr(0, 0xF8), stub.substr(0, 0xF8));
  EXPECT_EQ(copy.substr(0x100, entry - 0x100), stub.substr(0x100, entry - 0x100));
  EXPECT_EQ(copy.substr(entry + 8, 0x800 - entry - 8), stub.substr(entry + 8, 0x800 - entry - 8));

  // A header that is not PE32, or whose offset leads outside the image,
  // is left as it is.
  for (uint32_t lfanew : {0x7F0u, 0xFFFFFFF0u}) {
    std::string other = stub;
    PutU32(other, 0x3C, lfanew);
    MemReadFile g(Build(input, other));
    EXPECT_EQ(AgentCopyImage(g, 0x800).substr(entry, 8), other.substr(entry, 8)) << lfanew;
  }
}

TEST(PackageDescriptor, RoundTripsEveryField) {
  PackageInput input;
  input.languages = {{"English", {{"Charset", "0"}, {"FontSize", "8"}, {"s1", "Extracting..."}}},
                     {"Deutsch", {{"s1", "Entpacken..."}}}};
  input.address = {"http://example.invalid/upd/", "sub\\Product.b.info", "AutoUpdate.exe",
                   "abcdefghijklmnopqrstuvwxyzabcdefghij", "1"};
  input.hasDownloadBlock = true;
  input.download = {"http://example.invalid/dl/", "FullSetup.exe", "1",
                    "zyxwvutsrqponmlkjihgfedcbazyxwvutsrq", "123456"};
  input.flags =
      kFlagAlwaysShowTempDrive | kFlagSpannedCdRelaunch | kFlagActivityBar | kFlagAgentLog;
  input.confirmDownload = 1;
  input.makeAgentCopy = 1;
  input.autoUpdateProg = 1;
  input.files = {MemFile("Engine.exe", std::string(3000, 'e'), 1248103133),
                 MemFile("data.bin", "0123456789", 0x4A648ADE)};
  input.files[0].launch = true;
  input.files[0].launchArgs = "/quiet /x";
  input.seed = 42;

  PackageReport report;
  const std::string pkg = Build(input, MakeStub(0x800), &report);
  MemReadFile f(pkg);
  TPackageInfo info(f);
  ASSERT_TRUE(info.HasPackage());
  const TPackTrailer& t = info.Trailer();
  EXPECT_EQ(t.FormatByte, 1);
  EXPECT_EQ(t.BlockCount, 3);
  EXPECT_EQ(t.FilesCount, 2u);
  EXPECT_EQ(t.Checksum, GetFileChecksum(f, 74));
  EXPECT_NE(t.Checksum, kNoChecksum);
  EXPECT_EQ(t.SpaceTable[0], 3010u);
  EXPECT_EQ(t.SpaceTable[1], 3072u + 512u);
  EXPECT_EQ(t.SpaceTable[4], 4096u + 4096u);
  EXPECT_EQ(t.SpaceTable[8], 65536u * 2);
  EXPECT_EQ(report.trailer.SpaceTable, t.SpaceTable);

  EXPECT_EQ(info.LanguageBlock(), "\x02\x01"
                                  "English\x01"
                                  "Charset=0\x01"
                                  "FontSize=8\x01"
                                  "s1=Extracting...\x01\x02\x01"
                                  "Deutsch\x01"
                                  "s1=Entpacken...\x01\x02");
  EXPECT_EQ(info.UpdateLocation(), "http://example.invalid/upd/");
  EXPECT_EQ(info.InfoFileName(), "Product.b.info");
  EXPECT_EQ(info.OriginalFileName(), "Product.original");
  EXPECT_EQ(info.AgentProgramName(), "AutoUpdate.exe");
  EXPECT_EQ(info.PackageToken(), "abcdefghijklmnopqrstuvwxyzabcdefghij");
  EXPECT_NE(info.PackageToken(false), info.PackageToken());
  EXPECT_TRUE(info.Hide());
  EXPECT_EQ(info.DownloadSource(), "http://example.invalid/dl/");
  EXPECT_EQ(info.DownloadSetupFile(), "FullSetup.exe");
  EXPECT_TRUE(info.AlwaysDownload());
  EXPECT_EQ(info.DownloadToken(), "zyxwvutsrqponmlkjihgfedcbazyxwvutsrq");
  EXPECT_EQ(info.DownloadSize(), "123456");

  EXPECT_TRUE(info.AlwaysShowTempDrive());
  EXPECT_FALSE(info.HasNextDisk());
  EXPECT_TRUE(info.SpannedCdRelaunch());
  EXPECT_TRUE(info.ShowActivityBar());
  EXPECT_TRUE(info.AgentLogOn());
  EXPECT_FALSE(info.DownloadMode());
  EXPECT_TRUE(info.ConfirmDownload());
  EXPECT_TRUE(info.MakeAgentCopy());
  EXPECT_TRUE(info.AutoUpdateProg());

  // PackageStart now points at the first record.
  CollectSink sink;
  ASSERT_EQ(ReadAllRecords(f, t.PackageStart, GetPackageEnd(f), sink), RecordStatus::Ok);
  ASSERT_EQ(sink.files.size(), 2u);
  EXPECT_EQ(sink.files[0].header.header, "|Engine.exe*/quiet /x|1248103133|");
  EXPECT_EQ(sink.files[0].header.name, "Engine.exe");
  EXPECT_TRUE(sink.files[0].header.launch);
  EXPECT_EQ(sink.files[0].header.launchArgs, "/quiet /x");
  EXPECT_EQ(sink.files[0].content, std::string(3000, 'e'));
  EXPECT_EQ(sink.files[1].header.name, "data.bin");
  EXPECT_FALSE(sink.files[1].header.launch);
  EXPECT_EQ(sink.files[1].header.dosTime, 0x4A648ADEu);
  EXPECT_EQ(sink.files[1].content, "0123456789");
}

TEST(PackageDescriptor, DownloadTokensMatchOnlyWhenBothPass) {
  auto downloadPackage = [](const std::string& token, uint64_t seed) {
    PackageInput input;
    input.hasDownloadBlock = true;
    input.download[kDownloadToken] = token;
    input.downloadMode = 1;
    input.seed = seed;
    return Build(input);
  };
  const std::string tokenA(36, 'a'), tokenB(36, 'b');
  MemReadFile a1(downloadPackage(tokenA, 1)), a2(downloadPackage(tokenA, 2)),
      b(downloadPackage(tokenB, 3)), none1(downloadPackage("", 4)), none2(downloadPackage("", 5));
  TPackageInfo infoA1(a1), infoA2(a2), infoB(b), infoNone1(none1), infoNone2(none2);
  EXPECT_TRUE(infoA1.DownloadMode());
  EXPECT_EQ(infoA1.Trailer().FilesCount, 0u);
  EXPECT_NE(infoA1.DownloadToken(false), infoA2.DownloadToken(false));
  EXPECT_TRUE(infoA1.SameDownloadToken(infoA2));
  EXPECT_FALSE(infoA1.SameDownloadToken(infoB));
  // Files without a token never match, not even each other.
  EXPECT_FALSE(infoNone1.SameDownloadToken(infoNone2));
  EXPECT_FALSE(infoNone1.SameDownloadToken(infoA1));
  EXPECT_NE(infoNone1.DownloadToken(), infoNone2.DownloadToken());
  EXPECT_FALSE(TPackageInfo().SameDownloadToken(TPackageInfo()));
}

TEST(PackageDescriptor, MissingFileAndWrongMagicGiveEmptyDescriptor) {
  TPackageInfo missing("/nonexistent/velkor/setup.exe");
  EXPECT_FALSE(missing.HasPackage());
  EXPECT_EQ(missing.Trailer().FilesCount, 0u);
  EXPECT_EQ(missing.Trailer().SpaceTable[0], 0u);
  EXPECT_TRUE(missing.LanguageBlock().empty());
  EXPECT_EQ(missing.RequiredSpaceForCluster(4096), 0.0);

  // A bare stub whose last bytes happen to be nonzero.
  std::string stub = MakeStub(0x400);
  stub.replace(stub.size() - 74, 74, std::string(74, '\xFF'));
  PutU32(stub, stub.size() - 4, 74);
  MemReadFile f(stub);
  TPackageInfo info(f);
  EXPECT_FALSE(info.HasPackage());
  EXPECT_EQ(info.Trailer().Flags, 0xFF); // as read
  EXPECT_FALSE(info.AutoUpdateProg());
  EXPECT_FALSE(info.DownloadMode());
  EXPECT_FALSE(info.AgentLogOn());
  EXPECT_TRUE(info.AddressList().empty());
}

TEST(PackageTrailer, LongAndShortTrailerLengths) {
  TPackTrailer t;
  t.FormatByte = 1;
  t.BlockCount = 0; // reads as 2
  t.PackageStart = 0x1234;
  t.FilesCount = 9;
  t.Magic = kPackageMagic;
  t.Checksum = kNoChecksum;
  for (int i = 0; i < kSpaceTableSize; ++i)
    t.SpaceTable[i] = 0xAB0000u + 1000u + i;
  t.Flags = kFlagActivityBar;
  t.AutoUpdateProg = 1;
  const std::string bytes = t.Serialize();
  ASSERT_EQ(bytes.size(), 74u);
  EXPECT_EQ(TPackTrailer::Parse(reinterpret_cast<const unsigned char*>(bytes.data())).Serialize(),
            bytes);

  // Length 80: the record is the first 70 bytes of the longer trailer.
  std::string longer = std::string(100, '\0') + bytes.substr(0, 70) + "ABCDEF" + U32(80);
  MemReadFile lf(longer);
  const TPackTrailer lt = ReadTrailer(lf);
  EXPECT_EQ(lt.TrailerLength, 74u);
  EXPECT_EQ(lt.Magic, kPackageMagic);
  EXPECT_EQ(lt.BlockCount, 2);
  EXPECT_EQ(lt.SpaceTable[8], 0xAB0000u + 1008u);
  EXPECT_EQ(lt.Flags, kFlagActivityBar);
  EXPECT_EQ(lt.AutoUpdateProg, 1);

  // Length 50: 46 bytes are read, the rest stays zero.
  std::string shorter = std::string(100, '\0') + bytes.substr(0, 46) + U32(50);
  MemReadFile sf(shorter);
  const TPackTrailer st = ReadTrailer(sf);
  EXPECT_EQ(st.TrailerLength, 50u);
  EXPECT_EQ(st.Magic, kPackageMagic);
  EXPECT_EQ(st.SpaceTable[3], 0xAB0000u + 1003u);
  EXPECT_EQ(st.SpaceTable[4], 1004u); // half of it was read
  EXPECT_EQ(st.SpaceTable[5], 0u);
  EXPECT_EQ(st.Flags, 0);
  EXPECT_EQ(st.AutoUpdateProg, 0);

  // Nonsense lengths read nothing and do not reach outside the file.
  for (uint32_t bad : {0u, 3u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    MemReadFile bf(std::string(10, '\x11') + U32(bad));
    EXPECT_NE(ReadTrailer(bf).Magic, kPackageMagic) << bad;
  }
}

TEST(PackageSpace, ChoiceByClusterSize) {
  PackageInput input;
  input.files = {MemFile("a.bin", std::string(1, 'a'))};
  MemReadFile f(Build(input));
  TPackageInfo info(f);
  ASSERT_TRUE(info.HasPackage());
  EXPECT_EQ(info.Trailer().SpaceTable[0], 1u);
  for (int i = 1; i < kSpaceTableSize; ++i)
    EXPECT_EQ(info.Trailer().SpaceTable[i], 256u << i);

  struct Case {
    uint32_t cluster;
    int index;
  } cases[] = {{0, 0},     {511, 0},   {512, 1},    {3000, 3},      {4096, 4},
               {65535, 7}, {65536, 8}, {131072, 8}, {0xFFFFFFFF, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(SpaceTableIndex(c.cluster), c.index) << c.cluster;
    EXPECT_EQ(info.RequiredSpaceForCluster(c.cluster), info.Trailer().SpaceTable[c.index]);
  }
  static uint32_t queried;
  queried = 4096;
  EXPECT_EQ(info.RequiredSpace("C:\\Temp", [](const std::string&) { return queried; }), 4096.0);
  queried = 0;
  EXPECT_EQ(info.RequiredSpace("C:\\Temp", [](const std::string&) { return queried; }), 1.0);
}

// Sums of 4 GiB and more do not fit the 32-bit entries: the whole table then
// counts KiB, rounded up, and says so in Flags bit 5.
TEST(PackageSpace, TableSwitchesToKiBAtFourGiB) {
  constexpr uint64_t kFour = uint64_t(1) << 32;
  struct Case {
    uint64_t exact;
    bool kib;
    uint32_t stored;  // entry 0 as written
    int64_t readBack; // what entry 0 stands for
  } cases[] = {
      {150600, false, 150600, 150600},
      {kFour - 2, false, uint32_t(kFour - 2), int64_t(kFour - 2)},
      // UINT32_MAX itself marks a saturated total: it needs the larger unit.
      {kFour - 1, true, 4194304, int64_t(kFour)},
      {4509715660ull, true, 4404020, 4509715456ll + 1024}, // 4.2 GiB, not a whole KiB
      {uint64_t(1) << 42, true, kSpaceUnknown, int64_t(kSpaceUnknown) * 1024}, // 4 TiB: saturated
  };
  for (const Case& c : cases) {
    std::array<uint64_t, kSpaceTableSize> sums;
    sums.fill(c.exact);
    TPackTrailer t;
    t.Flags = kFlagActivityBar;
    SetSpaceTable(t, sums);
    EXPECT_EQ((t.Flags & kFlagSpaceInKiB) != 0, c.kib) << c.exact;
    EXPECT_TRUE(t.Flags & kFlagActivityBar) << c.exact;
    EXPECT_EQ(t.SpaceTable[0], c.stored) << c.exact;
    EXPECT_EQ(SpaceTableBytes(t, 0), c.readBack) << c.exact;
    EXPECT_EQ(SpaceTableBytes(t, 8), c.readBack) << c.exact;
  }
  // One rounded entry at 4 GiB is enough, though the exact sum is smaller.
  std::array<uint64_t, kSpaceTableSize> sums{};
  sums[0] = kFour - 100000;
  sums[8] = kFour + 100000;
  TPackTrailer t;
  SetSpaceTable(t, sums);
  EXPECT_TRUE(t.Flags & kFlagSpaceInKiB);
  EXPECT_EQ(SpaceTableBytes(t, 0), int64_t((kFour - 100000 + 1023) / 1024 * 1024));

  // The descriptor asks for the bytes, beyond 4 GiB too; a package written
  // in bytes is read as before, and an input flag cannot claim the KiB unit.
  t.Magic = kPackageMagic;
  t.TrailerLength = kTrailerSize;
  MemReadFile f(MakeStub() + t.Serialize());
  EXPECT_EQ(TPackageInfo(f).RequiredSpaceForCluster(65536), double(kFour + 100000 + 352));
  PackageInput input;
  input.files = {MemFile("a.bin", "abc")};
  input.flags = kFlagSpaceInKiB;
  MemReadFile small(Build(input));
  TPackageInfo info(small);
  EXPECT_EQ(info.Trailer().Flags & kFlagSpaceInKiB, 0);
  EXPECT_EQ(info.RequiredSpaceForCluster(0), 3.0);
}

TEST(PackageChecksum, SumsSmallFilesOnly) {
  // 0x01010101 words; the last 74 + 4 bytes are not summed, and 1234 is added
  // after each full chunk that ends before the trailer.
  const std::string ones(51200, '\x01');
  MemReadFile at(ones);
  EXPECT_EQ(GetFileChecksum(at, 74), uint32_t(12780u * 0x01010101u + 12u * 1234u));
  MemReadFile above(ones + "\x01");
  EXPECT_EQ(GetFileChecksum(above, 74), kNoChecksum);

  // With the end pointer set the first 512 bytes are skipped and the pointer
  // bounds the sum: what follows the package does not count.
  std::string image = MakeStub(4096);
  for (size_t i = 512; i < image.size(); ++i)
    image[i] = '\x01';
  PutU32(image, 0xFC, 4096);
  MemReadFile withPointer(image);
  // R = 4096 - 74 - 512 = 3510: words while 3510 - 4k > 4, one full chunk.
  EXPECT_EQ(GetFileChecksum(withPointer, 74), uint32_t(876u * 0x01010101u));
  MemReadFile withTail(image + std::string(100, '\x7F'));
  EXPECT_EQ(GetFileChecksum(withTail, 74), GetFileChecksum(withPointer, 74));

  EXPECT_TRUE(ChecksumPasses(5, 5));
  EXPECT_TRUE(ChecksumPasses(kNoChecksum, 5));
  EXPECT_TRUE(ChecksumPasses(5, kNoChecksum));
  EXPECT_FALSE(ChecksumPasses(5, 6));
}

TEST(PackageChecksum, WriterStoresRealSumUpTo51200Bytes) {
  PackageInput input;
  input.files = {MemFile("x.bin", "")};
  const std::string probe = Build(input, MakeStub(0x400));
  const size_t overhead = probe.size() - 0x400;
  // Stubs sized so that the packages end exactly at 51,200 and 51,201 bytes.
  const std::string at = Build(input, MakeStub(51200 - overhead));
  const std::string above = Build(input, MakeStub(51201 - overhead));
  ASSERT_EQ(at.size(), 51200u);
  ASSERT_EQ(above.size(), 51201u);
  MemReadFile fa(at), fb(above);
  EXPECT_NE(TPackageInfo(fa).Trailer().Checksum, kNoChecksum);
  EXPECT_EQ(TPackageInfo(fa).Trailer().Checksum, GetFileChecksum(fa, 74));
  EXPECT_EQ(TPackageInfo(fb).Trailer().Checksum, kNoChecksum);

  // A flipped byte inside a small package is caught.
  std::string damaged = at;
  damaged[0x300] ^= 0x40;
  MemReadFile fd(damaged);
  EXPECT_FALSE(ChecksumPasses(TPackageInfo(fd).Trailer().Checksum, GetFileChecksum(fd, 74)));
}

TEST(PackageDescriptor, ReadsFromPathWithSharing) {
  PackageInput input;
  input.address[kInfoFile] = "Product.info";
  input.files = {MemFile("a.txt", "alpha")};
  const std::string pkg = Build(input);
  const auto path = std::filesystem::temp_directory_path() / "velkor_reader_test.exe";
  {
    std::ofstream out(path, std::ios::binary);
    out << pkg;
  }
  // Kept open meanwhile, as the running stub keeps its own image open.
  std::ifstream holder(path, std::ios::binary);
  TPackageInfo info(path.string());
  EXPECT_TRUE(info.HasPackage());
  EXPECT_EQ(info.InfoFileName(), "Product.info");
  EXPECT_TRUE(IsPELayout(path.string()));
  EXPECT_EQ(ReadTrailer(path.string()).Magic, kPackageMagic);
  EXPECT_EQ(GetFileChecksum(path.string(), 74), info.Trailer().Checksum);
  holder.close();
  std::filesystem::remove(path);
}

} // namespace

namespace {

// Reading ahead gives the bytes (and the short and empty reads) of a plain
// read, in any order: inside a piece, across its end, a piece or more, at
// and past the file's end, backwards.
TEST(PackageReadAhead, SameBytesAsAPlainRead) {
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7 + (i >> 9));
  MemReadFile plain(data);
  MemReadFile under(data);
  ReadAheadFile ahead(under);
  const struct {
    int64_t off;
    size_t n;
  } reads[] = {{0, 4},  {4, 100},    {65530, 10},   {65536, 65536}, {70000, 4},
               {3, 9},  {131072, 1}, {199990, 100}, {200000, 1},    {250000, 4},
               {-1, 4}, {199999, 1}, {100, 65535},  {5, 0}};
  for (const auto& r : reads) {
    SCOPED_TRACE(std::to_string(r.off) + "+" + std::to_string(r.n));
    std::string want(r.n, 'x'), got(r.n, 'y');
    const size_t wn = plain.ReadAt(r.off, want.data(), r.n);
    const size_t gn = ahead.ReadAt(r.off, got.data(), r.n);
    ASSERT_EQ(gn, wn);
    EXPECT_EQ(got.substr(0, gn), want.substr(0, wn));
  }
  EXPECT_EQ(ahead.Size(), plain.Size());
}

} // namespace
