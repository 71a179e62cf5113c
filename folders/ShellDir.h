// The shell folders of the user and of all users, on every Windows from the
// ones with a Windows\Profiles folder to the current ones: the shell is asked
// first; when it has no answer or the folder is missing, the classic place is
// built from the Windows directory or from a related folder.
//
// The rows are portable and take the shell's answers from ShellQueries; the
// Windows build supplies the real queries (GetShellDir).
#pragma once
#include <string>

// Folder identifiers of the shell (CSIDL values).
constexpr int kCsidlPrograms = 0x02;
constexpr int kCsidlPersonal = 0x05;
constexpr int kCsidlStartMenu = 0x0B;
constexpr int kCsidlDesktopDirectory = 0x10;
constexpr int kCsidlCommonStartMenu = 0x16;
constexpr int kCsidlCommonPrograms = 0x17;
constexpr int kCsidlCommonDesktopDirectory = 0x19;
constexpr int kCsidlAppData = 0x1A;
constexpr int kCsidlLocalAppData = 0x1C;
constexpr int kCsidlCommonAppData = 0x23;
constexpr int kCsidlCommonDocuments = 0x2E;
// Or-ed into an identifier: the shell creates the folder when it is missing.
constexpr int kCsidlFlagCreate = 0x8000;

enum class ShellFolder {
  Profiles, // no shell query: Windows\Profiles\<owner>
  DocumentsAndSettings,
  User,
  AllUsers,
  UserLocalAppData,
  UserAppData,
  AllUsersAppData,
  MyDocuments,
  AllUsersDocuments,
  UserStartMenu,
  AllUsersStartMenu,
  UserStartProgramMenu,
  AllUsersStartProgramMenu,
  UserDesktop,
  AllUsersDesktop,
};

// What the rows ask the system, as plain functions: the answers are the
// system's, fixed for the program. An empty answer means the shell had none;
// a missing function, that it has none at all.
struct ShellQueries {
  // GetFolderPathCsidl: the identifier carries kCsidlFlagCreate where asked.
  std::string (*folderPath)(int csidl) = nullptr;
  // GetSpecialFolderCsidl.
  std::string (*specialFolder)(int csidl) = nullptr;
  bool (*directoryExists)(const std::string& path) = nullptr;
  // GetRegisteredOwner; asked only when the profiles folder is needed.
  std::string (*registeredOwner)() = nullptr;
  // The Windows directory, with or without trailing backslash.
  std::string windowsDir;
};

// The folder of one row, normalised last: one trailing backslash removed
// (a root such as C:\ becomes C:), then one added when trailingBackslash.
std::string ShellDirFrom(ShellFolder which, bool trailingBackslash, const ShellQueries& queries);

// --- Windows only ------------------------------------------------------------

// SHGetFolderPathA of SHFolder.dll (current path, no token); "" when the
// library or the function is missing or the call fails.
std::string GetFolderPathCsidl(int csidl);
// SHGetSpecialFolderPathA of shell32.dll, never creating the folder; "" when
// missing or failed.
std::string GetSpecialFolderCsidl(int csidl);
// The running system's answers: both shell queries, DirectoryExistsA,
// GetRegisteredOwner and WindowsDir.
ShellQueries SystemShellQueries();
// The row on the running system.
std::string GetShellDir(ShellFolder which, bool trailingBackslash);
