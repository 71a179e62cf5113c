/*
 * Windows side of the file helpers. They locate the program, Windows, system and temporary
 * folders, read and write whole files through ANSI handles, delete files and folder trees, search
 * folders and drives, eject CD-ROM media and arrange the program's own deletion. Folder walks
 * first copy a folder's entries with ListFolder and only then delete or recurse, and they never
 * enter reparse points. Searches call YieldX between entries. ScopedFind and ScopedHandle close
 * their handles on every return. SelfDelete writes a batch into TempDir with WriteStringToFile and
 * starts it hidden.
 */
#include "support/Files.h"
#include "support/AnsiPath.h"
#include "support/ConstInit.h"
#include "support/ScopedHandle.h"

#include "support/Process.h"
#include "support/SysLib.h"
#include "support/Utils.h"
#include "support/VDebug.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdlib>
#include <exception>

namespace {

// Owns one FindFirstFileA search. The constructor fills data with the first match and Next fills
// the following ones. The destructor closes the search only when it started, and copying is
// deleted so the handle is closed once.
class ScopedFind {
public:
  ScopedFind(const std::string& mask, WIN32_FIND_DATAA& data)
      : h_(FindFirstFileA(mask.c_str(), &data)) {}
  ~ScopedFind() {
    if (Valid()) FindClose(h_);
  }
  ScopedFind(const ScopedFind&) = delete;
  ScopedFind& operator=(const ScopedFind&) = delete;
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Next(WIN32_FIND_DATAA& data) { return FindNextFileA(h_, &data) != FALSE; }

private:
  HANDLE h_;
};

// A bare entry name, without folder part, and the attributes it had when the folder was listed.
struct DirEntry {
  std::string name;
  DWORD attributes;
};

// The entries of a folder (without "." and ".."), read completely before the
// caller changes anything in the folder.
std::vector<DirEntry> ListFolder(const std::string& folderWithBackslash) {
  std::vector<DirEntry> entries;
  WIN32_FIND_DATAA data;
  // "*.*" matches every entry, including names without a dot. A folder that cannot be read yields
  // an empty list.
  ScopedFind find(folderWithBackslash + "*.*", data);
  if (!find.Valid()) return entries;
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back({name, data.dwFileAttributes});
  } while (find.Next(data));
  return entries;
}

bool IsFolder(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Junctions and folder links: removed as links, never entered. Entering them
// would delete or search what they point to, or loop forever.
bool IsLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// query follows the GetWindowsDirectoryA convention: it returns 0 on failure, the count copied, or
// the size needed when buf is too small. So n >= sizeof(buf) means the path did not fit, and the
// result is empty.
std::string FolderBuffer(UINT (*query)(char*, UINT), bool trailingBackslash) {
  char buf[261];
  const UINT n = query(buf, sizeof(buf));
  if (n == 0 || n >= sizeof(buf)) return "";
  return SetTrailingBackslash(std::string(buf, n), trailingBackslash);
}

// CREATE_ALWAYS empties an existing file or makes a new one. OPEN_ALWAYS keeps the content with
// the position at the start, so callers that append must seek to the end themselves.
HANDLE OpenForWriting(const std::string& path, bool truncate) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sets the last-write time from a packed local DOS date and time.
bool SetFileDosTime(HANDLE file, uint32_t dosDateTime) {
  // The DOS value is local time, so it is converted to UTC before SetFileTime. Only the last-write
  // time changes; creation and access times are passed as null.
  FILETIME local, utc;
  if (!DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                             static_cast<WORD>(dosDateTime & 0xFFFF), &local))
    return false;
  if (!LocalFileTimeToFileTime(&local, &utc)) return false;
  return SetFileTime(file, nullptr, nullptr, &utc) != FALSE;
}

// Writes everything, in pieces a single WriteFile call takes; returns the
// count written.
int64_t WriteAll(HANDLE file, const char* data, int64_t size) {
  int64_t done = 0;
  while (done < size) {
    // One WriteFile call takes a DWORD count, so pieces of at most 1 << 30 bytes each stay inside
    // that range.
    const DWORD piece = static_cast<DWORD>(Min(size - done, 1 << 30));
    DWORD written = 0;
    // A failed call, or one that writes nothing, ends the loop, so the caller sees done < size
    // instead of a loop that never ends.
    if (!WriteFile(file, data + done, piece, &written, nullptr) || written == 0) break;
    done += written;
  }
  return done;
}

std::string HandleText(HANDLE h) {
  // The handle is printed as a signed number, so INVALID_HANDLE_VALUE shows as -1 in the debug
  // lines.
  return std::to_string(static_cast<long long>(reinterpret_cast<INT_PTR>(h)));
}

// Depth first: a file directly in this folder wins before any subfolder, and subfolders are tried
// in listing order. The first hit ends the whole search, and a folder that has the file's name is
// not a hit.
std::string FindFileIn(const std::string& folderWithBackslash, const std::string& fileName) {
  const std::string own = folderWithBackslash + fileName;
  const DWORD a = GetFileAttributesA(own.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && !IsFolder(a)) return own;
  for (const DirEntry& e : ListFolder(folderWithBackslash)) {
    YieldX(0);
    if (!IsFolder(e.attributes) || IsLink(e.attributes)) continue;
    std::string hit = FindFileIn(folderWithBackslash + e.name + "\\", fileName);
    if (!hit.empty()) return hit;
  }
  return "";
}

std::string FindDirIn(const std::string& folder, const std::string& suffix) {
  // Each folder is compared with the suffix before its own subfolders are searched, so along one
  // branch the shallowest match wins.
  for (const DirEntry& e : ListFolder(folder + "\\")) {
    YieldX(0);
    if (!IsFolder(e.attributes) || IsLink(e.attributes)) continue;
    const std::string path = Cat({folder, "\\", e.name});
    if (EndsWith(suffix, path, true)) return path;
    std::string hit = FindDirIn(path, suffix);
    if (!hit.empty()) return hit;
  }
  return "";
}

} // namespace

bool IsAnsiLeadByte(unsigned char c) {
  // Answers for the system's ANSI code page, so the path helpers skip trail bytes of double-byte
  // characters.
  return IsDBCSLeadByte(c) != FALSE;
}

namespace {
VEL_CONSTINIT std::string g_programPath;
// Set even when the path came out empty, so the path is worked out only once per process.
bool g_programPathKnown = false;
} // namespace

std::string ProgramPath(bool nameOnly) {
  // Our own file does not move while we run.
  if (!g_programPathKnown) {
    g_programPath = ReachableAnsiPath(ProgramPathUnits());
    g_programPathKnown = true;
  }
  // With nameOnly, "C:\App\Setup.exe" gives "Setup".
  return nameOnly ? FileNameWithoutExt(g_programPath, false) : g_programPath;
}

std::string ProgramDir(bool trailingBackslash) {
  // An empty program path gives an empty folder, or a lone "\" when trailingBackslash is set.
  return SetTrailingBackslash(ExtractFileDir(ProgramPath()), trailingBackslash);
}

std::string WindowsDir(bool trailingBackslash) {
  // Capture-less lambdas convert to the plain function pointer that FolderBuffer takes.
  return FolderBuffer([](char* b, UINT n) { return GetWindowsDirectoryA(b, n); },
                      trailingBackslash);
}

std::string SystemDir(bool trailingBackslash) {
  return FolderBuffer([](char* b, UINT n) { return GetSystemDirectoryA(b, n); }, trailingBackslash);
}

namespace {

// A folder where we may create files.
bool TakesFiles(const std::string& folder) {
  char file[MAX_PATH];
  // GetTempFileNameA needs room for the name it builds within MAX_PATH, hence the 14 characters
  // kept free. With 0 as its number it creates the file, so success shows the folder takes files,
  // and the file is deleted at once.
  if (folder.size() > MAX_PATH - 14 || !GetTempFileNameA(folder.c_str(), "vel", 0, file))
    return false;
  DeleteFileA(file);
  return true;
}

} // namespace

std::string TempDir(bool trailingBackslash) {
  std::string temp = ReachableAnsiPath(TempPathUnits());
  const std::string windows = WindowsDir(false);
  // The length test makes sure windows has a first two characters to use as the drive part.
  if (temp.empty() && windows.size() > 2) {
    // A TEMP the code page cannot name and the drive keeps no short name for:
    // the system's own temporary folder, else one at the system drive's root.
    for (const std::string& folder : {windows + "\\Temp", windows.substr(0, 2) + "\\TEMP"}) {
      // Its result is not needed: the call fails when the folder already exists, and TakesFiles
      // decides whether the folder is used.
      CreateDirectoryA(folder.c_str(), nullptr);
      if (TakesFiles(folder)) {
        temp = folder;
        break;
      }
    }
  }
  // When no folder qualifies, the result stays empty, without a backslash.
  return temp.empty() ? temp : SetTrailingBackslash(temp, trailingBackslash);
}

bool FileExistsA(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExistsA(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int64_t SeekFile64(void* file, int method, int64_t distance) {
  // Indexed by kSeekBegin, kSeekCurrent and kSeekEnd, whose values 0, 1 and 2 follow this order.
  static const DWORD methods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  if (method < 0 || method > 2) return -1;
  LARGE_INTEGER move, pos;
  move.QuadPart = distance;
  if (!SetFilePointerEx(static_cast<HANDLE>(file), move, &pos, methods[method])) return -1;
  return pos.QuadPart;
}

int64_t FileSizeByHandle(void* file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(static_cast<HANDLE>(file), &size)) return -1;
  return size.QuadPart;
}

int64_t FileSizeByName(const std::string& path) {
  WIN32_FIND_DATAA data;
  ScopedFind find(path, data);
  if (!find.Valid()) return 0;
  // Joins the two 32-bit halves: high 1 and low 0 give 4294967296.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string ReadFileToString(const std::string& path, int64_t maxLength, bool trim,
                             int64_t offset) {
  // Sharing reads and writes lets a file that another process holds open still be read.
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return "";
  const int64_t size = FileSizeByHandle(file.Get());
  // An empty file also gives empty text, because offset 0 is not below size 0.
  if (size < 0 || offset < 0 || offset >= size) return "";
  int64_t count = size - offset;
  // Offset 100 in a 1000-byte file reads 500 bytes with maxLength 500, and the 900 remaining bytes
  // with maxLength 0.
  if (maxLength > 0 && count > maxLength) count = maxLength;
  if (SeekFile64(file.Get(), kSeekBegin, offset) != offset) return "";
  std::string text;
  // More than one text of this process can hold: asked first, since a
  // failed allocation would end the program.
  if (static_cast<uint64_t>(count) >= text.max_size()) return "";
  // The trial block is freed at once; resize then makes the real allocation.
  void* room = std::malloc(static_cast<size_t>(count) + 1);
  if (!room) return "";
  std::free(room);
  text.resize(static_cast<size_t>(count));
  int64_t got = 0;
  while (got < count) {
    const DWORD piece = static_cast<DWORD>(Min(count - got, 1 << 30));
    DWORD read = 0;
    if (!ReadFile(file.Get(), text.data() + got, piece, &read, nullptr) || read == 0) break;
    got += read;
  }
  // A short read returns empty text, never part of the file.
  if (got < count) return "";
  return trim ? Trim(text) : text;
}

bool WriteStringToFile(const std::string& path, const std::string& text, uint32_t dosDateTime,
                       bool append, const WriteProgressProc& progress) {
  // With append the file keeps its content and the position moves to its end; otherwise the file
  // is emptied first.
  ScopedHandle file(OpenForWriting(path, !append));
  if (!file.Valid()) return false;
  if (append && SeekFile64(file.Get(), kSeekEnd, 0) < 0) return false;
  const int64_t total = static_cast<int64_t>(text.size());
  int64_t done = 0;
  // Chunks are used whenever there is a progress callback, and for texts above the threshold even
  // without one. A 2,000,000-byte text goes in 200,000-byte pieces.
  if (progress || total > kChunkedWriteThreshold) {
    bool cancel = false;
    // This first call reports done as 0 and may cancel before any byte is written. An empty text
    // gets only this call.
    if (progress) progress(0, 0, total, 0, 1, cancel);
    const int64_t chunk = WriteChunkSize(total);
    while (done < total && !cancel) {
      const DWORD piece = static_cast<DWORD>(Min(chunk, total - done));
      DWORD written = 0;
      if (!WriteFile(file.Get(), text.data() + done, piece, &written, nullptr) || written == 0)
        break;
      done += written;
      // Setting cancel here ends the loop. The result is then false, because done is below total.
      if (progress) progress(0, 0, total, done, 1, cancel);
    }
  } else if (total > 0) {
    done = WriteAll(file.Get(), text.data(), total);
  }
  const bool all = done == total;
  // The time is set only after a complete write. If setting it fails, the result does not change.
  if (all && dosDateTime != 0) SetFileDosTime(file.Get(), dosDateTime);
  return all;
}

bool AppendTextToFile(const std::string& path, const std::string& text, bool crlf,
                      uint32_t dosDateTime) {
  // The line end is added to the text, and everything goes out through WriteAll after the seek to
  // the end.
  const std::string data = crlf ? text + "\r\n" : text;
  ScopedHandle file(OpenForWriting(path, false));
  if (!file.Valid()) return false;
  if (SeekFile64(file.Get(), kSeekEnd, 0) < 0) return false;
  const int64_t total = static_cast<int64_t>(data.size());
  const bool all = WriteAll(file.Get(), data.data(), total) == total;
  if (all && dosDateTime != 0) SetFileDosTime(file.Get(), dosDateTime);
  return all;
}

double DiskFreeBytes(const std::string& path) {
  using GetDiskFreeSpaceExAFn =
      BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  // Missing before Windows 95 OSR2.
  static const GetDiskFreeSpaceExAFn extended =
      BindProc<GetDiskFreeSpaceExAFn>(GetModuleHandleA("kernel32.dll"), "GetDiskFreeSpaceExA");
  if (path.empty()) return 0;
  if (extended) {
    ULARGE_INTEGER avail, total, free;
    // Asks first about the folder from DiskRootOf(path, false), such as "C:\Temp", and then about
    // the drive root such as "C:\".
    const std::string folder = DiskRootOf(path, false);
    if (extended(folder.c_str(), &avail, &total, &free) ||
        extended(DiskRootOf(path, true).c_str(), &avail, &total, &free))
      return static_cast<double>(avail.QuadPart);
    return 0;
  }
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceA(DiskRootOf(path, true).c_str(), &sectorsPerCluster, &bytesPerSector,
                         &freeClusters, &clusters))
    return 0;
  // Multiplied in double so the product does not overflow 32 bits: 8 sectors × 512 bytes ×
  // 1,000,000 clusters gives 4,096,000,000.
  return static_cast<double>(sectorsPerCluster) * bytesPerSector * freeClusters;
}

bool DeleteFiles(const std::string& mask, bool clearAttributes, const std::string& keepName) {
  // The find data holds bare names, so the mask's folder part, with its delimiter, is put in
  // front: "C:\T\*.tmp" gives "C:\T\".
  const std::string prefix = mask.substr(0, mask.size() - ExtractFileName(mask).size());
  std::vector<std::string> files;
  {
    WIN32_FIND_DATAA data;
    ScopedFind find(mask, data);
    if (!find.Valid()) return false;
    do {
      if (IsFolder(data.dwFileAttributes)) continue;
      // keepName is compared with the bare file name, ignoring letter case.
      if (!keepName.empty() && lstrcmpiA(data.cFileName, keepName.c_str()) == 0) continue;
      files.push_back(prefix + data.cFileName);
    } while (find.Next(data));
  }
  for (const std::string& f : files) {
    // Clearing attributes lets read-only, hidden and system files go. A single failed delete is
    // not reported.
    if (clearAttributes) SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(f.c_str());
  }
  // True means at least one match was found, not that every file was deleted.
  return !files.empty();
}

bool DeleteTree(const std::string& folder, bool clearAttributes) {
  // An empty path would name the current drive's root: never wipe a drive.
  if (IsRootOrEmptyPath(folder)) return false;
  // "C:\Data\" and "C:\Data" both become "C:\Data".
  const std::string dir = SetTrailingBackslash(folder, false);
  if (!DirectoryExistsA(dir)) return false;
  // Files go first, so the listing that follows mostly holds subfolders. A file that could not be
  // deleted keeps the final RemoveDirectoryA from succeeding.
  DeleteFiles(dir + "\\*.*", clearAttributes);
  for (const DirEntry& e : ListFolder(dir + "\\")) {
    if (!IsFolder(e.attributes)) continue;
    const std::string sub = Cat({dir, "\\", e.name});
    // A link is removed as a folder entry, and what it points to is left alone.
    if (IsLink(e.attributes)) {
      if (clearAttributes) SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_NORMAL);
      RemoveDirectoryA(sub.c_str());
    } else {
      DeleteTree(sub, clearAttributes);
    }
    // Yields between subfolders, so a large tree keeps the thread's windows responsive.
    YieldX(10);
  }
  // A read-only folder cannot be removed either.
  if (clearAttributes) SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryA(dir.c_str());
  // The result comes from checking again whether the folder still exists, not from the result of
  // RemoveDirectoryA.
  return !DirectoryExistsA(dir);
}

std::string FindFileInTree(const std::string& folder, const std::string& fileName) {
  // An empty name can never match a file, so the tree is not walked.
  if (fileName.empty()) return "";
  return FindFileIn(SetTrailingBackslash(folder, true), fileName);
}

std::string FindFileOnDrives(const std::string& fileName, int driveType) {
  if (driveType < 0) return "";
  // Drives are tried from C to Z in letter order, so A and B are never searched. The first drive
  // with a match wins.
  for (char d = 'C'; d <= 'Z'; ++d) {
    const std::string root = std::string(1, d) + ":\\";
    if (GetDriveTypeA(root.c_str()) != static_cast<UINT>(driveType)) continue;
    std::string hit = FindFileInTree(root, fileName);
    if (!hit.empty()) return hit;
  }
  return "";
}

std::string FindDirInTree(const std::string& folder, const std::string& dirName) {
  if (dirName.empty()) return "";
  const std::string suffix = "\\" + dirName;
  const std::string base = SetTrailingBackslash(folder, false);
  // The starting folder itself counts when its path already ends in the name.
  if (EndsWith(suffix, base, true) && DirectoryExistsA(base)) return base;
  return FindDirIn(base, suffix);
}

std::string FindDirOnDrives(const std::string& dirNameOrPath, int driveType) {
  if (driveType < 0 || dirNameOrPath.empty()) return "";
  // A full path such as "D:\Data" is checked where it is, without a search, and only on a drive of
  // the type asked for.
  if (dirNameOrPath.size() >= 3 && dirNameOrPath.compare(1, 2, ":\\") == 0) {
    const std::string root = dirNameOrPath.substr(0, 3);
    if (GetDriveTypeA(root.c_str()) == static_cast<UINT>(driveType) &&
        DirectoryExistsA(dirNameOrPath))
      return dirNameOrPath;
    return "";
  }
  for (char d = 'C'; d <= 'Z'; ++d) {
    const std::string root = std::string(1, d) + ":\\";
    if (GetDriveTypeA(root.c_str()) != static_cast<UINT>(driveType)) continue;
    std::string hit = FindDirInTree(root, dirNameOrPath);
    if (!hit.empty()) return hit;
  }
  return "";
}

bool EjectCD(const std::string& path) {
  if (path.empty()) return false;
  char letter = path[0];
  // Only the first character matters. It is upper-cased, and anything that is not a letter is
  // refused.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  const std::string root = std::string(1, letter) + ":\\";
  if (GetDriveTypeA(root.c_str()) != DRIVE_CDROM) return false;
  // "\\.\E:" opens the volume device itself, which the eject request is sent to.
  const std::string device = std::string("\\\\.\\") + letter + ":";
  ScopedHandle drive(CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
  DebugWriteln({"EjectCD-2: ", device, " ", HandleText(drive.Get())});
  // A user without write access to the device may still eject it.
  if (!drive.Valid())
    drive.Reset(CreateFileA(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
  DebugWriteln({"EjectCD-3: ", device, " ", HandleText(drive.Get())});
  if (!drive.Valid()) return false;
  DWORD returned = 0;
  return DeviceIoControl(drive.Get(), IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &returned,
                         nullptr) != FALSE;
}

void SelfDelete(bool removeFolder) {
  const std::string batch = TempDir(true) + SelfDeleteBatchName(GetCurrentProcessId());
  WriteNameValue("ExeName", ProgramPath());
  // The name reaches cmd through its environment, in UTF-16: cmd reads a
  // batch in the OEM code page, which may lack letters of a long name, and
  // the volume may keep no short name. The batch itself is ASCII.
  SetEnvironmentVariableW(L"VELSD_EXE",
                          reinterpret_cast<const wchar_t*>(ProgramPathUnits().c_str()));
  // So that the program's folder is not held open as the current one.
  SetCurrentDirectoryA(TempDir(false).c_str());
  // Delayed expansion: Wine's cmd drops a "%" inside a %-expanded value.
  const std::string text =
      Cat({"@SETLOCAL EnableDelayedExpansion\r\n:START\r\nDEL \"!VELSD_EXE!\"\r\n"
           "IF exist \"!VELSD_EXE!\" GOTO START\r\n",
           removeFolder ? "RD \"!VELSD_EXE!\\..\"\r\n" : "", "DEL \"%~f0\"\r\n"});
  // The batch repeats DEL until the program's file is gone, that is, until the process has ended
  // and released it. It then removes the folder when asked and deletes itself through %~f0. If the
  // batch cannot be written, nothing is started.
  if (!WriteStringToFile(batch, text, 0, false)) return;
  const std::string command = Cat({"\"", batch, "\""});
  // The batch path is quoted for spaces. The child inherits VELSD_EXE from this process's
  // environment. WinExec starts the batch hidden and does not wait for it.
  WinExec(command.c_str(), SW_HIDE);
}

bool DeleteFileForced(const std::string& path) {
  // Attributes are cleared first so a read-only file can be deleted. The result comes from
  // DeleteFileA alone.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path.c_str()) != FALSE;
}
