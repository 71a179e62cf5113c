// The package appended to a setup stub: its trailer, its text blocks and the
// descriptor that reads them.
//
// Layout of a file that carries a package (all integers little-endian):
//   executable image | text blocks | file records | 74-byte trailer | (certificate)
// The package ends at E: the 64-bit value at 0xF8 (high half) / 0xFC (low half)
// when the file has "MZ" at 0 and "PE" at 0x100 and that value is nonzero,
// else the file size.
#pragma once
#include "package/ReadFile.h"

#include <array>
#include <cstdint>
#include <string>

constexpr int kTrailerSize = 74;
constexpr uint32_t kPackageMagic = 0x4A3B2C1D;
// A stored or computed checksum of this value is never compared.
constexpr uint32_t kNoChecksum = 1234;
// Files above this size are not summed: their checksum is kNoChecksum.
constexpr int64_t kChecksumMaxSize = 51200;
constexpr int64_t kPEHeaderOffset = 0x100;
constexpr int64_t kPackageEndOffset = 0xF8;
constexpr int kSpaceTableSize = 9;

// Trailer flag bits.
constexpr uint8_t kFlagAlwaysShowTempDrive = 0x01;
constexpr uint8_t kFlagNextDisk = 0x02;
constexpr uint8_t kFlagSpannedCdRelaunch = 0x04;
constexpr uint8_t kFlagActivityBar = 0x08;
constexpr uint8_t kFlagAgentLog = 0x10;
// The SpaceTable counts KiB (rounded up), not bytes. The builder sets it only
// when an entry would not fit 32 bits, so packages below 4 GiB keep their
// bytes; a stub that does not know the bit reads a tiny total and stops such
// a package as damaged instead of filling the disk.
constexpr uint8_t kFlagSpaceInKiB = 0x20;
// A first install leaves its setup for the agent (see LeaveSetupForAgent).
constexpr uint8_t kFlagLeaveSetup = 0x40;

struct TPackTrailer {
  uint8_t FormatByte = 0;              // 0: 1 in packages we build, not interpreted
  uint8_t BlockCount = 0;              // 1: 2 or 3 text blocks
  uint16_t NameCodePage = 0;           // 2: code page of the file names, 0 = not stated
  uint32_t PackageStart = 0;           // 4: first text block (later disks: first record)
  uint32_t FilesCount = 0;             // 8: records of the whole package
  uint32_t Magic = 0;                  // 12
  uint32_t Checksum = 0;               // 16
  std::array<uint8_t, 8> Reserved20{}; // 20
  std::array<uint32_t, kSpaceTableSize> SpaceTable{}; // 28: bytes (or KiB) per cluster size
  uint8_t Reserved64 = 0;                             // 64
  uint8_t Flags = 0;                                  // 65
  uint8_t DownloadMode = 0;                           // 66
  uint8_t ConfirmDownload = 0;                        // 67
  uint8_t MakeAgentCopy = 0;                          // 68
  uint8_t AutoUpdateProg = 0;                         // 69
  uint32_t TrailerLength = 0;                         // 70

  // Reads the fields from 74 bytes.
  static TPackTrailer Parse(const unsigned char* bytes);
  // The 74 bytes of the trailer.
  std::string Serialize() const;
};

// "MZ" at offset 0 and "PE" at 0x100.
bool IsPELayout(IReadFile& f);
bool IsPELayout(const std::string& path);

// E of an open file (see above).
int64_t GetPackageEnd(IReadFile& f);

// The trailer before E. Its last word L gives where it starts (E - L); at most
// 74 bytes are taken and TrailerLength holds how many. A longer trailer is
// read from its start, a shorter one leaves the rest zero. BlockCount 0 reads
// as 2. The magic is not tested here.
TPackTrailer ReadTrailer(IReadFile& f);
TPackTrailer ReadTrailer(const std::string& path);

// The 32-bit sum a trailer's Checksum is compared with; kNoChecksum for files
// above kChecksumMaxSize. trailerLength is the TrailerLength of that file.
uint32_t GetFileChecksum(IReadFile& f, int64_t trailerLength);
uint32_t GetFileChecksum(const std::string& path, int64_t trailerLength);
// Whether a stored checksum matches a computed one.
bool ChecksumPasses(uint32_t stored, uint32_t computed);

// Bytes per cluster of the drive holding path; 0 when it cannot be queried.
uint32_t GetClusterSize(const std::string& path);
using ClusterSizeFn = uint32_t (*)(const std::string& path);

// The length of the text block whose length word is at pos, read unsigned.
// The descriptor and the extraction's block skip both read it here, so they
// always agree on where the records start.
int64_t TextBlockLength(IReadFile& f, int64_t pos);

// SpaceTable[0] counts the extracted bytes exactly (no cluster rounding).
// The builder saturates it at this value: the exact total is then unknown.
constexpr int kSpaceExactTotal = 0;
constexpr uint32_t kSpaceUnknown = UINT32_MAX;
constexpr int64_t kSpaceKiB = 1024;

// Bytes that SpaceTable entry i stands for: KiB entries times 1024. A
// saturated entry (kSpaceUnknown) stands for at least that many.
int64_t SpaceTableBytes(const TPackTrailer& t, int i);
// Fills the SpaceTable from byte sums: bytes while every sum stays below
// kSpaceUnknown, else KiB rounded up with kFlagSpaceInKiB set; sums beyond
// even that are saturated to kSpaceUnknown.
void SetSpaceTable(TPackTrailer& t, const std::array<uint64_t, kSpaceTableSize>& sums);

// Which SpaceTable entry serves a drive with the given cluster size.
int SpaceTableIndex(uint32_t clusterSize);

// Package descriptor: the trailer and the text blocks of a package file, read
// once when it is created. A missing file gives an empty descriptor.
class TPackageInfo {
public:
  TPackageInfo() = default;
  explicit TPackageInfo(const std::string& path);
  explicit TPackageInfo(IReadFile& f);

  // Trailer as read; PackageStart is advanced past the text blocks.
  const TPackTrailer& Trailer() const { return trailer_; }
  // The trailer carries the package magic. Without it the flag accessors
  // report false, so a stub without a package never acts on stray bytes.
  bool HasPackage() const { return trailer_.Magic == kPackageMagic; }

  const std::string& LanguageBlock() const { return langBlock_; }
  const std::string& AddressList() const { return addressList_; }
  const std::string& DownloadBlock() const { return downloadBlock_; }

  // Bytes the extracted files need on the drive of folder.
  double RequiredSpace(const std::string& folder, ClusterSizeFn clusterSize = GetClusterSize) const;
  double RequiredSpaceForCluster(uint32_t clusterSize) const;

  bool AlwaysShowTempDrive() const { return FlagBit(kFlagAlwaysShowTempDrive); }
  bool HasNextDisk() const { return FlagBit(kFlagNextDisk); }
  bool SpannedCdRelaunch() const { return FlagBit(kFlagSpannedCdRelaunch); }
  bool ShowActivityBar() const { return FlagBit(kFlagActivityBar); }
  bool AgentLogOn() const { return FlagBit(kFlagAgentLog); }
  bool LeavesSetup() const { return FlagBit(kFlagLeaveSetup); }
  bool DownloadMode() const { return HasPackage() && trailer_.DownloadMode != 0; }
  bool ConfirmDownload() const { return HasPackage() && trailer_.ConfirmDownload != 0; }
  bool MakeAgentCopy() const { return HasPackage() && trailer_.MakeAgentCopy != 0; }
  bool AutoUpdateProg() const { return HasPackage() && trailer_.AutoUpdateProg != 0; }

  // Package address list.
  std::string UpdateLocation() const;                     // item 0
  std::string InfoFileName() const;                       // file-name part of item 1
  std::string OriginalFileName() const;                   // item 1 without extensions + ".original"
  std::string AgentProgramName() const;                   // item 2
  std::string PackageToken(bool unscramble = true) const; // item 3
  std::string PublicKey() const;     // item 5: the publisher's key for signed updates
  std::string NextPublicKey() const; // item 6: the key that takes over from it
  bool Hide() const;                 // item 4 is "1"

  // Download block.
  std::string DownloadSource() const;                      // item 0
  std::string DownloadSetupFile() const;                   // item 1
  bool AlwaysDownload() const;                             // item 2 is "1"
  std::string DownloadToken(bool unscramble = true) const; // item 3
  std::string DownloadSize() const;                        // item 4
  std::string DownloadSha256() const;                      // item 5, empty when absent
  // Both download tokens pass their check and are equal.
  bool SameDownloadToken(const TPackageInfo& other) const;

private:
  void Read(IReadFile& f);
  bool FlagBit(uint8_t bit) const { return HasPackage() && (trailer_.Flags & bit) != 0; }

  TPackTrailer trailer_;
  std::string langBlock_;
  std::string addressList_;
  std::string downloadBlock_;
};
