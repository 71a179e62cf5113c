// Writes the seed corpora and the regression inputs with the project's own
// writer: scripts/fuzz.sh seeds (the results are committed, so this runs only
// when the formats change).
#include "fuzz/delta_source.h"
#include "package/PackageWriter.h"
#include "tools/velpack/DeltaMake.h"
#include "package/Delta.h"
#include "package/PackageInfo.h"
#include "support/Utils.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Output root taken from argv[1]; every Put path is relative to it.
fs::path gRoot;

// Creates the folder on demand and replaces any earlier file of that name.
void Put(const std::string& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(gRoot / dir);
  std::ofstream(gRoot / dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

// 0x400 bytes: MZ at offset 0, the PE signature at 0x100, nothing else; Hand later stores the
// total size at 0xFC, just before that signature.
std::string Stub() {
  std::string s(0x400, '\0');
  s[0] = 'M';
  s[1] = 'Z';
  s.replace(0x100, 4, std::string("PE\0\0", 4));
  return s;
}

// The DOS time is fixed so repeated runs give the same bytes; a launch file always gets /S as its
// arguments.
PackFile File(const std::string& name, const std::string& data, bool launch = false) {
  PackFile f;
  f.name = name;
  f.dosTime = 0x4A5B1234;
  f.content = std::make_shared<MemReadFile>(data);
  f.launch = launch;
  if (launch) f.launchArgs = "/S";
  return f;
}

// Two languages, five address items and two files, of which Engine.exe is launched; the other
// whole-package inputs are copies of this one.
PackageInput Input() {
  PackageInput in;
  in.languages = {{"English", {{"s1", "Extracting <B>files</B>...<P>"}, {"Charset", "0"}}},
                  {"German", {{"s1", "Entpacke..."}, {"FontSize", "9"}}}};
  in.address = {"http://127.0.0.1/upd/", "Product.info", "Agent.exe",
                "tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl", "0"};
  in.files = {File("Engine.exe", "MZ engine", true), File("data.txt", std::string(600, 'd'))};
  in.seed = 3;
  return in;
}

// An error text is printed and the possibly empty output still returned, so the remaining seeds
// keep being written.
std::string Build(const PackageInput& in) {
  std::string out;
  const std::string e = BuildPackage(Stub(), in, out);
  if (!e.empty()) std::cerr << "seeds: " << e << "\n";
  return out;
}

// Little-endian into bytes already present: 0x12345678 at off gives 78 56 34 12; s must hold off +
// 4 bytes.
void PutU32(std::string& s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string U32(uint32_t v) {
  std::string s(4, '\0');
  PutU32(s, 0, v);
  return s;
}

// stub | language block (length word given) | address list | records | trailer.
std::string Hand(const std::string& addr, const std::vector<std::string>& records,
                 uint32_t spaceTotal, uint32_t langWord = 0) {
  // A non-zero langWord replaces the block's true length (16 here) in its length word, so the
  // reader sees a length that does not match the block.
  std::string s = Stub();
  const std::string lang = "|#English#s1=x#|";
  s += U32(langWord ? langWord : static_cast<uint32_t>(lang.size())) + lang;
  s += U32(static_cast<uint32_t>(addr.size())) + addr;
  for (const auto& r : records)
    s += r;
  // PackageStart 0x400 is the stub's size; FilesCount is the record count, and the exact-total
  // entry of the space table is spaceTotal.
  TPackTrailer t;
  t.FormatByte = 1;
  t.BlockCount = 2;
  t.PackageStart = 0x400;
  t.FilesCount = static_cast<uint32_t>(records.size());
  t.Magic = kPackageMagic;
  t.Checksum = kNoChecksum;
  t.SpaceTable[kSpaceExactTotal] = spaceTotal;
  t.MakeAgentCopy = 1;
  t.TrailerLength = kTrailerSize;
  s += t.Serialize();
  // Written after the trailer so the size counts every byte, the trailer included.
  PutU32(s, 0xFC, static_cast<uint32_t>(s.size()));
  return s;
}

// The record's length word is the payload size negated as a 32-bit word: header |a.exe*|0| (10
// bytes), a NUL and MZ make 13, stored as 0xFFFFFFF3; Zipped stores its packed size as a plain
// positive word instead.
std::string Stored(const std::string& header, const std::string& content) {
  const std::string payload = header + std::string(1, '\0') + content;
  return U32(static_cast<uint32_t>(-static_cast<int64_t>(payload.size()))) + payload;
}

// A level 9 zlib stream of the same header, NUL and content layout; packed is cut to the n that
// compress2 reports.
std::string Zipped(const std::string& header, const std::string& content) {
  const std::string payload = header + std::string(1, '\0') + content;
  uLongf n = compressBound(static_cast<uLong>(payload.size()));
  std::string packed(n, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &n,
            reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size()), 9);
  packed.resize(n);
  return U32(static_cast<uint32_t>(n)) + packed;
}

// Five items: an address, an info file, an agent name, an empty token and 0.
const std::string kAddr = "|http://127.0.0.1/|info.txt|agent.exe||0|";

} // namespace

// Exits with 2 and writes nothing when the root argument is missing.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds TESTS_FUZZ_DIR\n";
    return 2;
  }
  gRoot = argv[1];

  // Whole packages: plain, agent copy, download mode, spanned (disks joined
  // by the fuzz_unpack disk mark).
  const PackageInput plain = Input();
  const std::string plainBytes = Build(plain);
  PackageInput agent = plain;
  agent.makeAgentCopy = 1;
  agent.flags = kFlagActivityBar;
  // Download mode with no files: the package carries only the six-field download block.
  PackageInput down = plain;
  down.files.clear();
  down.downloadMode = 1;
  down.hasDownloadBlock = true;
  down.download = {
      "http://127.0.0.1/dl", "Setup.exe", "1", "tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl", "12345",
      std::string(64, 'a')};
  // Each package goes in twice: bare for fuzz_package, and behind a zero mode byte for
  // fuzz_unpack, where 0 means no failing writes and okAnswers 0.
  for (const auto& [name, in] : {std::pair{"plain", plain}, {"agent", agent}, {"download", down}}) {
    Put("corpus/fuzz_package", name, Build(in));
    Put("corpus/fuzz_unpack", name, std::string(1, '\0') + Build(in));
  }
  PackageInput spanned = plain;
  std::string noise(900, '\0');
  // A fixed linear congruential step fills the noise, so the file is the same on every run; with
  // diskSize 1700 the package spans disks.
  uint32_t r = 1;
  for (char& c : noise)
    c = static_cast<char>((r = r * 1103515245u + 12345u) >> 16);
  spanned.files.push_back(File("more.bin", noise));
  spanned.diskSize = 1700;
  std::vector<DiskBytes> disks;
  if (auto e = BuildPackageDisks(Stub(), spanned, disks); !e.empty()) std::cerr << e << "\n";
  // A zero mode byte, then at most three disks split by #VDISK#, the most that fuzz_unpack's split
  // yields.
  std::string joined(1, '\0');
  for (size_t i = 0; i < disks.size() && i < 3; ++i)
    joined += (i ? "#VDISK#" : "") + disks[i].data;
  Put("corpus/fuzz_unpack", "spanned", joined);
  // Mode byte 1 sets the low bit, so fuzz_unpack's host gets a non-zero failSeed.
  Put("corpus/fuzz_unpack", "failing-writes", std::string(1, '\x01') + plainBytes);

  // What the first campaign found: each input fails the suite if its fault
  // comes back.
  const std::string cmd = "|a.exe|0|\\..\\..\\..\\Windows\\System32\\cmd.exe*/c calc|";
  Put("regressions/fuzz_unpack", "launch-from-later-item",
      std::string(1, '\0') + Hand(kAddr, {Stored(cmd, "MZ")}, 2));
  Put("regressions/fuzz_unpack", "agent-copy-dotdot",
      std::string(1, '\0') +
          Hand("|http://127.0.0.1/|info.txt|..||0|", {Stored("|a.exe*|0|", "MZ")}, 2));
  Put("regressions/fuzz_unpack", "device-name-record",
      std::string(1, '\0') + Hand(kAddr, {Stored("|nul.txt*|0|", "MZ")}, 2));
  // 0xFFFFFFF0 is negative when the length word is read as signed.
  Put("regressions/fuzz_unpack", "signed-block-length",
      std::string(1, '\0') + Hand(kAddr, {Stored("|a.exe*|0|", "MZ")}, 2, 0xFFFFFFF0u));
  // 4 MiB of zeros deflate to a small record while the space table claims 16 bytes, the total that
  // fuzz_unpack holds the written bytes to.
  Put("regressions/fuzz_unpack", "inflates-past-space-table",
      std::string(1, '\0') + Hand(kAddr, {Zipped("|a.bin|0|", std::string(4 << 20, '\0'))}, 16));
  PackageInput slow = plain;
  // 32 KiB of byte 0x02, used as the language block below and as fuzz_language's block.
  std::string lang(32 * 1024, '\x02');
  std::string slowBytes = Build(slow);
  // The language block replaced by 32 KB of delimiters: the lookup was
  // quadratic in it.
  const std::string head = Stub() + U32(static_cast<uint32_t>(lang.size())) + lang;
  {
    // No records and FilesCount left at its default; as in Hand, the total size goes to 0xFC after
    // the trailer.
    std::string s = head;
    s += U32(static_cast<uint32_t>(kAddr.size())) + kAddr;
    TPackTrailer t;
    t.BlockCount = 2;
    t.PackageStart = 0x400;
    t.Magic = kPackageMagic;
    t.Checksum = kNoChecksum;
    t.TrailerLength = kTrailerSize;
    s += t.Serialize();
    PutU32(s, 0xFC, static_cast<uint32_t>(s.size()));
    Put("regressions/fuzz_package", "language-block-of-delimiters", s);
  }
  // The block, then \0\0 and English as the system name; no key part follows.
  Put("regressions/fuzz_language", "block-of-delimiters", lang + std::string(2, '\0') + "English");

  // Language blocks as the writer encodes them; name and key after "\0\0".
  const std::string block = EncodeLanguageBlock(plain.languages);
  Put("corpus/fuzz_language", "two",
      block + std::string(2, '\0') + "German" + std::string(2, '\0') + "s1");
  Put("corpus/fuzz_language", "fallback",
      block + std::string(2, '\0') + "French" + std::string(2, '\0') + "Charset");

  // Mark-up texts, then captions and flags.
  const std::string z2(2, '\0');
  // The caption part opens with four flag bytes, since fuzz_markup reads its flags word from that
  // part's first four bytes, and the caption list follows them.
  Put("corpus/fuzz_markup", "heading",
      "<<b>ERROR</b><P><P>Disk <T>full\\\\n<b>x</b>" + z2 + std::string("\x23\x01\x00\x00", 4) +
          "|&OK|&Cancel|&Yes|&No|");
  Put("corpus/fuzz_markup", "plain", "line one\r\nline two\ttab" + z2 + "\x01\x00\x00\x00");

  // Pipe lists, switches.
  Put("corpus/fuzz_pipelist", "list", "|a|b=1|c= x |" + z2 + "B" + z2 + "\x02\x00\x00\x00");
  Put("corpus/fuzz_pipelist", "switches",
      "\"C:\\x\\setup.exe\" /hide /STOP=5 -lang=auto /SpanDiskFName1=\"D:\\a b.exe\"" + z2 +
          "/STOP=" + z2 + "x");
  // The length 5 is given because a C string would end at the first NUL.
  Put("corpus/fuzz_pipelist", "nul-joined", std::string("\0a\0b\0", 5) + z2 + "a" + z2 + "y");

  // URLs and pages.
  Put("corpus/fuzz_inethttp", "page",
      "http://127.0.0.1/dl/Setup.exe" + z2 + "<html><head><title>404 Not Found</title></head>");
  Put("corpus/fuzz_inethttp", "ftp", "ftp://h/a\\b.bin" + z2 + "IIS data");
  // A busy server's headers, rollout dates, ranges.
  Put("corpus/fuzz_schedule", "retry",
      "3600" + z2 + "Sun, 06 Nov 1994 08:49:37 GMT" + z2 + "bytes 100-999/1000");
  Put("corpus/fuzz_schedule", "dates",
      "Sun, 06 Nov 1994 09:49:37 GMT" + z2 + "Sunday, 06-Nov-94 08:49:37 GMT" + z2 +
          "06-DEC-2026 14:00:00");

  // INFORM files, plain and scrambled.
  Put("corpus/fuzz_inform", "plain",
      "Header|tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl|a|b|New | version");
  Put("corpus/fuzz_inform", "rtf", "h|t|||{\\rtf1\\ansi {\\b bold} plain}");
  // Scrambled with true; fuzz_inform reads it back through ScrambleText with false.
  Put("corpus/fuzz_inform", "scrambled", ScrambleText("h|t|a|b|content", true));

  // INFO texts, then a section, a key and a default.
  Put("corpus/fuzz_ini", "info",
      "[General]\r\nAutoInform=1\r\n[NewSetup]\r\nVersionNew=42\r\nProgramName=\"Demo\"\r\n"
      "Stamp\r\n;c=1\r\n[newsetup]\r\nStamp=2" +
          z2 + "NewSetup" + z2 + "VersionNew" + z2 + "0");
  Put("corpus/fuzz_ini", "utf8",
      "\xEF\xBB\xBF [S\x1a]\nA = "
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80\rK\xC3\xA9=\xE2\x41" +
          z2 + "s" + z2 + "a" + z2 + "d  ");
  // Each ASCII byte followed by a zero after FF FE gives UTF-16LE text; the extra 0x01 leaves an
  // odd byte at the end.
  std::string wide = "\xFF\xFE";
  for (char c : std::string("[S]\r\nA='q'\r\n\"=\"\r\n[T"))
    wide += std::string{c, '\0'};
  Put("corpus/fuzz_ini", "utf16", wide + "\x01" + z2 + "S" + z2 + "A" + z2 + "\"d\"");
  // A quoted value of 32768 bytes, the size that fuzz_ini holds any non-default value to.
  Put("corpus/fuzz_ini", "long-quoted",
      "A=0\r[S]\rA=\"" + std::string(32768, 'a') + "\"\r[]\r" + z2 + "S" + z2 + "A" + z2);

  // The first campaign: a value equal to the default the target asked with.
  Put("regressions/fuzz_ini", "value-equals-default",
      "[S]\r\nA=\x01" + z2 + "S" + z2 + "A" + z2 + "d");

  // zlib streams for the stub's inflate: a selector of piece sizes, then the
  // stream: text at the best level (dynamic codes), fixed codes, stored.
  std::string text;
  // Grows line by line until the text holds at least 6000 bytes.
  for (int i = 0; text.size() < 6000; ++i)
    text += "1700000" + std::to_string(i * 7 % 1000) + " [worker-" + std::to_string(i % 16) +
            "] INFO request served cache " + (i % 3 ? "hit" : "miss") + "\n";
  // zlib wrapper with window bits 15 and memLevel 8; the output is sized by deflateBound so one
  // Z_FINISH call finishes, then cut to total_out.
  const auto deflated = [&text](int level, int strategy) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, 15, 8, strategy);
    std::string packed(deflateBound(&zs, static_cast<uLong>(text.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(text.data());
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = static_cast<uInt>(packed.size());
    deflate(&zs, Z_FINISH);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    return packed;
  };
  // The first byte picks fuzz_stub_inflate's piece size, 1 + (b & 0x0F) * 997: 0x3F gives 14956,
  // 0xF0 gives 1, 0x05 gives 4986.
  Put("corpus/fuzz_stub_inflate", "dynamic", "\x3F" + deflated(9, Z_DEFAULT_STRATEGY));
  Put("corpus/fuzz_stub_inflate", "fixed", "\xF0" + deflated(6, Z_FIXED));
  Put("corpus/fuzz_stub_inflate", "stored", "\x05" + deflated(0, Z_DEFAULT_STRATEGY));

  // Signing keys and signatures.
  Put("corpus/fuzz_signing", "keyfile",
      "# velpack signing key (ECDSA P-256); keep it secret\n"
      "private=f5ed3397ac260c69108c4b937bb25b6c76ba2386b1a8bb744cdd34d3c0772ec2\n"
      "public=475372ba771f740470ae8d20a50d1f5fd7e49fe26bb8f3f2e4b14fbf8ea8f5c9"
      "7f3e175f69863c5263c8b3a966a8fa91bfa321eb9b332b70f02935df04517c9b\n");
  Put("corpus/fuzz_signing", "signature",
      "42afb6abe0f11285812ceda11c601e0967b9298bd62965bc5c0254b5f4ad39bd"
      "6cd7aa4ee4a7dfff9a1d49413bf987121f97703b62f76b278c8141f00f6a4c8d");

  // Package definitions.
  Put("corpus/fuzz_velpack_def", "full",
      "[Package]\nFolder=payload\nLaunch=Engine.exe\nLaunchArgs=/"
      "lang=auto\nDiskSize=0\nActivityBar=1\n"
      "MakeAgentCopy=1\n[Address]\nUpdateLocation=upd\nInfoFile=Product.info\n"
      "AgentProgram=AutoUpdate.exe\nToken=tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl\nHide=0\n"
      "[Language.English]\ns1=Extracting...\nCharset=0\n[Language.German]\ns1=Entpacke\n");
  // DiskSize 3000 against the 3000-byte read me.txt, with SpannedCdRelaunch set.
  Put("corpus/fuzz_velpack_def", "spanned",
      "[Package]\nFolder=payload\nLaunch=read "
      "me.txt\nDiskSize=3000\nSpannedCdRelaunch=1\n[Address]\n");
  Put("corpus/fuzz_velpack_def", "download",
      "[Package]\nDownloadMode=1\nConfirmDownload=1\n[Address]\n[Download]\nSource=src\n"
      "SetupFile=Setup.exe\nAlwaysDownload=1\nToken=tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl\nSize="
      "10\n");

  // A delta from version 1 to 2 of the fuzzed source, as a file and as its
  // operation stream.
  {
    MemReadFile v1(fuzz::DeltaSetup(1)), v2(fuzz::DeltaSetup(2));
    std::string delta;
    DeltaStats stats;
    if (auto e = MakeDelta(v1, "1", v2, "2", 1, 2, delta, stats); !e.empty())
      std::cerr << "seeds: " << e << "\n";
    Put("corpus/fuzz_delta", "file", "\x00" + delta);
    // Up to 1 MiB of the delta's operations: the zlib body after kDeltaHeaderSize bytes, cut to
    // the n that uncompress reports.
    std::string ops(1 << 20, '\0');
    uLongf n = static_cast<uLongf>(ops.size());
    uncompress(reinterpret_cast<Bytef*>(ops.data()), &n,
               reinterpret_cast<const Bytef*>(delta.data()) + kDeltaHeaderSize,
               static_cast<uLong>(delta.size() - kDeltaHeaderSize));
    ops.resize(n);
    Put("corpus/fuzz_delta", "operations", "\x01" + ops);
  }
  return 0;
}
