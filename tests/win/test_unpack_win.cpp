/*
 * Tests package extraction on Windows. Packages are built with BuildPackage over a minimal stub or
 * assembled byte by byte, written into a per-test temp folder and passed to Extract through Run. A
 * 30 ms thread timer finds this thread's message boxes, keeps their text and answers or closes
 * them, so prompts and error boxes are checked without hanging. The debug sink splits trace output
 * into lines for Traced. The cases cover normal extraction, appending, damaged and hostile
 * packages, write failures, the agent copy, spanned disks and a sparse file whose package ends
 * past 4 GiB.
 */
#include "package/CrcTag.h"
#include "package/PackageWriter.h"
#include "package/PackageInfo.h"
#include "package/UnPack.h"
#include "setup/UnPackHost.h"
#include "support/Files.h"
#include "support/VDebug.h"
#include "ui/Progress.h"
#include "ui/VMsgBox.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// --- Package bytes -----------------------------------------------------------

std::string U32(uint32_t v) {
  // Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Overwrites four bytes in place at off; the string keeps its length.
void PutU32(std::string& s, size_t off, uint32_t v) {
  s.replace(off, 4, U32(v));
}

// 1 KiB of zeros with MZ at 0 and a PE signature at 0x100. The slots at 0xF8 and 0xFC later take
// the high and low words of the package end, as HandDisk and the 4 GiB test write them.
std::string MakeStub() {
  std::string s(0x400, '\0');
  s[0] = 'M';
  s[1] = 'Z';
  s.replace(0x100, 4, std::string("PE\0\0", 4));
  return s;
}

// Bytes that do not compress, so the builder stores them.
std::string Noise(size_t n, uint32_t seed) {
  // A linear congruential step per byte, taking bits from above the low 16; the same seed always
  // gives the same bytes.
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

// Numbered lines compress well; the result is cut to exactly n bytes.
std::string Text(size_t n) {
  std::string s;
  while (s.size() < n)
    s += "line " + std::to_string(s.size()) + " of the log\r\n";
  return s.substr(0, n);
}

// Packed with the date in the high 16 bits and the time in the low 16, the layout DosTimeOf
// returns; extracted files must carry it as their write time.
constexpr uint32_t kTime = (37u << 25) | (3u << 21) | (4u << 16) | (17u << 11) | (22u << 5) | 29u;

PackFile File(const std::string& name, const std::string& data, uint32_t dosTime = kTime) {
  PackFile f;
  f.name = name;
  f.dosTime = dosTime;
  f.content = std::make_shared<MemReadFile>(data);
  return f;
}

PackageInput Input(std::vector<PackFile> files) {
  PackageInput in;
  in.languages = {{"English", {{"s1", "Extracting..."}}}};
  in.address = {"http://127.0.0.1/", "info.txt", "agent.exe", "abcdefghijklmnopqrst", "0"};
  in.files = std::move(files);
  in.seed = 7;
  return in;
}

// BuildPackage returns an empty string on success; a failure is reported as a test failure, but
// the output is still returned.
std::string Build(const PackageInput& in, PackageReport* report = nullptr) {
  std::string out;
  EXPECT_EQ(BuildPackage(MakeStub(), in, out, report), "");
  return out;
}

// The name and time between bars, then a NUL, then the content: Payload("2b", "b") is "|2b|0|", a
// NUL and "b".
std::string Payload(const std::string& name, const std::string& content, uint32_t dosTime = 0) {
  return "|" + name + "|" + std::to_string(dosTime) + "|" + std::string(1, '\0') + content;
}

// The two record builders differ in the prefix's sign: this one writes minus the payload size, so
// 4 bytes give 0xFFFFFFFC, while ZRecord writes the positive compressed size.
std::string StoredRecord(const std::string& payload) {
  return U32(static_cast<uint32_t>(-static_cast<int64_t>(payload.size()))) + payload;
}

std::string ZRecord(const std::string& payload) {
  // compressBound sizes the buffer for the worst case; resize then keeps only the bytes compress2
  // produced.
  uLongf n = compressBound(static_cast<uLong>(payload.size()));
  std::string packed(n, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &n,
            reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size()), 6);
  packed.resize(n);
  return U32(static_cast<uint32_t>(n)) + packed;
}

// A disk file put together by hand: head (stub and text blocks, or nothing
// on a later disk), the records and a trailer without checksum and tag.
std::string HandDisk(const std::string& head, uint32_t packageStart,
                     const std::vector<std::string>& records, uint8_t flags) {
  // Records are appended straight after the head, and the trailer after the last record.
  std::string s = head;
  for (const std::string& r : records)
    s += r;
  TPackTrailer t;
  t.FormatByte = 1;
  t.BlockCount = 2;
  t.PackageStart = packageStart;
  t.FilesCount = static_cast<uint32_t>(records.size());
  t.Magic = kPackageMagic;
  t.Checksum = kNoChecksum;
  t.Flags = flags;
  t.SpaceTable[kSpaceExactTotal] = kSpaceUnknown; // no bound on what the records hold
  t.TrailerLength = kTrailerSize;
  s += t.Serialize();
  // Only a first disk has a stub, so only then is the whole size written at 0xFC as the package
  // end.
  if (!head.empty()) PutU32(s, 0xFC, static_cast<uint32_t>(s.size()));
  return s;
}

std::string HandDisk1(const std::vector<std::string>& records, uint8_t flags = 0) {
  const std::string lang = "\x02\x01"
                           "English\x01s1=x\x01\x02";
  const std::string address = "|a|b|agent.exe|d|0|";
  // Each text block follows the stub behind its own 32-bit length prefix.
  return HandDisk(MakeStub() + U32(lang.size()) + lang + U32(address.size()) + address, 0x400,
                  records, flags);
}

// --- Boxes -------------------------------------------------------------------

// Every box the engine shows is seen by a thread timer (the engine and the
// box pump the thread's messages), its text kept, and answered by act; a box
// without an answer is closed, so no test can hang on one.
struct BoxWatch {
  // Text of every box in the order the boxes appeared.
  std::vector<std::string> texts;
  // Answers a box; when empty, the box is closed.
  std::function<void(HWND)> act;
  // The box already handled, so a box still up on the next tick is not counted twice.
  HWND last = nullptr;
};
// Set in SetUp and cleared in TearDown.
BoxWatch* g_watch = nullptr;

std::string WindowText(HWND wnd) {
  // One extra byte for the terminator, then cut to what GetWindowTextA copied.
  std::string s(GetWindowTextLengthA(wnd) + 1, '\0');
  s.resize(GetWindowTextA(wnd, s.data(), static_cast<int>(s.size())));
  return s;
}

// Compares captions exactly, accelerator ampersand included; when no button matches, the box is
// closed instead.
void ClickButton(HWND box, const std::string& caption) {
  for (HWND b = nullptr; (b = FindWindowExA(box, b, "BUTTON", nullptr));)
    if (WindowText(b) == caption) {
      PostMessageA(b, BM_CLICK, 0, 0);
      return;
    }
  PostMessageA(box, WM_CLOSE, 0, 0);
}

// Only boxes of this thread: other test programs may show boxes on the same
// desktop at the same time.
BOOL CALLBACK FindOwnBox(HWND wnd, LPARAM found) {
  // A class name longer than the buffer is cut, which cannot match; returning FALSE stops the
  // enumeration at the first visible box.
  char cls[16] = "";
  GetClassNameA(wnd, cls, sizeof cls);
  if (std::string(cls) != "VMsgBox" || !IsWindowVisible(wnd)) return TRUE;
  *reinterpret_cast<HWND*>(found) = wnd;
  return FALSE;
}

void CALLBACK WatchTick(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindOwnBox, reinterpret_cast<LPARAM>(&box));
  if (!g_watch || !box || box == g_watch->last) return;
  g_watch->last = box;
  // The message is read from a rich edit, then a plain edit, and otherwise from the box's own
  // window text.
  HWND rich = FindWindowExA(box, nullptr, "RICHEDIT", nullptr);
  if (!rich) rich = FindWindowExA(box, nullptr, "EDIT", nullptr);
  g_watch->texts.push_back(rich ? WindowText(rich) : WindowText(box));
  if (g_watch->act)
    g_watch->act(box);
  else
    PostMessageA(box, WM_CLOSE, 0, 0);
}

std::vector<std::string> g_trace;
std::string g_traceLine;
// Builds lines across calls, splitting on newline and dropping carriage returns; a last line
// without a newline stays in g_traceLine and is not searched.
void TraceSink(const char* data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    if (data[i] == '\n') {
      g_trace.push_back(g_traceLine);
      g_traceLine.clear();
    } else if (data[i] != '\r') {
      g_traceLine += data[i];
    }
  }
}

// True when any complete line contains the part as a substring.
bool Traced(const std::string& part) {
  for (const std::string& line : g_trace)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// --- Fixture -----------------------------------------------------------------

class UnPack : public ::testing::Test {
protected:
  void SetUp() override {
    // The serial separates the tests of one process and the process id separates processes; the
    // target folder itself is left for Extract to create.
    static int serial = 0;
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    root_ = std::string(tmp) + "vunpack_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(++serial);
    CreateDirectoryA(root_.c_str(), nullptr);
    target_ = root_ + "\\target";
    g_trace.clear();
    SetDebugSink(&TraceSink);
    g_watch = &watch_;
    // Thirty milliseconds, so a box is seen soon after it appears, while Extract or the box pumps
    // this thread's messages.
    timer_ = SetTimer(nullptr, 0, 30, &WatchTick);
  }

  void TearDown() override {
    // The timer is killed before the global is cleared, so no tick reaches a BoxWatch that is
    // going away.
    KillTimer(nullptr, timer_);
    g_watch = nullptr;
    ResetDebugSink();
    DeleteTree(root_, true);
  }

  std::string Put(const std::string& name, const std::string& data) {
    const std::string path = root_ + "\\" + name;
    EXPECT_TRUE(WriteStringToFile(path, data, 0, false));
    return path;
  }

  // The disk prompt's <DISK_NUM> is filled in by Extract; for disk 2 the box reads "Please insert
  // disk 2 of the setup (2)".
  UnPackResult Run(const std::string& disk1, const std::string& agent = "",
                   bool forcePrompt = false) {
    UnPackInput in;
    in.disk1Path = disk1;
    in.targetFolder = target_;
    in.agentCopyName = agent;
    in.forcePrompt = forcePrompt;
    in.promptCaption = "Attention";
    in.buttons = kMsgBoxButtons;
    in.diskPrompt = "Please insert disk <DISK_NUM> of the setup (<DISK_NUM>)";
    return Extract(in);
  }

  std::string Out(const std::string& name) { return ReadFileToString(target_ + "\\" + name); }
  bool Exists(const std::string& name) { return FileExistsA(target_ + "\\" + name); }

  std::string root_;
  std::string target_;
  BoxWatch watch_;
  UINT_PTR timer_ = 0;
};

// The write time in local time, packed as date << 16 | time; 0 when the attributes cannot be read.
uint32_t DosTimeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return 0;
  FILETIME local;
  WORD date = 0, time = 0;
  FileTimeToLocalFileTime(&a.ftLastWriteTime, &local);
  FileTimeToDosDateTime(&local, &date, &time);
  return uint32_t(date) << 16 | time;
}

// --- Tests -------------------------------------------------------------------

TEST_F(UnPack, ExtractsEveryFileAndReportsTheLaunchTarget) {
  struct Case {
    bool launch;
    std::string args;
    std::string spec;
  };
  // A launched file is reported as its name with a star, followed by any arguments: " /S alpha"
  // gives "Engine.exe* /S alpha".
  const Case cases[] = {
      {true, "", "Engine.exe*"},
      {true, " /S alpha", "Engine.exe* /S alpha"},
      {false, "", ""},
  };
  // The 200000 bytes of text compress and the 3000 bytes of noise are stored, as the report checks
  // below confirm.
  const std::string engine = Text(200000), noise = Noise(3000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::vector<PackFile> files = {File("Engine.exe", engine), File("data.bin", noise),
                                   File("empty.txt", "", 0)};
    files[0].launch = c.launch;
    files[0].launchArgs = c.args;
    PackageReport report;
    const std::string pkg = Put("setup.exe", Build(Input(files), &report));
    ASSERT_EQ(report.records.size(), 3u);
    EXPECT_TRUE(report.records[0].compressed);
    EXPECT_FALSE(report.records[1].compressed); // a stored record

    const UnPackResult r = Run(pkg);
    EXPECT_TRUE(r.checksumPassed);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.launchTarget, c.spec);
    EXPECT_EQ(Out("Engine.exe"), engine);
    EXPECT_EQ(Out("data.bin"), noise);
    EXPECT_TRUE(Exists("empty.txt"));
    EXPECT_EQ(DosTimeOf(target_ + "\\Engine.exe"), kTime);
    // One progress step per file: three files give 3 of 3.
    EXPECT_EQ(MainBars().Max(), 3u);
    EXPECT_EQ(MainBars().Pos(), 3u);
    EXPECT_TRUE(Traced("FileInfo.FilesCount=3"));
    EXPECT_TRUE(Traced("UnCompressTime: "));
    DeleteTree(target_, true);
  }
  // The streamed message is only evaluated when the check fails, which needs at least one text.
  EXPECT_TRUE(watch_.texts.empty()) << watch_.texts[0];
}

TEST_F(UnPack, AppendsToAFileThatIsAlreadyThereWithoutAStep) {
  const std::string pkg =
      Put("setup.exe", Build(Input({File("a.txt", "new part"), File("b.txt", Text(5000))})));
  CreateDirectoryA(target_.c_str(), nullptr);
  // The existing a.txt gets the record's content appended to it.
  ASSERT_TRUE(WriteStringToFile(target_ + "\\a.txt", "old part, ", 0, false));
  const UnPackResult r = Run(pkg);
  EXPECT_TRUE(r.checksumPassed);
  EXPECT_EQ(Out("a.txt"), "old part, new part");
  // The appended file adds no step, so of two files only b.txt moves the bar.
  EXPECT_EQ(MainBars().Pos(), 1u);
}

TEST_F(UnPack, DamagedPackagesFailWithoutWritingOutsideTheTarget) {
  // Above the size the old checksum covers, so only the record checks and the
  // tag can catch the damage.
  PackageReport report;
  const std::string good =
      Build(Input({File("Engine.exe", Text(100000)), File("big.bin", Noise(60000, 2))}), &report);
  ASSERT_TRUE(report.records[0].compressed);
  const TPackageInfo info(*std::make_unique<MemReadFile>(good));
  ASSERT_TRUE(HasCrcTag(info.Trailer()));
  const size_t firstRecord = info.Trailer().PackageStart;
  const size_t trailerAt = good.size() - kTrailerSize;

  std::string flipped = good;
  // Flips a byte 200 bytes into the first record, past its 4-byte length prefix.
  flipped[firstRecord + 4 + 200] ^= 0x5A;
  std::string untagged = flipped; // the record check alone
  // Eight trailer bytes zeroed; the case expects the record check to report the damage by itself.
  std::fill_n(untagged.begin() + trailerAt + 20, 8, '\0');
  std::string badTag = good;
  // A single bit of trailer byte 27, with the records left intact; the trace must name CRC-32.
  badTag[trailerAt + 27] ^= 0x01;
  // Cutting 1000 bytes leaves the package end recorded in the stub past the end of the file.
  const std::string truncated = good.substr(0, good.size() - 1000);
  // The middle record would land in root_, the target's parent; it must be refused, and z.txt
  // after it never written.
  const std::string badName =
      HandDisk1({StoredRecord(Payload("ok.txt", "fine")), ZRecord(Payload("..\\x.txt", "outside")),
                 StoredRecord(Payload("z.txt", "z"))});

  struct Case {
    const char* name;
    // Refers to strings that outlive the loop.
    const std::string& bytes;
    const char* why; // traced
  };
  const Case cases[] = {{"flipped byte", flipped, "damaged record"},
                        {"flipped byte, no tag", untagged, "damaged record"},
                        {"bad tag", badTag, "CRC-32"},
                        {"truncated", truncated, "package end beyond"},
                        {"bad name", badName, "refused file name"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_trace.clear();
    const UnPackResult r = Run(Put("setup.exe", c.bytes));
    EXPECT_FALSE(r.checksumPassed);
    EXPECT_TRUE(Traced(c.why));
    EXPECT_FALSE(FileExistsA(root_ + "\\x.txt"));
    EXPECT_FALSE(Exists("x.txt"));
    EXPECT_FALSE(Exists("z.txt")); // extraction stopped at the damage
    DeleteTree(target_, true);
  }
  EXPECT_TRUE(watch_.texts.empty()) << watch_.texts[0];
}

// The only test that makes writes fail: the save error is shown once per
// process.
TEST_F(UnPack, WriteFailuresAreShownOnceAndExtractionGoesOn) {
  const std::string pkg =
      Put("setup.exe", Build(Input({File("a.txt", "12345678"), File("b.txt", "abc")})));
  // A folder cannot be made below a file.
  const std::string blocker = Put("blocker", "a file");
  target_ = blocker + "\\sub";
  const UnPackResult r = Run(pkg);
  EXPECT_TRUE(r.checksumPassed);
  ASSERT_EQ(watch_.texts.size(), 2u);
  EXPECT_NE(watch_.texts[0].find(target_ + "\r\n\r\nUnable to create Directory!\r\n\r\n"),
            std::string::npos)
      << watch_.texts[0];
  EXPECT_NE(watch_.texts[1].find(target_ + "\\a.txt\r\n\r\nUnable to save Extracted File!"),
            std::string::npos)
      << watch_.texts[1];
  // The data size is 8 because a.txt's content "12345678" has eight bytes.
  EXPECT_NE(watch_.texts[1].find("  Data Size: \t8 Bytes\r\n  File Size:  \t0 Bytes\r\n  "
                                 "Bytes Free: \t"),
            std::string::npos)
      << watch_.texts[1];
  // A second run shows the directory box again, the save box no more.
  watch_.texts.clear();
  // The second run shows the directory box again but not the save box, which is shown once per
  // process.
  Run(pkg);
  EXPECT_EQ(watch_.texts.size(), 1u);
}

TEST_F(UnPack, AgentCopyIsTheStubWithItsTextBlocksOnly) {
  PackageInput in = Input({File("Engine.exe", Text(3000))});
  in.makeAgentCopy = 1;
  const std::string bytes = Build(in);
  const TPackageInfo original(*std::make_unique<MemReadFile>(bytes));
  struct Case {
    const char* disk1;
    bool copy;
  };
  // The copy is made when disk 1 is named setup.exe or SETUP.EXE.001, but not setup.bin.
  const Case cases[] = {{"setup.exe", true}, {"SETUP.EXE.001", true}, {"setup.bin", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk1);
    const std::string pkg = Put(c.disk1, bytes);
    // The copy lands in the target under this name's last part; the folder given is not used.
    const UnPackResult r = Run(pkg, "C:\\somewhere\\agent.exe");
    EXPECT_TRUE(r.checksumPassed);
    const std::string agent = target_ + "\\agent.exe";
    ASSERT_EQ(FileExistsA(agent), c.copy);
    if (c.copy) {
      const std::string copy = ReadFileToString(agent);
      const TPackageInfo info(agent);
      EXPECT_TRUE(info.HasPackage());
      EXPECT_TRUE(info.AutoUpdateProg());
      EXPECT_EQ(info.LanguageBlock(), original.LanguageBlock());
      EXPECT_EQ(info.AddressList(), original.AddressList());
      // Cut at the end of the text blocks: no records follow them.
      EXPECT_EQ(copy.size(), info.Trailer().PackageStart + size_t(kTrailerSize));
      // The stub bytes match up to 0xF8; the two package-end slots after them are zero in the
      // copy.
      EXPECT_EQ(copy.substr(0, 0xF8), bytes.substr(0, 0xF8));
      EXPECT_EQ(copy.substr(0xF8, 8), std::string(8, '\0'));
      EXPECT_EQ(info.Trailer().TrailerLength, uint32_t(kTrailerSize));
      // Its tag fits its own bytes.
      const size_t start = original.Trailer().PackageStart - original.LanguageBlock().size() -
                           original.AddressList().size() - 8;
      const std::string tagged = copy.substr(start, copy.size() - kTrailerSize - start);
      EXPECT_EQ(StoredCrc(info.Trailer()),
                crc32(0, reinterpret_cast<const Bytef*>(tagged.data()), tagged.size()));
      // The copy takes disk 1's file time.
      EXPECT_EQ(DosTimeOf(agent), DosTimeOf(pkg));
      EXPECT_TRUE(Traced(" New AU-Agent: " + agent));
    }
    DeleteTree(target_, true);
    DeleteFileA(pkg.c_str());
  }
}

TEST_F(UnPack, SpannedDisks) {
  PackageInput in = Input({File("Engine.exe", Text(4000)), File("one.txt", "disk one")});
  in.files[0].launch = true;
  // Disk 1 from the builder, told by hand that a disk follows; disk 2 by hand.
  std::string disk1 = Build(in);
  // Trailer byte 65 takes kFlagNextDisk, so Extract looks for a second disk.
  disk1[disk1.size() - kTrailerSize + 65] |= kFlagNextDisk;
  const std::string disk2 = HandDisk(
      "", 0, {ZRecord(Payload("two.txt", Text(3000))), StoredRecord(Payload("2b", "b"))}, 0);

  {
    SCOPED_TRACE("next disk present, base path from .001");
    // Disk 2 is found beside disk 1 with .002 in place of .001.
    const std::string first = Put("setup.exe.001", disk1);
    Put("setup.exe.002", disk2);
    const UnPackResult r = Run(first);
    EXPECT_TRUE(r.checksumPassed);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.launchTarget, "Engine.exe*");
    EXPECT_EQ(Out("two.txt"), Text(3000));
    EXPECT_EQ(Out("2b"), "b");
    // Three files were written; the fourth is one.txt, still on disk 1.
    EXPECT_EQ(MainBars().Pos(), 5u); // four files and one disk change
    EXPECT_TRUE(watch_.texts.empty());
    DeleteTree(target_, true);
  }
  {
    SCOPED_TRACE("missing disk, the prompt cancelled");
    // Cancelling the prompt stops extraction, while the files from disk 1 stay.
    watch_.act = [](HWND box) { ClickButton(box, "&Cancel"); };
    DeleteFileA((root_ + "\\setup.exe.002").c_str());
    // A first disk named setup.exe looks for setup.exe.002 next.
    const UnPackResult r = Run(Put("setup.exe", disk1));
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.launchTarget, "");
    EXPECT_EQ(Out("one.txt"), "disk one"); // disk 1 stays extracted
    EXPECT_FALSE(Exists("two.txt"));
    ASSERT_EQ(watch_.texts.size(), 1u);
    EXPECT_NE(watch_.texts[0].find("Please insert disk 2 of the setup (2)"), std::string::npos);
    DeleteTree(target_, true);
  }
  {
    SCOPED_TRACE("missing disk, inserted while the prompt is up");
    watch_.texts.clear();
    // Writes disk 2 while the prompt is up, then answers OK, so Extract tries again and finds it.
    watch_.act = [this, &disk2](HWND box) {
      Put("setup.exe.002", disk2);
      ClickButton(box, "&OK");
    };
    const UnPackResult r = Run(root_ + "\\setup.exe");
    EXPECT_TRUE(r.checksumPassed);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.launchTarget, "Engine.exe*");
    EXPECT_EQ(Out("2b"), "b");
    EXPECT_EQ(watch_.texts.size(), 1u);
  }
}

// The system's reader beyond 4 GiB: a sparse file (nothing is written but
// its first and last bytes) whose package ends 5 GiB in, with a trailer there
// and a signature after it.
TEST_F(UnPack, ReadsATrailerBeyondFourGiB) {
  // 5 GiB + 123 = 5368709243: high word 1, low word 0x4000007B.
  const int64_t end = (int64_t(5) << 30) + 123;
  std::string head = MakeStub();
  PutU32(head, 0xF8, static_cast<uint32_t>(end >> 32));
  PutU32(head, 0xFC, static_cast<uint32_t>(end));
  TPackTrailer t;
  t.BlockCount = 2;
  t.PackageStart = 0x400;
  t.FilesCount = 1234;
  t.Magic = kPackageMagic;
  t.Checksum = kNoChecksum;
  t.Flags = kFlagSpaceInKiB;
  // With kFlagSpaceInKiB this counts KiB: 5 * 1024 * 1024 KiB is 5 GiB, the value
  // RequiredSpaceForCluster must give.
  t.SpaceTable[4] = 5 * 1024 * 1024;
  t.TrailerLength = kTrailerSize;
  const std::string path = root_ + "\\big.exe";
  {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD got = 0;
    // Without it an NTFS drive would write the zeros.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr);
    const auto writeAt = [h](int64_t off, const std::string& bytes) {
      LARGE_INTEGER pos;
      pos.QuadPart = off;
      DWORD written = 0;
      return SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) &&
             WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size();
    };
    EXPECT_TRUE(writeAt(0, head));
    // The trailer ends exactly at the package end, and the nine signature bytes follow it, so the
    // file size is end + 9.
    EXPECT_TRUE(writeAt(end - kTrailerSize, t.Serialize() + "signature"));
    CloseHandle(h);
  }
  EXPECT_EQ(FileSizeByName(path), end + 9);
  auto f = OpenReadFile(path);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Size(), end + 9);
  // Read from the two 32-bit slots in the stub.
  EXPECT_EQ(GetPackageEnd(*f), end);
  EXPECT_EQ(ReadBytes(*f, end, 9), "signature");
  const TPackageInfo info(path);
  ASSERT_TRUE(info.HasPackage());
  EXPECT_EQ(info.Trailer().FilesCount, 1234u);
  EXPECT_EQ(info.RequiredSpaceForCluster(4096), 5.0 * 1024 * 1024 * 1024);
}

} // namespace
