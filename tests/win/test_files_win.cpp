/*
 * Exercises the file helpers against the real Windows file system. It covers system folder names,
 * reads limited by length and offset, 64-bit sizes and seeks, chunked writes with a progress
 * callback that can cancel, packed file dates, free disk space, deleting by mask or whole trees,
 * and searching trees and drives. Most tests work in a Scratch folder under the temporary path,
 * filled through Put, and Scratch's destructor removes it with DeleteTree. The EjectCD test sends
 * debug output to a capture function to see whether any device was opened.
 */
#include "support/Files.h"
#include "support/VDebug.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Receives whatever the debug sink is given, appended in order; the EjectCD test clears it before
// use.
std::string g_trace;
void CaptureTrace(const char* data, size_t len) {
  g_trace.append(data, len);
}

// A fresh folder under the temporary path, removed with everything in it.
class Scratch {
public:
  // The process id plus a running counter give each Scratch its own folder, so tests in one run,
  // or in runs side by side, never share one.
  Scratch() {
    static int counter = 0;
    path_ = TempDir(true) + "velkor_files_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(++counter);
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~Scratch() { DeleteTree(path_, true); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
  std::string path_;
};

// Creates or overwrites the file, writes the text, and sets the attributes only after the handle
// is closed; 0 leaves the normal ones. A failed ASSERT here returns from Put only, not from the
// calling test.
void Put(const std::string& path, const std::string& text, DWORD attributes = 0) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  if (!text.empty()) WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  if (attributes) SetFileAttributesA(path.c_str(), attributes);
}

TEST(FilesWin, SystemFolders) {
  char buf[MAX_PATH];
  GetWindowsDirectoryA(buf, sizeof(buf));
  // The flag chooses whether a trailing backslash is added, here checked against the system's own
  // folder with any backslash removed.
  EXPECT_EQ(WindowsDir(false), SetTrailingBackslash(buf, false));
  EXPECT_EQ(WindowsDir(true), SetTrailingBackslash(buf, false) + "\\");
  GetSystemDirectoryA(buf, sizeof(buf));
  EXPECT_EQ(SystemDir(true), SetTrailingBackslash(buf, false) + "\\");
  GetTempPathA(sizeof(buf), buf);
  EXPECT_EQ(TempDir(true), buf);
  EXPECT_NE(TempDir(false).back(), '\\');
  // With true, only the program's name is returned, without folder or extension; the tests program
  // runs as win_tests.exe.
  EXPECT_EQ(ProgramPath(true), "win_tests");
  EXPECT_EQ(ProgramDir(true) + "win_tests.exe", ProgramPath());
}

TEST(FilesWin, ReadFileToStringBounds) {
  Scratch dir;
  Put(dir / "ten.txt", "0123456789");
  Put(dir / "blank.txt", "  ab \r\n");
  Put(dir / "empty.txt", "");
  struct Case {
    int64_t maxLength, offset;
    const char* expected;
  };
  // maxLength 0 means no limit, and a limit beyond the end gives only what is there, e.g. {2, 9}
  // yields the single last byte. An offset at or past the end, or a negative one, gives an empty
  // string.
  const Case cases[] = {
      {0, 0, "0123456789"}, {4, 0, "0123"}, {0, 6, "6789"}, {10, 6, "6789"},
      {2, 9, "9"},          {0, 10, ""},    {0, 11, ""},    {0, -1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadFileToString(dir / "ten.txt", c.maxLength, false, c.offset), c.expected)
        << c.maxLength << " " << c.offset;
  // With the trim flag, the leading spaces and the trailing space and line break are dropped.
  EXPECT_EQ(ReadFileToString(dir / "blank.txt", 0, true), "ab");
  EXPECT_EQ(ReadFileToString(dir / "blank.txt", 0, false), "  ab \r\n");
  EXPECT_EQ(ReadFileToString(dir / "empty.txt"), "");
  EXPECT_EQ(ReadFileToString(dir / "missing.txt"), "");
}

TEST(FilesWin, SizesAndOffsetsBeyond4GiB) {
  Scratch dir;
  const std::string path = dir / "big.bin";
  // 5 GiB + 3 = 5368709123, beyond 32 bits, so every size and offset below has to carry its high
  // part.
  const int64_t at = (int64_t{5} << 30) + 3;
  {
    // Sparse on the host: takes no real disk space.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SeekFile64(h, kSeekBegin, at), at);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "END", 3, &written, nullptr));
    EXPECT_EQ(FileSizeByHandle(h), at + 3);
    EXPECT_EQ(SeekFile64(h, kSeekCurrent, -3), at);
    EXPECT_EQ(SeekFile64(h, kSeekEnd, -1), at + 2);
    // Origin 7 is none of the seek origins and gives -1.
    EXPECT_EQ(SeekFile64(h, 7, 0), -1);
    CloseHandle(h);
  }
  EXPECT_EQ(FileSizeByName(path), at + 3);
  // A name with wildcards takes the size of a matching file; no match gives 0, not -1.
  EXPECT_EQ(FileSizeByName(dir / "big.*"), at + 3);
  EXPECT_EQ(FileSizeByName(dir / "none.*"), 0);
  EXPECT_EQ(ReadFileToString(path, 0, false, at), "END");
  EXPECT_EQ(ReadFileToString(path, 2, false, at + 1), "ND");
  DeleteFileA(path.c_str());
}

// One call of the progress procedure, kept so the arguments of each call can be checked
// afterwards.
struct ProgressCall {
  int kind, reserved;
  int64_t total, done;
  int step;
};

TEST(FilesWin, WriteInChunksWithProgress) {
  Scratch dir;
  const std::string text(5000, 'x');
  std::vector<ProgressCall> calls;
  auto record = [&](int kind, int reserved, int64_t total, int64_t done, int step, bool&) {
    calls.push_back({kind, reserved, total, done, step});
  };
  ASSERT_TRUE(WriteStringToFile(dir / "a.bin", text, 0, false, record));
  std::vector<int64_t> done;
  for (const ProgressCall& c : calls) {
    EXPECT_EQ(c.kind, 0);
    EXPECT_EQ(c.reserved, 0);
    EXPECT_EQ(c.total, 5000);
    EXPECT_EQ(c.step, 1);
    done.push_back(c.done);
  }
  // One call before the first byte with done 0, then one after each 1024-byte chunk; the last
  // chunk is the 904 bytes left, so done ends at 5000.
  EXPECT_EQ(done, (std::vector<int64_t>{0, 1024, 2048, 3072, 4096, 5000}));
  EXPECT_EQ(ReadFileToString(dir / "a.bin"), text);

  // Above 1 MiB the text goes in tenths even without a procedure.
  std::string big(3 * 1048576 + 7, '\0');
  // The pattern shifts every 1000 bytes, and 3 MiB + 7 does not split evenly into tenths, so a
  // part written at the wrong offset, twice, or not at all would not compare equal.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7 + i / 1000);
  ASSERT_TRUE(WriteStringToFile(dir / "big.bin", big, 0, false));
  EXPECT_EQ(ReadFileToString(dir / "big.bin"), big);
}

TEST(FilesWin, WriteCancelledByProgress) {
  Scratch dir;
  const std::string text(5000, 'y');
  auto stopAt2048 = [](int, int, int64_t, int64_t done, int, bool& cancel) {
    if (done >= 2048) cancel = true;
  };
  EXPECT_FALSE(WriteStringToFile(dir / "a.bin", text, 0, false, stopAt2048));
  // The cancel comes in the call after the chunk that brought done to 2048, so exactly two chunks
  // stay on disk.
  EXPECT_EQ(FileSizeByName(dir / "a.bin"), 2048);
  auto stopAtOnce = [](int, int, int64_t, int64_t, int, bool& cancel) { cancel = true; };
  EXPECT_FALSE(WriteStringToFile(dir / "b.bin", text, 0, false, stopAtOnce));
  // Cancelled at the first call, before any chunk, so nothing is written; FileSizeByName gives 0
  // for both an empty and a missing file.
  EXPECT_EQ(FileSizeByName(dir / "b.bin"), 0);
}

TEST(FilesWin, WriteAppendTruncateAndDate) {
  Scratch dir;
  const std::string path = dir / "w.txt";
  ASSERT_TRUE(WriteStringToFile(path, "abc", 0, false));
  ASSERT_TRUE(WriteStringToFile(path, "def", 0, true));
  EXPECT_EQ(ReadFileToString(path), "abcdef");
  ASSERT_TRUE(WriteStringToFile(path, "", 0, false));
  EXPECT_EQ(FileSizeByName(path), 0);
  // Appending empty text to a missing file still creates it.
  EXPECT_TRUE(WriteStringToFile(dir / "new.txt", "", 0, true));
  EXPECT_TRUE(FileExistsA(dir / "new.txt"));
  // A missing folder in the path makes the write fail rather than create the folders.
  EXPECT_FALSE(WriteStringToFile(dir / "no\\such\\folder.txt", "x", 0, false));

  // 2021-06-15 13:45:30 local time, in the packed form of the file system.
  const uint32_t dos = ((2021 - 1980) << 25) | (6 << 21) | (15 << 16) | (13 << 11) | (45 << 5) | 15;
  // The packed value holds years since 1980, then month, day, hours and minutes, and seconds
  // halved, so 15 stands for 30 seconds.
  ASSERT_TRUE(WriteStringToFile(path, "dated", dos, false));
  ASSERT_TRUE(AppendTextToFile(dir / "log.txt", "one", true, dos));
  for (const std::string& p : {path, dir / "log.txt"}) {
    HANDLE h =
        CreateFileA(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME utc, local;
    GetFileTime(h, nullptr, nullptr, &utc);
    CloseHandle(h);
    FileTimeToLocalFileTime(&utc, &local);
    WORD date = 0, time = 0;
    FileTimeToDosDateTime(&local, &date, &time);
    // The file's modification time, turned back to local time in the packed form, must equal the
    // value given, which shows it was stored as local time.
    EXPECT_EQ((uint32_t{date} << 16) | time, dos) << p;
  }
}

TEST(FilesWin, AppendTextToFile) {
  Scratch dir;
  const std::string path = dir / "log.txt";
  ASSERT_TRUE(AppendTextToFile(path, "one", true));
  ASSERT_TRUE(AppendTextToFile(path, "two", false));
  ASSERT_TRUE(AppendTextToFile(path, "", true));
  EXPECT_EQ(ReadFileToString(path), "one\r\ntwo\r\n");
  // As with WriteStringToFile, a missing folder makes the append fail.
  EXPECT_FALSE(AppendTextToFile(dir / "no\\such\\log.txt", "x", true));
}

TEST(FilesWin, DiskFreeBytes) {
  ULARGE_INTEGER avail, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExA(TempDir(true).c_str(), &avail, &total, &free));
  const double expected = static_cast<double>(avail.QuadPart);
  // The path has no trailing backslash here, while the reference call above has one.
  const double got = DiskFreeBytes(TempDir(false));
  EXPECT_GT(got, 0);
  // Other programs write meanwhile: the same disk within 1 GiB.
  EXPECT_NEAR(got, expected, 1073741824.0);
  // A folder that does not exist yet falls back to its drive's root.
  EXPECT_GT(DiskFreeBytes(TempDir(true) + "velkor_not_there\\sub\\x"), 0);
  EXPECT_GT(DiskFreeBytes("c:/windows"), 0);
  EXPECT_EQ(DiskFreeBytes(""), 0);
  // Looks from Q down to J for a letter with no drive behind it, so that a path on an absent drive
  // is tried; if every letter is in use, the check is skipped.
  for (char d = 'Q'; d >= 'J'; --d) {
    const std::string root = std::string(1, d) + ":\\";
    if (GetDriveTypeA(root.c_str()) != DRIVE_NO_ROOT_DIR) continue;
    EXPECT_EQ(DiskFreeBytes(root + "x\\y"), 0) << root;
    break;
  }
}

TEST(FilesWin, DeleteFilesWithAttributes) {
  Scratch dir;
  // With the flag set, files that are read-only, hidden or system go too, and the folder sub.tmp,
  // which matches the mask, stays.
  Put(dir / "a.tmp", "a", FILE_ATTRIBUTE_READONLY);
  Put(dir / "b.tmp", "b", FILE_ATTRIBUTE_HIDDEN);
  Put(dir / "c.tmp", "c", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
  Put(dir / "d.tmp", "d", FILE_ATTRIBUTE_ARCHIVE);
  Put(dir / "keep.txt", "k");
  CreateDirectoryA((dir / "sub.tmp").c_str(), nullptr);
  EXPECT_TRUE(DeleteFiles(dir / "*.tmp", true));
  for (const char* name : {"a.tmp", "b.tmp", "c.tmp", "d.tmp"})
    EXPECT_FALSE(FileExistsA(dir / name)) << name;
  EXPECT_TRUE(FileExistsA(dir / "keep.txt"));
  EXPECT_TRUE(DirectoryExistsA(dir / "sub.tmp"));
  // Only the folder matches now: no file matched.
  EXPECT_FALSE(DeleteFiles(dir / "*.tmp", true));

  // "name.*" matches "name" itself; the file to keep stays.
  Put(dir / "Setup.exe", "s");
  Put(dir / "Setup.exe.123", "p", FILE_ATTRIBUTE_READONLY);
  // The third argument names a file to keep, matched without regard to case, so Setup.exe survives
  // while Setup.exe.123 is removed despite being read-only.
  EXPECT_TRUE(DeleteFiles(dir / "Setup.exe.*", true, "SETUP.EXE"));
  EXPECT_TRUE(FileExistsA(dir / "Setup.exe"));
  EXPECT_FALSE(FileExistsA(dir / "Setup.exe.123"));
}

TEST(FilesWin, DeleteTreeWithReadOnlyAndHiddenFiles) {
  Scratch dir;
  const std::string root = dir / "tree";
  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA((root + "\\one").c_str(), nullptr);
  CreateDirectoryA((root + "\\one\\two").c_str(), nullptr);
  CreateDirectoryA((root + "\\empty").c_str(), nullptr);
  Put(root + "\\ro.txt", "r", FILE_ATTRIBUTE_READONLY);
  Put(root + "\\one\\hidden.txt", "h", FILE_ATTRIBUTE_HIDDEN);
  Put(root + "\\one\\two\\sys.txt", "s", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
  Put(root + "\\one\\two\\plain.txt", "p");
  // The folder itself is made read-only as well, so its removal has to get past that too.
  SetFileAttributesA((root + "\\one").c_str(), FILE_ATTRIBUTE_READONLY);

  // A trailing backslash on the root is accepted.
  EXPECT_TRUE(DeleteTree(root + "\\", true));
  EXPECT_FALSE(DirectoryExistsA(root));
  EXPECT_FALSE(DeleteTree(root, true)) << "gone already";
  EXPECT_FALSE(DeleteTree("", true));
}

TEST(FilesWin, DeleteTreeLeavesReadOnlyFileWithoutClearing) {
  Scratch dir;
  const std::string root = dir / "tree";
  CreateDirectoryA(root.c_str(), nullptr);
  Put(root + "\\plain.txt", "p");
  Put(root + "\\ro.txt", "r", FILE_ATTRIBUTE_READONLY);
  // Without clearing attributes, the read-only file cannot go, so the result is false, but the
  // plain file beside it is still removed.
  EXPECT_FALSE(DeleteTree(root, false));
  EXPECT_FALSE(FileExistsA(root + "\\plain.txt"));
  EXPECT_TRUE(FileExistsA(root + "\\ro.txt"));
}

TEST(FilesWin, DeleteTreeRemovesLinksWithoutEnteringThem) {
  Scratch dir;
  const std::string target = dir / "target";
  const std::string root = dir / "tree";
  CreateDirectoryA(target.c_str(), nullptr);
  CreateDirectoryA(root.c_str(), nullptr);
  Put(target + "\\precious.txt", "keep");
  const std::string link = root + "\\link";
  // Unprivileged creation needs developer mode; Wine 8 makes no links at all.
  constexpr DWORD kAllowUnprivileged = 0x2;
  // The result is not checked here; the attribute test below finds out whether a folder link came
  // into being and skips the test if not.
  CreateSymbolicLinkA(link.c_str(), target.c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | kAllowUnprivileged);
  const DWORD a = GetFileAttributesA(link.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "no folder links on this system";
  // The search does not follow the link into the target, where the file lies.
  EXPECT_EQ(FindFileInTree(root, "precious.txt"), "");
  // Removing the tree removes the link itself, and the target's file stays.
  EXPECT_TRUE(DeleteTree(root, true));
  EXPECT_TRUE(FileExistsA(target + "\\precious.txt"));
}

TEST(FilesWin, FindInTree) {
  Scratch dir;
  const std::string root = dir / "find";
  for (const char* d : {"", "\\a", "\\a\\b", "\\a\\b\\Deep", "\\z"})
    CreateDirectoryA((root + d).c_str(), nullptr);
  Put(root + "\\a\\b\\Deep\\target.txt", "t");
  Put(root + "\\z\\near.txt", "n");
  Put(root + "\\near.txt", "n");
  EXPECT_EQ(FindFileInTree(root, "target.txt"), root + "\\a\\b\\Deep\\target.txt");
  // The folder's own file comes before those of its subfolders.
  EXPECT_EQ(FindFileInTree(root + "\\", "near.txt"), root + "\\near.txt");
  // Names match without regard to case, and the result joins the found folder with the name as it
  // was asked for.
  EXPECT_EQ(FindFileInTree(root, "TARGET.TXT"), root + "\\a\\b\\Deep\\TARGET.TXT");
  EXPECT_EQ(FindFileInTree(root, "missing.txt"), "");
  EXPECT_EQ(FindFileInTree(root, "Deep"), "") << "a folder is not a file";

  EXPECT_EQ(FindDirInTree(root, "deep"), root + "\\a\\b\\Deep");
  // A name with a backslash must match the tail of the folder's path.
  EXPECT_EQ(FindDirInTree(root, "b\\deep"), root + "\\a\\b\\Deep");
  // The starting folder counts when its own name matches.
  EXPECT_EQ(FindDirInTree(root + "\\a\\b\\Deep", "Deep"), root + "\\a\\b\\Deep");
  EXPECT_EQ(FindDirInTree(root, "near.txt"), "") << "a file is not a folder";
  EXPECT_EQ(FindDirInTree(root, "nothing"), "");
}

TEST(FilesWin, FindOnDrives) {
  Scratch dir;
  // The system's temporary folder lies on a fixed disk.
  EXPECT_EQ(FindDirOnDrives(dir.Path(), DRIVE_FIXED), dir.Path());
  EXPECT_EQ(FindDirOnDrives(dir.Path(), DRIVE_CDROM), "");
  EXPECT_EQ(FindDirOnDrives(dir / "missing", DRIVE_FIXED), "");
  // -1 is no drive type, so no drive is searched.
  EXPECT_EQ(FindDirOnDrives(dir.Path(), -1), "");
  EXPECT_EQ(FindFileOnDrives("x.txt", -1), "");
  // A file in the root of C: is found before anything below it is searched.
  const std::string name = "velkor_find_" + std::to_string(GetCurrentProcessId()) + ".txt";
  Put("C:\\" + name, "x");
  // The root of C: is searched first, so the file placed there is found even if another copy lies
  // deeper.
  EXPECT_EQ(FindFileOnDrives(name, DRIVE_FIXED), "C:\\" + name);
  DeleteFileA(("C:\\" + name).c_str());
}

TEST(FilesWin, EjectCDRefusesOtherDrives) {
  // The trace is cleared after this call, so anything it prints is not counted below.
  DebugWriteln();
  g_trace.clear();
  SetDebugSink(&CaptureTrace);
  EXPECT_FALSE(EjectCD("C:\\Windows"));
  EXPECT_FALSE(EjectCD("1:\\"));
  EXPECT_FALSE(EjectCD(""));
  ResetDebugSink();
  // EjectCD traces that text only once it opens a device, so its absence shows that all three
  // paths were refused before any device was opened.
  EXPECT_EQ(g_trace.find("EjectCD-"), std::string::npos) << "no device was opened";
}

} // namespace
