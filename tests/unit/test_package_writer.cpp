#include "package/PackageWriter.h"
#include "package/TGFileInfo.h"
#include "unit/package_fixtures.h"

#include <gtest/gtest.h>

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
  TGFileInfo info(f);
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
  EXPECT_EQ(info.Trailer().SpaceTable[1], uint32_t(4 * kPieceSize + 512 + 512));
  EXPECT_EQ(PieceName("a", 1), "a");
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
  EXPECT_FALSE(report.records[0].compressed);
  EXPECT_TRUE(report.records[1].compressed);
  EXPECT_LT(report.records[1].packedSize, 200);
  MemReadFile f(pkg);
  CollectSink sink;
  ASSERT_EQ(ReadAllRecords(f, TGFileInfo(f).Trailer().PackageStart, GetPackageEnd(f), sink),
            RecordStatus::Ok);
  EXPECT_EQ(sink.files.at(0).content, noise);
}

TEST(PackageWriter, SameSeedSameBytes) {
  PackageInput input;
  input.address[kPackageToken] = "abcdefghijklmnopqrstuvwxyzabcdefghij";
  input.files = {MemFile("a.txt", "alpha", 0x4A648ADD)};
  input.seed = 5;
  const std::string first = Build(input);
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
  for (const std::string* stub : {&noPE, &tooShort, &pointerSet, &packedPointerCleared})
    EXPECT_NE(BuildPackage(*stub, ok, out), "");
  EXPECT_TRUE(out.empty());

  auto refused = [&out](PackageInput input) { return !BuildPackage(MakeStub(), input, out).empty(); };
  PackageInput s = ok;
  s.files.push_back(MemFile("A.TXT", "again"));
  EXPECT_TRUE(refused(s)) << "names differing in case only";
  s = ok;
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
  s.address[kUpdateLocation] = "a|b";
  EXPECT_TRUE(refused(s)) << "delimiter in an item";
  s = ok;
  s.languages = {{"English", {{"s1", "line\x01two"}}}};
  EXPECT_TRUE(refused(s)) << "entry delimiter in a value";
  s = ok;
  s.languages = {{"English", {{"a=b", "v"}}}};
  EXPECT_TRUE(refused(s)) << "\"=\" in a key";
}

} // namespace
