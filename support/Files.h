// Paths, files, disks and self-deletion. Paths are ANSI texts with
// backslashes. The path texts, chunk sizes and the self-deletion batch text
// are portable; everything that touches the file system is Windows only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// --- Portable path texts ---------------------------------------------------

// Tells whether a byte starts a double-byte character of the ANSI code page.
using LeadByteFn = bool (*)(unsigned char);
// The running system's answer (always false in the native build).
bool IsAnsiLeadByte(unsigned char c);
// True when the byte at index is the second byte of a double-byte character;
// the text is walked from its start, as lead bytes cannot be told backwards.
bool IsTrailByteAt(const std::string& text, size_t index, LeadByteFn isLead);

std::string ExtractFileName(const std::string& path);
// Folder part without the trailing backslash ("" when the path has none).
std::string ExtractFileDir(const std::string& path);
// One trailing backslash removed when the path is longer than 2 characters
// and ends with a real backslash (not the second byte of a double-byte
// character); then, with add, one backslash appended.
std::string SetTrailingBackslash(const std::string& path, bool add);
std::string SetTrailingBackslash(const std::string& path, bool add, LeadByteFn isLead);
// Runs of backslashes become one, except the leading pair of a UNC path and,
// in a quoted text, a pair that follows a quote.
std::string CollapseBackslashes(const std::string& path);
std::string CollapseBackslashes(const std::string& path, LeadByteFn isLead);
// File name part without the text from its last "."; with allExt repeated
// until no "." is left.
std::string FileNameWithoutExt(const std::string& path, bool allExt);
// True for "", a drive root ("C:", "C:\\", "\\") and a network share
// ("\\\\server\\share"): folders that cannot be removed, so deleting their tree
// could only wipe what is on them.
bool IsRootOrEmptyPath(const std::string& path);
// The folder a free-space query is asked about: the drive root ("C:\") for
// the classic query or a short path, else the path up to the first backslash
// from the fourth character on (C:\Temp\Sub gives C:\Temp).
std::string DiskRootOf(const std::string& path, bool classicQuery);

// Bytes per write of a chunked write: a tenth of the total, at least 1024
// (or the total when smaller), at most 1048576.
int64_t WriteChunkSize(int64_t total);
// Texts above this size are always written in chunks.
constexpr int64_t kChunkedWriteThreshold = 1048576;

// The batch that deletes the program of process `pid` once it ended. One name
// per process: two programs ending at once share one TEMP, and a batch ends by
// deleting itself.
std::string SelfDeleteBatchName(uint32_t pid);

// --- Windows only ------------------------------------------------------------

// The running executable; with nameOnly its file name without extension.
std::string ProgramPath(bool nameOnly = false);
std::string ProgramDir(bool trailingBackslash);
std::string WindowsDir(bool trailingBackslash);
std::string SystemDir(bool trailingBackslash);
std::string TempDir(bool trailingBackslash);
bool FileExistsA(const std::string& path);
bool DirectoryExistsA(const std::string& path);

// Seek methods of SeekFile64.
constexpr int kSeekBegin = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;
// file is a Windows file handle. The new position, -1 on failure.
int64_t SeekFile64(void* file, int method, int64_t distance);
// -1 on failure.
int64_t FileSizeByHandle(void* file);
// Size of the first entry matching the path (wildcards allowed), 0 for none.
int64_t FileSizeByName(const std::string& path);

// The file's bytes from offset, at most maxLength of them (0 = no limit).
// Empty when the file is missing, the offset is negative or not below the
// size, or the read came up short.
std::string ReadFileToString(const std::string& path, int64_t maxLength = 0, bool trim = false,
                             int64_t offset = 0);

// Called as (0, 0, total, done, 1, cancel) before the first chunk and after
// every chunk; setting cancel stops the writing.
using WriteProgressProc = std::function<void(int kind, int reserved, int64_t total, int64_t done,
                                             int step, bool& cancel)>;
// dosDateTime: packed date (high 16 bits) and time of the file system, local
// time; 0 leaves the time as written. True when every byte was written.
bool WriteStringToFile(const std::string& path, const std::string& text, uint32_t dosDateTime,
                       bool append, const WriteProgressProc& progress = nullptr);
bool AppendTextToFile(const std::string& path, const std::string& text, bool crlf,
                      uint32_t dosDateTime = 0);

// Free bytes available to the caller on the path's disk; 0 on failure.
double DiskFreeBytes(const std::string& path);

// Deletes every file matching the mask (read-only, hidden and system ones
// too when clearAttributes), except one named keepName (letter case
// ignored): "Setup.exe.*" also matches "Setup.exe" itself. True when at
// least one file matched.
bool DeleteFiles(const std::string& mask, bool clearAttributes, const std::string& keepName = "");
// Deletes one file, a read-only one too; true when it was deleted. Windows
// build only.
bool DeleteFileForced(const std::string& path);
// True when the folder existed and is gone now.
bool DeleteTree(const std::string& folder, bool clearAttributes);

// Drive types are those of GetDriveType (3 fixed, 5 CD-ROM); a negative type
// matches no drive. The searches keep the thread's windows responsive.
std::string FindFileInTree(const std::string& folder, const std::string& fileName);
std::string FindFileOnDrives(const std::string& fileName, int driveType);
std::string FindDirInTree(const std::string& folder, const std::string& dirName);
std::string FindDirOnDrives(const std::string& dirNameOrPath, int driveType);

// True when the medium of the CD-ROM drive holding the path was ejected.
bool EjectCD(const std::string& path);

// Starts a hidden batch that deletes the running program once it has ended
// (and its folder when empty and asked). The caller ends the process next.
void SelfDelete(bool removeFolder);
