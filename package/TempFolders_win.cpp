#include "package/StubSetup.h"
#include "support/Files.h"

#include <windows.h>

namespace {

std::string g_primary;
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

} // namespace

std::string PrimaryTempFolder() {
  if (!g_primaryKnown) {
    g_primary = TempDir(true) + PrimaryTempFolderName(FileDosDateTime(ProgramPath()));
    g_primaryKnown = true;
    // Left over from an earlier run that did not end cleanly.
    if (DirectoryExistsA(g_primary)) DeleteTree(g_primary, true);
  }
  return g_primary;
}

void DeletePrimaryTempFolder() {
  if (g_primaryKnown && DirectoryExistsA(g_primary)) DeleteTree(g_primary, false);
}
