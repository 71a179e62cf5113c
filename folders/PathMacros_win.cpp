/*
 * Supplies the running system's answers to the portable expansion. ExpandMacros fills a
 * MacroSource with SystemValue, the clock, the locale's month names and separators, a full-path
 * function and the directories last stored by SetInstallDirs, then hands it to ExpandMacrosFrom.
 * SystemValue answers names, Windows folders and registry paths itself and passes the remaining
 * values to ShellFolderValue. The origin stub and its folder are kept in globals after the first
 * read.
 */
#include "folders/PathMacros.h"
#include "support/ConstInit.h"

#include "folders/ShellDir.h"
#include "package/ProcessContext.h"
#include "support/Dates.h"
#include "support/Files.h"
#include "support/Registry.h"

#include <windows.h>

namespace {

const char* const kShellFoldersKey =
    "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kCurrentVersionKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

VEL_CONSTINIT std::string g_originExe;
// Kept apart from g_originExe so that a switch read as empty is not read again on each call.
bool g_originRead = false;
VEL_CONSTINIT std::string g_originDir;

std::string MonthName(int month) {
  if (month < 1 || month > 12) return "";
  char buf[80];
  // LOCALE_SMONTHNAME1 to LOCALE_SMONTHNAME12 are consecutive identifiers, so month 3 asks
  // LOCALE_SMONTHNAME1 + 2.
  const int len =
      GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + (month - 1), buf, sizeof(buf));
  // GetLocaleInfoA counts the terminating null, so len - 1 is the name's length; 0 (failure) and 1
  // (empty name) both give "".
  return len > 1 ? std::string(buf, static_cast<size_t>(len - 1)) : std::string();
}

// The path unchanged when the system cannot make it absolute.
std::string FullPath(const std::string& path) {
  char buf[MAX_PATH];
  char* name = nullptr;
  DWORD len = GetFullPathNameA(path.c_str(), sizeof(buf), buf, &name);
  if (len == 0) return path;
  // A call that fits returns the length without the null, which is below the buffer size. A buffer
  // that is too small gets the needed size including the null instead, and the second try sizes
  // the string to that count.
  if (len < sizeof(buf)) return std::string(buf, len);
  std::string big(len, '\0');
  len = GetFullPathNameA(path.c_str(), static_cast<DWORD>(big.size()), big.data(), &name);
  // If the second call still does not fit, for instance because the current folder changed between
  // the calls, the input comes back unchanged.
  if (len == 0 || len >= big.size()) return path;
  big.resize(len);
  return big;
}

// Each shell row is asked without a trailing backslash; any value outside this switch gives "".
std::string ShellFolderValue(MacroValue which) {
  switch (which) {
  case MacroValue::UserDir:
    return GetShellDir(ShellFolder::User, false);
  case MacroValue::UserAppDataDir:
    return GetShellDir(ShellFolder::UserAppData, false);
  case MacroValue::UserLocalAppDataDir:
    return GetShellDir(ShellFolder::UserLocalAppData, false);
  case MacroValue::MyDocumentsDir:
    return GetShellDir(ShellFolder::MyDocuments, false);
  case MacroValue::UserStartMenuDir:
    return GetShellDir(ShellFolder::UserStartMenu, false);
  case MacroValue::UserStartProgramMenuDir:
    return GetShellDir(ShellFolder::UserStartProgramMenu, false);
  case MacroValue::UserDesktopDir:
    return GetShellDir(ShellFolder::UserDesktop, false);
  case MacroValue::DocumentsAndSettingsDir:
    return GetShellDir(ShellFolder::DocumentsAndSettings, false);
  case MacroValue::AllUsersDir:
    return GetShellDir(ShellFolder::AllUsers, false);
  case MacroValue::AllUsersAppDataDir:
    return GetShellDir(ShellFolder::AllUsersAppData, false);
  case MacroValue::AllUsersDocumentsDir:
    return GetShellDir(ShellFolder::AllUsersDocuments, false);
  case MacroValue::AllUsersStartMenuDir:
    return GetShellDir(ShellFolder::AllUsersStartMenu, false);
  case MacroValue::AllUsersStartProgramMenuDir:
    return GetShellDir(ShellFolder::AllUsersStartProgramMenu, false);
  case MacroValue::AllUsersDesktopDir:
    return GetShellDir(ShellFolder::AllUsersDesktop, false);
  default:
    return "";
  }
}

std::string SystemValue(MacroValue which) {
  switch (which) {
  case MacroValue::LoggedUserName:
    return CurrentUserName();
  case MacroValue::UserName:
    return GetRegisteredOwner();
  case MacroValue::CompanyName:
    return GetRegisteredOrganization();
  case MacroValue::ComputerName:
    return ComputerNameText();
  case MacroValue::CurrentDomainName:
    return UserDomainName();
  case MacroValue::WindowsDir:
    return WindowsDir(false);
  case MacroValue::SystemDir:
    return SystemDir(false);
  case MacroValue::System16Dir:
    return System16DirFrom(SystemDir(false), WindowsDir(false), DirectoryExistsA);
  case MacroValue::StartMenuDir:
    return RegReadString(kShellFoldersKey, "Start Menu", "", Use64BitRegistryView);
  case MacroValue::ProgramFilesDir:
    return RegReadString(kCurrentVersionKey, "ProgramFilesDir", "", Use64BitRegistryView);
  case MacroValue::CommonFilesDir:
    return RegReadString(kCurrentVersionKey, "CommonFilesDir", "", Use64BitRegistryView);
  case MacroValue::FontDir: {
    const std::string fonts = RegReadString(kShellFoldersKey, "Fonts", "", Use64BitRegistryView);
    // The registry entry is used only when it names an existing folder; otherwise the result is
    // "Fonts" below the Windows directory, returned without an existence test.
    return !fonts.empty() && DirectoryExistsA(fonts) ? fonts : WindowsDir(true) + "Fonts";
  }
  case MacroValue::SrcDir:
    return ProgramDir(false);
  case MacroValue::OriginDir:
    return GetOriginDir();
  case MacroValue::TempDir:
    return TempDir(false);
  default:
    return ShellFolderValue(which);
  }
}

} // namespace

std::string ExpandMacros(const std::string& text, const std::string& suffix, bool resolveDots,
                         bool directories) {
  // A fresh source is built on each call, so the install directories are the ones stored at this
  // moment. hostValue stays unset, so every host macro expands to "" in this build.
  MacroSource source;
  GetInstallDirs(source.installDir, source.sharedDir, source.auxiliaryDir);
  source.value = SystemValue;
  source.runTimeDir = RunTimeDirSlot;
  source.now = Now();
  source.dateSeparator = LocaleDateSeparator();
  source.timeSeparator = LocaleTimeSeparator();
  source.monthName = MonthName;
  source.fullPath = FullPath;
  return ExpandMacrosFrom(source, text, suffix, resolveDots, directories);
}

std::string GetOriginExe() {
  if (!g_originRead) {
    g_originExe = ParamStr("/OriginExe=", "");
    g_originRead = true;
  }
  // The fallback is not stored, so with no switch each call asks ProgramPath again.
  return g_originExe.empty() ? ProgramPath() : g_originExe;
}

std::string GetOriginDir() {
  // Recomputed on each call while the result is empty; once found, it is kept until
  // ForgetOriginForTest.
  if (g_originDir.empty())
    g_originDir = SetTrailingBackslash(ExtractFileDir(GetOriginExe()), false);
  return g_originDir.empty() ? ProgramDir(false) : g_originDir;
}

// All three are cleared together; clearing only the path would leave g_originRead set, and the
// switch would not be read again.
void ForgetOriginForTest() {
  g_originExe.clear();
  g_originRead = false;
  g_originDir.clear();
}
