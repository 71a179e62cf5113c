/*
 * Tests the package writer by reading its output back: the trailer is read with TPackageInfo or
 * ReadTrailer and the records with ReadAllRecords into a CollectSink. Covered are splitting files
 * above kPieceSize into numbered pieces, storing what does not compress, byte-equal output for
 * equal seeds, refused stubs and inputs, the CRC tag over the package bytes, and spreading records
 * over several disk files, with or without a separate stub file before disk 1. ReadDisk,
 * CheckDiskFile, FiveFiles, HeaderSize and AllRecords serve the disk tests.
 */
#include "package/CrcTag.h"
#include "package/PackageWriter.h"
#include "package/PackageInfo.h"
#include "unit/package_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace fixtures;

namespace {

TEST(PackageWriter, SplitsLargeFilesIntoPieces) {
  // Each piece starts with its number so a wrong order shows.
  auto content = [](int64_t size) {
    std::string s(static_cast<size_t>(size), '\0');
    for (int64_t off = 0; off < size; off += kPieceSize)
      s[off] = static_cast<char>('A' + off / kPieceSize);
    return s;
  };
  // Exactly one piece stays one record; one byte more makes two; 2 * kPieceSize + 5 makes three.
  const std::string exact = content(kPieceSize);
  const std::string oneMore = content(kPieceSize + 1);
  const std::string three = content(2 * kPieceSize + 5);
  PackageInput input;
  input.files = {MemFile("exact.bin", exact), MemFile("Engine.exe", oneMore),
                 MemFile("three.bin", three)};
  input.files[1].launch = true;
  input.files[1].launchArgs = "-x";

  PackageReport report;
  const std::string pkg = Build(input, MakeStub(), &report);
  MemReadFile f(pkg);
  TPackageInfo info(f);
  // FilesCount counts pieces: 1 + 2 + 3 = 6.
  EXPECT_EQ(info.Trailer().FilesCount, 6u);
  CollectSink sink;
  ASSERT_EQ(ReadAllRecords(f, info.Trailer().PackageStart, GetPackageEnd(f), sink),
            RecordStatus::Ok);
  struct Expect {
    std::string nameItem;
    int64_t size;
  } expected[] = {{"exact.bin", kPieceSize},       {"Engine.exe*-x", kPieceSize},
                  {"Engine.exe.00002", 1},         {"three.bin", kPieceSize},
                  {"three.bin.00002", kPieceSize}, {"three.bin.00003", 5}};
  ASSERT_EQ(sink.files.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(sink.files[i].header.nameItem, expected[i].nameItem);
    EXPECT_EQ(static_cast<int64_t>(sink.files[i].content.size()), expected[i].size);
    EXPECT_EQ(report.records[i].headerName, expected[i].nameItem);
  }
  EXPECT_EQ(sink.files[0].content, exact);
  EXPECT_EQ(sink.files[1].content + sink.files[2].content, oneMore);
  EXPECT_EQ(sink.files[3].content + sink.files[4].content + sink.files[5].content, three);
  // Space counts every piece as its own file.
  EXPECT_EQ(info.Trailer().SpaceTable[0], uint32_t(4 * kPieceSize + 1 + 5));
  // The second entry equals the full pieces at their size plus 512 for each of the two short
  // pieces.
  EXPECT_EQ(info.Trailer().SpaceTable[1], uint32_t(4 * kPieceSize + 512 + 512));
  EXPECT_EQ(PieceName("a", 1), "a");
  // Piece 1 keeps the name unchanged.
  EXPECT_EQ(PieceName("a", 12345), "a.12345");
}

TEST(PackageWriter, StoresWhatDoesNotCompress) {
  PackRng rng(99);
  std::string noise(4000, '\0');
  for (char& c : noise)
    c = static_cast<char>(rng.Below(256));
  PackageInput input;
  input.files = {MemFile("noise.bin", noise), MemFile("text.txt", std::string(4000, 't'))};
  PackageReport report;
  const std::string pkg = Build(input, MakeStub(), &report);
  ASSERT_EQ(report.records.size(), 2u);
  // Random bytes do not shrink, so the record is stored, while 4000 repeated bytes pack below 200.
  EXPECT_FALSE(report.records[0].compressed);
  EXPECT_TRUE(report.records[1].compressed);
  EXPECT_LT(report.records[1].packedSize, 200);
  MemReadFile f(pkg);
  CollectSink sink;
  ASSERT_EQ(ReadAllRecords(f, TPackageInfo(f).Trailer().PackageStart, GetPackageEnd(f), sink),
            RecordStatus::Ok);
  EXPECT_EQ(sink.files.at(0).content, noise);
}

TEST(PackageWriter, SameSeedSameBytes) {
  PackageInput input;
  input.address[kPackageToken] = "abcdefghijklmnopqrstuvwxyzabcdefghij";
  input.files = {MemFile("a.txt", "alpha", 0x4A648ADD)};
  input.seed = 5;
  const std::string first = Build(input);
  // Equal input and seed give equal bytes; only the seed changes between the two builds.
  EXPECT_EQ(Build(input), first);
  input.seed = 6;
  EXPECT_NE(Build(input), first);
}

TEST(PackageWriter, RefusesBadStubsAndInputs) {
  PackageInput ok;
  ok.files = {MemFile("a.txt", "alpha")};
  std::string out;

  std::string noPE = MakeStub();
  noPE[0x100] = 'X';
  std::string tooShort = "MZ";
  std::string pointerSet = MakeStub();
  pointerSet[0xFD] = 1;
  const std::string alreadyPacked = Build(ok);
  std::string packedPointerCleared = alreadyPacked;
  packedPointerCleared.replace(0xF8, 8, std::string(8, '\0'));
  // Each damaged, short or already-packed stub is refused, and out stays empty.
  for (const std::string* stub : {&noPE, &tooShort, &pointerSet, &packedPointerCleared})
    EXPECT_NE(BuildPackage(*stub, ok, out), "");
  EXPECT_TRUE(out.empty());

  auto refused = [&out](PackageInput input) {
    return !BuildPackage(MakeStub(), input, out).empty();
  };
  PackageInput s = ok;
  // Names that differ only in case are refused.
  s.files.push_back(MemFile("A.TXT", "again"));
  EXPECT_TRUE(refused(s)) << "names differing in case only";
  s = ok;
  // big.bin splits into big.bin and big.bin.00002, which another file already claims.
  s.files = {MemFile("big.bin", std::string(kPieceSize + 1, 'b')), MemFile("big.bin.00002", "x")};
  EXPECT_TRUE(refused(s)) << "piece name taken";
  for (const char* bad : {"a*b", "a|b", "..", "x\\y", "x/y", ""}) {
    s = ok;
    s.files[0].name = bad;
    EXPECT_TRUE(refused(s)) << bad;
  }
  s = ok;
  s.files.push_back(MemFile("b.exe", "b"));
  s.files[0].launch = s.files[1].launch = true;
  EXPECT_TRUE(refused(s)) << "two launch targets";
  s = ok;
  // '|' separates items, so it may not appear inside one.
  s.address[kUpdateLocation] = "a|b";
  EXPECT_TRUE(refused(s)) << "delimiter in an item";
  s = ok;
  // 0x01 separates language entries, so a value may not hold it.
  s.languages = {{"English", {{"s1", "line\x01two"}}}};
  EXPECT_TRUE(refused(s)) << "entry delimiter in a value";
  s = ok;
  s.languages = {{"English", {{"a=b", "v"}}}};
  EXPECT_TRUE(refused(s)) << "\"=\" in a key";
}

uint32_t CrcOf(const std::string& file) {
  MemReadFile f(file);
  uint32_t crc = 0;
  // On failure the expectation fails and 0 is returned.
  EXPECT_TRUE(ComputeDiskCrc(f, crc));
  return crc;
}

TEST(PackageWriter, CrcTagCoversPackageBytesOnly) {
  PackRng rng(3);
  std::string noise(60000, '\0'); // above the checksum's limit: only the tag guards it
  for (char& c : noise)
    c = static_cast<char>(rng.Below(256));
  PackageInput input;
  input.files = {MemFile("noise.bin", noise)};
  const std::string pkg = Build(input);
  MemReadFile f(pkg);
  const TPackTrailer t = ReadTrailer(f);
  ASSERT_TRUE(HasCrcTag(t));
  // At 60000 bytes no checksum is stored, leaving the CRC tag as the only guard.
  EXPECT_EQ(t.Checksum, kNoChecksum);
  EXPECT_EQ(StoredCrc(t), CrcOf(pkg));
  // The tag is a plain zlib crc32 from PackageStart up to the 74-byte trailer, so the stub image
  // before it and the trailer after it are outside.
  EXPECT_EQ(StoredCrc(t), static_cast<uint32_t>(
                              crc32(0, reinterpret_cast<const Bytef*>(pkg.data()) + t.PackageStart,
                                    pkg.size() - t.PackageStart - 74)));

  struct Flip {
    size_t at;
    bool caught;
  } flips[] = {{0x200, false},                 // stub image: outside the tagged bytes
               {t.PackageStart + 2, true},     // first text block
               {pkg.size() / 2, true},         // inside the record
               {pkg.size() - 75, true},        // last byte before the trailer
               {pkg.size() - 74 + 30, false}}; // SpaceTable: the trailer is not covered
  for (const auto& flip : flips) {
    std::string bad = pkg;
    // XOR with 0x20 flips a single bit.
    bad[flip.at] = static_cast<char>(bad[flip.at] ^ 0x20);
    EXPECT_EQ(CrcOf(bad) != StoredCrc(t), flip.caught) << flip.at;
  }
  // A range that cannot exist is reported, not read.
  std::string bad = pkg;
  // Setting the trailer field at offset 4 to the file's size makes an impossible range, and
  // ComputeDiskCrc returns false.
  PutU32(bad, bad.size() - 74 + 4, static_cast<uint32_t>(bad.size()));
  MemReadFile badFile(bad);
  uint32_t crc = 0;
  EXPECT_FALSE(ComputeDiskCrc(badFile, crc));
}

// Reads disk 1 as the engine does: the first BlockCount length-prefixed
// blocks are the text blocks, then records.
void ReadDisk(const std::string& bytes, bool withBlocks, CollectSink& sink) {
  MemReadFile f(bytes);
  const TPackTrailer t = ReadTrailer(f);
  int64_t pos = t.PackageStart;
  if (withBlocks)
    for (int i = 0; i < t.BlockCount; ++i)
      pos += 4 + ReadU32(f, pos);
  ASSERT_EQ(ReadAllRecords(f, pos, GetPackageEnd(f), sink), RecordStatus::Ok);
}

// Checks what every disk file must satisfy on its own.
void CheckDiskFile(const DiskBytes& d, const TPackTrailer& expectTotals, uint8_t flags) {
  // Each disk carries the whole package's totals but its own checksum and CRC tag, and ends
  // exactly at its size.
  SCOPED_TRACE("disk " + std::to_string(d.number));
  MemReadFile f(d.data);
  const TPackTrailer t = ReadTrailer(f);
  EXPECT_EQ(t.Magic, kPackageMagic);
  EXPECT_EQ(t.Flags, flags);
  EXPECT_EQ(t.FilesCount, expectTotals.FilesCount);
  EXPECT_EQ(t.SpaceTable, expectTotals.SpaceTable);
  EXPECT_EQ(t.MakeAgentCopy, 1);
  EXPECT_NE(t.Checksum, kNoChecksum);
  EXPECT_EQ(GetFileChecksum(f, t.TrailerLength), t.Checksum);
  ASSERT_TRUE(HasCrcTag(t));
  EXPECT_EQ(CrcOf(d.data), StoredCrc(t));
  EXPECT_EQ(GetPackageEnd(f), static_cast<int64_t>(d.data.size()));
}

struct SpanCase {
  PackageInput input;
  std::vector<std::string> contents;
};

SpanCase FiveFiles() {
  SpanCase c;
  PackRng rng(8);
  for (int i = 0; i < 5; ++i) {
    // Random bytes keep each record stored, so record sizes are known in advance.
    std::string data(1000, '\0');
    for (char& ch : data)
      ch = static_cast<char>(rng.Below(256)); // stored: each record is about 1 KB
    c.contents.push_back(data);
    c.input.files.push_back(MemFile("f" + std::to_string(i) + ".bin", data));
  }
  c.input.files[0].launch = true;
  c.input.flags = kFlagAlwaysShowTempDrive | kFlagActivityBar;
  c.input.makeAgentCopy = 1;
  c.input.languages = {{"English", {{"s1", "Extracting"}}}};
  c.input.address[kAgentProgram] = "Agent.exe";
  return c;
}

// Stub plus text blocks: where disk 1's first record starts. Each record of
// FiveFiles takes 1015 bytes, the launch target's 1016.
int64_t HeaderSize(const std::string& stub, const PackageInput& input) {
  std::string single;
  PackageReport report;
  EXPECT_EQ(BuildPackage(stub, input, single, &report), "");
  // The second record takes 1015 bytes with its 4-byte prefix, the size the disk limits below are
  // built from.
  EXPECT_EQ(report.records.at(1).packedSize + 4, 1015);
  MemReadFile f(single);
  return TPackageInfo(f).Trailer().PackageStart;
}

std::vector<ReadFileEntry> AllRecords(const std::vector<DiskBytes>& disks, size_t first) {
  CollectSink sink;
  for (size_t i = first; i < disks.size(); ++i)
    ReadDisk(disks[i].data, i == first, sink);
  return sink.files;
}

TEST(PackageWriter, SpansRecordsOverDiskFiles) {
  SpanCase c = FiveFiles();
  const std::string stub = MakeStub(0x200);
  // Disk 1 holds the stub, the blocks and two records; later disks two each.
  const int64_t header = HeaderSize(stub, c.input);
  // Room for the header, two records of up to 1016 bytes, the 74-byte trailer and 20 spare, so
  // five records fall 2, 2, 1 over three disks.
  c.input.diskSize = header + 2 * 1016 + 74 + 20;

  std::vector<DiskBytes> disks;
  PackageReport report;
  ASSERT_EQ(BuildPackageDisks(stub, c.input, disks, &report), "");
  ASSERT_EQ(disks.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(disks[i].number, i + 1);
    EXPECT_LE(static_cast<int64_t>(disks[i].data.size()), c.input.diskSize);
    // Every disk but the last carries kFlagNextDisk.
    const uint8_t flags = c.input.flags | (i < 2 ? kFlagNextDisk : 0);
    CheckDiskFile(disks[i], report.trailer, flags);
    EXPECT_EQ(report.disks[i].recordCount, i < 2 ? 2u : 1u);
  }
  EXPECT_EQ(ReadTrailer(*std::make_unique<MemReadFile>(disks[0].data)).PackageStart, stub.size());
  // Disk 2 begins with a record's prefix, -1011 for these stored records, with no stub or text
  // blocks before it.
  EXPECT_EQ(disks[1].data.substr(0, 4), U32(static_cast<uint32_t>(-1011))) << "a record first";
  for (int i = 1; i < 3; ++i)
    EXPECT_EQ(ReadTrailer(*std::make_unique<MemReadFile>(disks[i].data)).PackageStart, 0u);

  const auto files = AllRecords(disks, 0);
  ASSERT_EQ(files.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(files[i].header.name, "f" + std::to_string(i) + ".bin");
    EXPECT_EQ(files[i].content, c.contents[i]);
  }
  EXPECT_TRUE(files[0].header.launch);

  // Disk 1 keeps the path; others add a three-digit number, and a path already ending in .001 has
  // that number replaced.
  EXPECT_EQ(DiskPath("D:\\Setup.exe", 1, false), "D:\\Setup.exe");
  EXPECT_EQ(DiskPath("D:\\Setup.exe", 2, false), "D:\\Setup.exe.002");
  EXPECT_EQ(DiskPath("D:\\Setup.exe", 12, false), "D:\\Setup.exe.012");
  EXPECT_EQ(DiskPath("pkg.001", 3, false), "pkg.003");
}

TEST(PackageWriter, SpanningLimits) {
  SpanCase c = FiveFiles();
  const std::string stub = MakeStub(0x200);
  const int64_t header = HeaderSize(stub, c.input);
  std::vector<DiskBytes> disks;
  PackageReport report;
  // Too small for the stub and the text blocks: refused.
  c.input.diskSize = header + 73;
  EXPECT_NE(BuildPackageDisks(stub, c.input, disks, &report).find("too small"), std::string::npos);
  EXPECT_TRUE(disks.empty());

  // Room for the header but for no record: disk 1 carries only the text
  // blocks and every record gets a disk of its own, larger than the limit.
  c.input.diskSize = header + 74 + 10;
  ASSERT_EQ(BuildPackageDisks(stub, c.input, disks, &report), "");
  ASSERT_EQ(disks.size(), 6u);
  EXPECT_EQ(report.disks[0].recordCount, 0u);
  for (int i = 1; i < 6; ++i) {
    EXPECT_EQ(report.disks[i].recordCount, 1u);
    EXPECT_TRUE(report.disks[i].oversized);
  }
  EXPECT_EQ(AllRecords(disks, 0).size(), 5u);
  // The fifth disk still points to a next one; the sixth, the last, does not.
  EXPECT_TRUE(ReadTrailer(*std::make_unique<MemReadFile>(disks[4].data)).Flags & kFlagNextDisk);
  EXPECT_FALSE(ReadTrailer(*std::make_unique<MemReadFile>(disks[5].data)).Flags & kFlagNextDisk);

  // A single-file writer refuses what needs more files.
  std::string out;
  // With this disk size the single-file writer refuses.
  EXPECT_NE(BuildPackage(stub, c.input, out), "");
}

TEST(PackageWriter, RelaunchLayout) {
  SpanCase c = FiveFiles();
  c.input.flags |= kFlagSpannedCdRelaunch;
  const std::string stub = MakeStub(0x200);
  std::vector<DiskBytes> disks;
  PackageReport report;
  // Without a limit: the stub file and one disk file.
  ASSERT_EQ(BuildPackageDisks(stub, c.input, disks, &report), "");
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0].number, 0);
  EXPECT_EQ(disks[1].number, 1);
  // In this layout disk 0 keeps the path and disk n gets .00n, so .001 is disk 1.
  EXPECT_EQ(DiskPath("E:\\Setup.exe", 0, true), "E:\\Setup.exe");
  EXPECT_EQ(DiskPath("E:\\Setup.exe", 1, true), "E:\\Setup.exe.001");
  EXPECT_EQ(DiskPath("E:\\Setup.exe", 2, true), "E:\\Setup.exe.002");

  // The stub file: same blocks and flags, no records.
  MemReadFile stubFile(disks[0].data);
  TPackageInfo stubInfo(stubFile);
  EXPECT_TRUE(stubInfo.SpannedCdRelaunch());
  EXPECT_FALSE(stubInfo.HasNextDisk());
  // Nothing but the 74-byte trailer follows PackageStart in the stub file.
  EXPECT_EQ(stubInfo.Trailer().PackageStart + 74u, disks[0].data.size());
  // Only the fourth item, the agent program, is filled.
  EXPECT_EQ(stubInfo.AddressList(), "|||Agent.exe|||");
  CheckDiskFile(disks[0], report.trailer, c.input.flags);

  // With a limit: .001 is a whole disk 1 (image, blocks, records), then .002.
  c.input.diskSize = static_cast<int64_t>(disks[0].data.size()) + 2 * 1016 + 20;
  ASSERT_EQ(BuildPackageDisks(stub, c.input, disks, &report), "");
  ASSERT_EQ(disks.size(), 4u);
  MemReadFile disk1(disks[1].data);
  // Disk 1 is itself a program image with the stub file's address list and language block.
  EXPECT_TRUE(IsPELayout(disk1));
  TPackageInfo info1(disk1);
  EXPECT_EQ(info1.AddressList(), stubInfo.AddressList());
  EXPECT_EQ(info1.LanguageBlock(), stubInfo.LanguageBlock());
  EXPECT_EQ(report.disks[1].recordCount, 2u);
  for (size_t i = 0; i < 4; ++i)
    CheckDiskFile(disks[i], report.trailer, c.input.flags | (i == 1 || i == 2 ? kFlagNextDisk : 0));
  const auto files = AllRecords(disks, 1);
  ASSERT_EQ(files.size(), 5u);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(files[i].content, c.contents[i]);
}

} // namespace
