#include "setup/StubSetup.h"
#include "support/ConstInit.h"
#include "support/Files.h"
#include "support/ScopedHandle.h"
#include "support/Utils.h"

#include <windows.h>

#include <sddl.h>

#include <cctype>

namespace {

VEL_CONSTINIT std::string g_primary;
bool g_primaryKnown = false;

// Packed local date-time of the file's last write; 0 when unreadable.
unsigned FileDosDateTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA fa;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fa)) return 0;
  FILETIME local;
  WORD date = 0, time = 0;
  if (!FileTimeToLocalFileTime(&fa.ftLastWriteTime, &local) ||
      !FileTimeToDosDateTime(&local, &date, &time))
    return 0;
  return (static_cast<unsigned>(date) << 16) | time;
}

// An elevated setup extracts into the user's own temporary folder, where
// the user's programs (not elevated) could put a library for the elevated
// engine to load. So its folder is made in one call with rules that let
// only administrators write. True when it was made so, or when this
// process is not elevated (nothing to guard: the extraction makes it).
bool MakeGuardedFolder(const std::string& folder) {
  HANDLE t = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &t)) return true;
  const ScopedHandle token(t);
  TOKEN_ELEVATION elevation{};
  DWORD n = 0;
  // Before Vista the query fails: no elevation there.
  if (!GetTokenInformation(t, TokenElevation, &elevation, sizeof elevation, &n) ||
      !elevation.TokenIsElevated)
    return true;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  const bool built = ConvertStringSecurityDescriptorToSecurityDescriptorA(
      kGuardedFolderSddl, SDDL_REVISION_1, &sa.lpSecurityDescriptor, nullptr);
  const bool made = built && CreateDirectoryA(folder.c_str(), &sa);
  LocalFree(sa.lpSecurityDescriptor);
  return made;
}

} // namespace

std::string PrimaryTempFolder() {
  if (!g_primaryKnown) {
    const std::string name = TempDir(true) + PrimaryTempFolderName(FileDosDateTime(ProgramPath()));
    g_primary = name;
    g_primaryKnown = true;
    // Left over from an earlier run that did not end cleanly.
    if (DirectoryExistsA(g_primary)) DeleteTree(g_primary, true);
    // A folder someone made again meanwhile is not taken.
    for (int i = 0; i < 9 && !MakeGuardedFolder(g_primary); ++i)
      g_primary = Cat({name, "_", RandomIntText(10000, 100000)});
  }
  return g_primary;
}

void DeletePrimaryTempFolder() {
  if (g_primaryKnown && DirectoryExistsA(g_primary)) DeleteTree(g_primary, false);
}

namespace {

bool g_altSearched = false;
bool g_altFound = false;
VEL_CONSTINIT std::string g_altBase;
VEL_CONSTINIT std::string g_altFolder;

bool IsFixedDrive(char letter) {
  const std::string root = std::string(1, letter) + ":\\";
  return GetDriveTypeA(root.c_str()) == DRIVE_FIXED;
}

// Free bytes of the drive when a small file can be written there; 0 when
// the drive cannot take our files.
double ProbeDriveFree(char letter) {
  std::string probe = std::string(1, letter) + ":\\TEMP";
  if (DirectoryExistsA(probe)) probe += "\\TEMP" + RandomIntText(10000, 100000);
  CreateDirectoryA(probe.c_str(), nullptr);
  double free = 0;
  const std::string file = probe + "\\~aa.tmp";
  if (WriteStringToFile(file, "aa", 0, false) && FileExistsA(file)) free = DiskFreeBytes(probe);
  DeleteTree(probe, false);
  return free;
}

} // namespace

bool FindAlternativeDrive() {
  if (g_altSearched) return g_altFound;
  g_altSearched = true;
  const std::string temp = TempDir(true);
  // Drive letters are ASCII.
  const char tempDrive =
      temp.empty() ? 'C' : static_cast<char>(std::toupper(static_cast<unsigned char>(temp[0])));
  double freeOf[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const char letter = static_cast<char>('C' + i);
    if (IsFixedDrive(letter)) freeOf[i] = ProbeDriveFree(letter);
  }
  char best = tempDrive;
  double most = 0;
  for (int i = 0; i < 3; ++i) {
    if (freeOf[i] > most) {
      most = freeOf[i];
      best = static_cast<char>('C' + i);
    }
  }
  if (best == tempDrive) return false;
  g_altBase = std::string(1, best) + ":\\TEMP";
  if (DirectoryExistsA(g_altBase)) g_altBase += "\\TEMP";
  g_altFound = true;
  return true;
}

std::string AlternativeTempBase() {
  return g_altBase;
}

std::string AlternativeTempFolder() {
  if (g_altFolder.empty() && !g_altBase.empty()) {
    g_altFolder = Cat({g_altBase, "_", RandomIntText(10000, 100000)});
    if (DirectoryExistsA(g_altFolder)) DeleteTree(g_altFolder, true);
    if (MakeGuardedFolder(g_altFolder)) CreateDirectoryA(g_altFolder.c_str(), nullptr);
  }
  return g_altFolder;
}

void DeleteAlternativeTempFolder() {
  if (!g_altFolder.empty() && DirectoryExistsA(g_altFolder)) DeleteTree(g_altFolder, false);
}
