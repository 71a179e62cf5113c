// Packages made to hurt: what the first fuzz campaign found, each as the rule
// that mends it. The inputs under tests/fuzz/regressions replay the same.
#include "package/PackageWriter.h"
#include "package/RecordReader.h"
#include "package/PackageInfo.h"
#include "package/UnPack.h"
#include "ui/LangStrings.h"
#include "unit/mem_unpack_host.h"
#include "unit/package_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using fixtures::MakeStub;
using fixtures::MemFile;
using fixtures::Payload;
using fixtures::PutU32;
using fixtures::StoredRecord;
using fixtures::U32;

const std::string kDisk1 = "C:\\dl\\setup.exe";
const std::string kFolder = "C:\\tmp\\SETUP_1";
constexpr size_t kSpaceTableOffset = 28;

// stub | language block | address list | records | trailer, by hand, so a
// test can write what the builder refuses.
std::string HandPackage(const std::vector<std::string>& records, uint32_t spaceTotal,
                        uint32_t firstBlockWord = 0) {
  std::string s = MakeStub();
  const std::string lang = "|#English#s1=x#|";
  const std::string addr = "|http://127.0.0.1/|info.txt|agent.exe||0|";
  s += (firstBlockWord ? U32(firstBlockWord) : U32(static_cast<uint32_t>(lang.size()))) + lang;
  s += U32(static_cast<uint32_t>(addr.size())) + addr;
  for (const std::string& r : records)
    s += r;
  TPackTrailer t;
  t.FormatByte = 1;
  t.BlockCount = 2;
  t.PackageStart = static_cast<uint32_t>(MakeStub().size());
  t.FilesCount = static_cast<uint32_t>(records.size());
  t.Magic = kPackageMagic;
  t.Checksum = kNoChecksum;
  t.SpaceTable[kSpaceExactTotal] = spaceTotal;
  t.TrailerLength = kTrailerSize;
  s += t.Serialize();
  PutU32(s, 0xFC, static_cast<uint32_t>(s.size()));
  return s;
}

UnPackResult Unpack(memhost::MemUnPackHost& host, const std::string& disk1,
                    const std::string& agent = "") {
  host.disks[kDisk1] = disk1;
  UnPackInput in;
  in.disk1Path = kDisk1;
  in.targetFolder = kFolder;
  in.agentCopyName = agent;
  return RunUnPack(in, host);
}

TEST(HostilePackages, LaunchTargetComesFromTheNameItemAlone) {
  struct Case {
    std::string header, target;
  } cases[] = {
      // A "*" in a later item once made the whole header the launch text.
      {"|a.exe|0|\\..\\..\\..\\Windows\\System32\\cmd.exe*/c calc|", ""},
      {"|a.exe|0*|", ""},
      {"|a.exe*/S /v|0|x*y|", "a.exe*/S /v"},
      {"|a.exe*|0|", "a.exe*"},
  };
  for (const Case& c : cases) {
    memhost::MemUnPackHost host(kFolder);
    const UnPackResult r = Unpack(host, HandPackage({StoredRecord(Payload(c.header, "MZ"))}, 2));
    EXPECT_TRUE(r.checksumPassed) << c.header;
    EXPECT_EQ(r.launchTarget, c.target) << c.header;
    EXPECT_EQ(host.files.count(kFolder + "\\a.exe"), 1u) << c.header;
    EXPECT_TRUE(host.outside.empty()) << c.header;
  }
}

TEST(HostilePackages, APackageThatCarriesItsAgentKeepsIt) {
  // The publisher's own (signed) agent among the files: the run installs
  // that file, never a copy of the package over it.
  const std::string pkg = HandPackage(
      {StoredRecord(Payload("|a.exe*|0|", "MZ")), StoredRecord(Payload("|agent.exe|0|", "signed"))},
      8);
  memhost::MemUnPackHost host(kFolder);
  ASSERT_TRUE(Unpack(host, pkg, "agent.exe").checksumPassed);
  EXPECT_EQ(host.files[kFolder + "\\agent.exe"], "signed");
  EXPECT_TRUE(host.copies.empty());
}

TEST(HostilePackages, AgentCopyNameMustBeAPlainFileName) {
  const std::string pkg = HandPackage({StoredRecord(Payload("|a.exe*|0|", "MZ"))}, 2);
  for (const std::string& bad :
       {std::string(".."), std::string("."), std::string("sub\\.."), std::string("a\x01.exe"),
        std::string("ag\0.exe", 7), std::string("nul.exe"), std::string("agent.exe ")}) {
    memhost::MemUnPackHost host(kFolder);
    const UnPackResult r = Unpack(host, pkg, bad);
    EXPECT_TRUE(r.checksumPassed) << bad; // no copy, but the setup goes on
    EXPECT_TRUE(host.copies.empty()) << bad;
    EXPECT_TRUE(host.outside.empty()) << bad;
    EXPECT_EQ(AgentCopyFileName(bad), "") << bad;
  }
  for (const char* good : {"agent.exe", "sub\\agent.exe"}) {
    memhost::MemUnPackHost host(kFolder);
    Unpack(host, pkg, good);
    EXPECT_EQ(host.copies, std::vector<std::string>{kFolder + "\\agent.exe"}) << good;
  }
}

TEST(HostilePackages, RecordNamesVelpackRefusesMakeThePackageDamaged) {
  for (const std::string& name :
       {std::string("nul.txt"), std::string("CON"), std::string("com1.log"), std::string("LPT9"),
        std::string("aux .x"), std::string("a.exe "), std::string("a.exe."),
        std::string("a\x01.exe"), std::string("a<b"), std::string("a\"b"), std::string("a?b"),
        std::string(256, 'n')}) {
    RecordHeader h;
    EXPECT_FALSE(ParseRecordHeader("|" + name + "|0|", h)) << name;
    memhost::MemUnPackHost host(kFolder);
    const UnPackResult r =
        Unpack(host, HandPackage({StoredRecord(Payload("|" + name + "*|0|", "MZ"))}, 2));
    EXPECT_FALSE(r.checksumPassed) << name;
    EXPECT_TRUE(host.files.empty()) << name;
    EXPECT_EQ(r.launchTarget, "") << name;
  }
}

TEST(HostilePackages, BuilderRefusesWhatTheReaderRefuses) {
  const auto refused = [](PackageInput in) {
    std::string out;
    return BuildPackage(MakeStub(), in, out) != "";
  };
  for (const char* name : {"a.exe ", "nul.txt", "Lpt1", "a?b", "trail."}) {
    PackageInput in;
    in.files = {MemFile(name, "x")};
    EXPECT_TRUE(refused(in)) << name;
  }
  for (const char* agent : {"..", ".", "a\x01.exe", "con"}) {
    PackageInput in;
    in.files = {MemFile("a.exe", "x")};
    in.address[kAgentProgram] = agent;
    EXPECT_TRUE(refused(in)) << agent;
  }
  // The agent copy is written after the files and would replace one.
  PackageInput same;
  same.files = {MemFile("Agent.exe", "x")};
  same.address[kAgentProgram] = "agent.EXE";
  same.makeAgentCopy = 1;
  EXPECT_TRUE(refused(same));
  same.makeAgentCopy = 0;
  EXPECT_FALSE(refused(same));
  // 250 bytes fit, "<name>.00002" of its second piece does not.
  PackageInput in;
  in.files = {MemFile(std::string(250, 'n'), std::string(kPieceSize + 1, '\0'))};
  EXPECT_TRUE(refused(in));
}

TEST(HostilePackages, TextBlockLengthsHaveOneReading) {
  // 0xFFFFFFF0 read as a signed absolute value is 16, the language block's
  // size: the extraction found the records and launched where the
  // descriptor sees one block running to the end of the file.
  const std::string pkg = HandPackage({StoredRecord(Payload("|a.exe*|0|", "MZ"))}, 2, 0xFFFFFFF0u);
  MemReadFile f(pkg);
  EXPECT_EQ(TextBlockLength(f, 0x400), 0xFFFFFFF0ll);
  TPackageInfo info(f);
  EXPECT_EQ(info.LanguageBlock().size(), pkg.size() - 0x404);
  memhost::MemUnPackHost host(kFolder);
  const UnPackResult r = Unpack(host, pkg);
  EXPECT_FALSE(r.checksumPassed);
  EXPECT_TRUE(host.files.empty());
  EXPECT_EQ(r.launchTarget, "");
}

TEST(HostilePackages, ExtractionStopsBeyondTheSpaceTablesExactTotal) {
  PackageInput in;
  in.files = {MemFile("a.txt", std::string(150000, 'a')), MemFile("b.txt", std::string(600, 'b'))};
  PackageReport report;
  const std::string built = fixtures::Build(in, MakeStub(), &report);
  ASSERT_EQ(report.trailer.SpaceTable[kSpaceExactTotal], 150600u);
  // KiB entries (Flags bit 5) bound the files at the whole KiB: 147 KiB is
  // 150528 bytes, 148 KiB is 151552.
  struct Case {
    uint32_t total;
    bool kib;
    bool passes;
  } cases[] = {{150600, false, true},      {kSpaceUnknown, false, true},
               {150599, false, false},     {1000, false, false},
               {148, true, true},          {147, true, false},
               {kSpaceUnknown, true, true}};
  for (const Case& c : cases) {
    std::string pkg = built;
    PutU32(pkg, pkg.size() - kTrailerSize + kSpaceTableOffset, c.total);
    if (c.kib) pkg[pkg.size() - kTrailerSize + 65] |= static_cast<char>(kFlagSpaceInKiB);
    memhost::MemUnPackHost host(kFolder);
    const UnPackResult r = Unpack(host, pkg);
    EXPECT_EQ(r.checksumPassed, c.passes) << c.total << (c.kib ? " KiB" : "");
    EXPECT_LE(host.WrittenBytes(), int64_t(c.total) * (c.kib ? 1024 : 1)) << c.total;
  }
}

TEST(HostilePackages, LanguageLookupIsLinearInTheBlock) {
  // 256 KB of delimiters: 262143 empty entries. Asking for each entry by
  // number took minutes; one walk takes milliseconds.
  const std::string block(256 * 1024, '\x02');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SelectLanguageEntry(block, "English"), "*");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(SelectLanguageEntry("|#English#s1=a#|#German#s1=b#|", " german "), "#German#s1=b#");
  EXPECT_EQ(SelectLanguageEntry("|#German#s1=b#|", "English"), "#German#s1=b#");
  EXPECT_EQ(SelectLanguageEntry("|#A#|#B#|", "English"), "*");
}

} // namespace
