// Path macros: settings written at install time name paths such as
// "<InstallDir>" or "<WinSysDir>" so that they stay valid on any machine and
// for any user; ExpandMacros turns such a text into a real path.
//
// The text rules are portable (ExpandMacrosFrom takes every value from a
// MacroSource); the Windows build gathers the running system's values.
#pragma once
#include <string>

// The system and folder values the macros name. Each is asked for only when
// its macro occurs in the text, and at most once per expansion.
enum class MacroValue {
  LoggedUserName,
  UserName, // registered owner
  CompanyName,
  ComputerName,
  CurrentDomainName,
  WindowsDir, // directories without trailing backslash
  SystemDir,
  System16Dir,
  StartMenuDir,
  ProgramFilesDir,
  CommonFilesDir,
  FontDir,
  SrcDir, // also <ServiceDir>
  OriginDir,
  TempDir,
  UserDir,
  UserAppDataDir,
  UserLocalAppDataDir,
  MyDocumentsDir,
  UserStartMenuDir,
  UserStartProgramMenuDir,
  UserDesktopDir,
  DocumentsAndSettingsDir,
  AllUsersDir,
  AllUsersAppDataDir,
  AllUsersDocumentsDir,
  AllUsersStartMenuDir,
  AllUsersStartProgramMenuDir,
  AllUsersDesktopDir, // the last: the values asked are kept in a table of this size
};

// The callbacks are plain functions: the sources are the system's, fixed
// for the program.
struct MacroSource {
  std::string installDir, sharedDir, auxiliaryDir;
  std::string (*value)(MacroValue) = nullptr;
  // Host values asked by name ("ProjectName", ...); none: every one is "".
  std::string (*hostValue)(const std::string& name) = nullptr;
  // Run-time directory slots 1 to 8; none: every one is "".
  std::string (*runTimeDir)(int slot) = nullptr;
  // The date macros: local time as a day number (days since 30 December
  // 1899), the locale's separators and full month names (1 to 12).
  double now = 0;
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
  std::string (*monthName)(int month) = nullptr;
  // Absolute path with "." and ".." folded, for resolve-dots; none: the
  // text stays as it is.
  std::string (*fullPath)(const std::string& path) = nullptr;
};

// The text with every known macro replaced (names ignore case). Directory
// macros get the suffix unless they end the text or stand before a blank
// or before the delimiter of a pipe list. directories off: only the date
// and value macros. resolveDots: a path (or each item of a pipe list) that
// holds ".." becomes its full path.
std::string ExpandMacrosFrom(const MacroSource& source, const std::string& text,
                             const std::string& suffix, bool resolveDots, bool directories);

// The 16-bit system folder: the system folder without its last "32" when
// that exists, else Windows\System when that exists, else the system folder.
std::string System16DirFrom(const std::string& systemDir, const std::string& windowsDir,
                            bool (*directoryExists)(const std::string& path));

// Install, shared and auxiliary directory, as the agent reads them from its
// settings right before it expands.
void SetInstallDirs(const std::string& installDir, const std::string& sharedDir,
                    const std::string& auxiliaryDir);
// The directories last set (all "" until then).
void GetInstallDirs(std::string& installDir, std::string& sharedDir, std::string& auxiliaryDir);
// A run-time directory slot (1 to 8): resolved on first use and kept. No
// slot has a description in this system, so each one is "".
std::string RunTimeDirSlot(int slot);

// --- Windows only ------------------------------------------------------------

// ExpandMacrosFrom with the running system's values and the directories of
// SetInstallDirs.
std::string ExpandMacros(const std::string& text, const std::string& suffix, bool resolveDots,
                         bool directories);
// The stub the user started ("/OriginExe=", read once and kept); the
// program's own path while the switch is absent or empty.
std::string GetOriginExe();
// Its folder without trailing backslash, kept once found; the program's
// own folder while that is empty.
std::string GetOriginDir();
// Tests: forget the kept origin, so the next call reads the switch again.
void ForgetOriginForTest();
