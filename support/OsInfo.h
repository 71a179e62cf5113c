// Which Windows release is running: the version record, the short release
// name with its one-bit code, and version resources of files. The naming
// rules are pure functions; the queries are in the Windows build only.
#pragma once
#include <cstdint>
#include <string>

// Platform ids of the Windows version record.
constexpr unsigned OsPlatformWin32s = 0;
constexpr unsigned OsPlatformWindows = 1; // 95, 98, ME
constexpr unsigned OsPlatformNT = 2;

struct OsVersionRecord {
  unsigned major = 0, minor = 0, build = 0, platformId = 0;
  std::string servicePack;
  // Only in the extended record (NT 4 SP6 and later).
  bool extended = false;
  unsigned productType = 0; // 1 workstation, 2 domain controller, 3 server
};

struct OsName {
  std::string version;     // "5.1"
  std::string name;        // "XP"
  std::string servicePack; // trimmed
  unsigned build = 0;      // low 16 bits
  uint32_t code = 0;
};

OsName OsNameFor(unsigned platformId, unsigned major, unsigned minor, unsigned build,
                 const std::string& servicePack, bool wow64, bool server);

// Windows 8.1 and later report 6.2 or 6.3 to programs without a matching
// manifest; kernel32's product version tells the true release.
OsVersionRecord CorrectOsVersion(const OsVersionRecord& reported,
                                 const std::string& kernelProductVersion);

bool IsWin8OrLaterVersion(unsigned platformId, unsigned major, unsigned minor);

// Windows build only.
const OsVersionRecord& GetOSVersionInfo();
bool IsWinNT();
bool IsWinXP();
bool IsWin8OrLater();
bool IsServerOS();
OsName GetOSName();
uint32_t OsCode();
// "%d.%d.%d.%d" of the fixed file version; empty path = the running program;
// empty when the file has no version information.
std::string GetExeVersion(const std::string& path);
// "ProductVersion" of the first translation, "," turned into ".".
std::string GetProductVersion(const std::string& path);
// GetProductVersion of kernel32.dll in the system folder.
std::string KernelProductVersion();
