// Reading the registry, and the facts about the Windows installation and the
// logged-on user that settings and path macros need. The system never writes
// to the registry. The path and value rules are portable; the reads are in
// the Windows build only.
#pragma once
#include <cstdint>
#include <string>

// The predefined root keys, by their Windows handle values.
enum class RegRoot : uint32_t {
  ClassesRoot = 0x80000000,
  CurrentUser = 0x80000001,
  LocalMachine = 0x80000002,
  Users = 0x80000003,
  CurrentConfig = 0x80000005,
  DynData = 0x80000006,
};

// Long or short root name, ignoring case; anything else is CurrentUser.
RegRoot RegRootFromName(const std::string& name);

struct RegPath {
  RegRoot root = RegRoot::CurrentUser;
  std::string subKey;
};
// "HKLM\SOFTWARE\X" gives LocalMachine and SOFTWARE\X; a path without a root
// lies under CurrentUser; a root name alone gives an empty sub-key.
RegPath SplitRegPath(const std::string& path);

// Value types of the registry.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;

// Largest value RegReadString takes, in bytes.
constexpr uint32_t kRegValueBufferSize = 10241;

// A value's data as text: a DWORD in unsigned decimal, a multi-string with
// "<0>" between its strings, anything else up to its first zero byte.
std::string RegValueText(uint32_t type, const std::string& data);

// The system's own reads use the registry view of a 32-bit process.
constexpr bool Use64BitRegistryView = false;

// "HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion" on the NT
// family, without " NT" on the others.
std::string CurrentVersionKeyFor(bool winNT);

// --- Windows only ------------------------------------------------------------

// The value as text, or def when the key does not open, the value is missing
// or larger than kRegValueBufferSize. use64BitView reads the 64-bit view from
// a 32-bit process.
std::string RegReadString(const std::string& path, const std::string& valueName,
                          const std::string& def, bool use64BitView);

std::string CurrentVersionKey();
// From the 64-bit view when running under WOW64; trimmed.
std::string GetRegisteredOwner();
std::string GetRegisteredOrganization();
// Empty on failure; trimmed.
std::string CurrentUserName();
std::string ComputerNameText();
// The domain (or computer) holding the account of CurrentUserName.
std::string UserDomainName();
