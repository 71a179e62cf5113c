/*
 * Checks that shell-folder lookups and path-macro expansion agree with what Windows (or Wine)
 * itself reports. The folder tests take one path from a CSIDL query and derive the expected user,
 * profile-root and all-users folders by removing trailing levels with Parent. The macro tests
 * compare tokens such as <WinDir>, <InstallDir>, <OriginDir> and <Date=…> with the helpers that
 * produce the same values. The origin checks need a set order: SetRunningFileForTest, then
 * ForgetOriginForTest, then the query.
 */
#include "folders/ShellDir.h"
#include "folders/PathMacros.h"
#include "package/ProcessContext.h"
#include "package/PackageInfo.h"
#include "support/Files.h"
#include "support/Registry.h"
#include "support/Utils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Directory holding path, with no trailing backslash: "C:\Users\me\Documents" gives "C:\Users\me",
// and a second call climbs one more level.
std::string Parent(const std::string& path) {
  return SetTrailingBackslash(ExtractFileDir(path), false);
}

TEST(FolderShellDirWin, PersonalFolderAndItsParents) {
  const std::string personal = GetFolderPathCsidl(kCsidlPersonal | kCsidlFlagCreate);
  ASSERT_FALSE(personal.empty());
  ASSERT_TRUE(DirectoryExistsA(personal)) << personal;
  EXPECT_EQ(GetShellDir(ShellFolder::MyDocuments, false), personal);
  EXPECT_EQ(GetShellDir(ShellFolder::User, false), Parent(personal));
  // A true second argument only adds the trailing backslash to the same folder.
  EXPECT_EQ(GetShellDir(ShellFolder::User, true), Parent(personal) + "\\");
  EXPECT_EQ(GetShellDir(ShellFolder::DocumentsAndSettings, false), Parent(Parent(personal)));
  EXPECT_EQ(GetShellDir(ShellFolder::DocumentsAndSettings, true), Parent(Parent(personal)) + "\\");
}

TEST(FolderShellDirWin, SpecialFolderQueryAnswers) {
  const std::string desktop = GetSpecialFolderCsidl(kCsidlDesktopDirectory);
  ASSERT_FALSE(desktop.empty());
  if (DirectoryExistsA(desktop)) {
    EXPECT_EQ(GetShellDir(ShellFolder::UserDesktop, false), desktop);
  }
  // An invalid CSIDL of -1 yields an empty string from both queries rather than an error.
  EXPECT_EQ(GetSpecialFolderCsidl(-1), "");
  EXPECT_EQ(GetFolderPathCsidl(-1), "");
}

// Wine keeps the common application data in C:\ProgramData: the all-users
// folder is the drive itself.
TEST(FolderShellDirWin, AllUsersFolderAtTheRoot) {
  const std::string common = GetFolderPathCsidl(kCsidlCommonAppData | kCsidlFlagCreate);
  ASSERT_FALSE(common.empty());
  // Drive part, e.g. "C:" from "C:\ProgramData".
  const std::string drive = common.substr(0, 2);
  // The all-users expectations hold only when Parent strips the path down to that bare drive.
  if (Parent(common) != drive) GTEST_SKIP() << "common data is not at a drive root: " << common;
  EXPECT_EQ(GetShellDir(ShellFolder::AllUsers, false), drive);
  EXPECT_EQ(GetShellDir(ShellFolder::AllUsers, true), drive + "\\");
  // Only the leading "C:\" is checked, since the start menu lies somewhere below the drive root.
  EXPECT_EQ(GetShellDir(ShellFolder::AllUsersStartMenu, false).substr(0, 3), drive + "\\");
}

TEST(FolderShellDirWin, WithoutShellAnswersTheWindowsFolderStandsIn) {
  ShellQueries q = SystemShellQueries();
  // With both shell queries cleared, ShellDirFrom has to build its answers from the Windows
  // folder.
  q.folderPath = nullptr;
  q.specialFolder = nullptr;
  const std::string profile = WindowsDir(true) + "Profiles\\" + q.registeredOwner();
  // The fallback expectations below hold only where no such per-owner profile folder exists.
  if (DirectoryExistsA(profile)) GTEST_SKIP() << "this prefix has " << profile;
  EXPECT_EQ(ShellDirFrom(ShellFolder::UserAppData, false, q),
            WindowsDir(false) + "\\Application Data");
  EXPECT_EQ(ShellDirFrom(ShellFolder::User, true, q), WindowsDir(true));
}

TEST(FolderMacrosWin, WindowsFolderUpAndOver) {
  const std::string expected = Parent(WindowsDir(false)) + "\\Temp";
  // The first flag resolves "\..": with a Windows folder of C:\Windows, the first call gives
  // "C:\Temp" and the second keeps "C:\Windows\..\Temp" verbatim.
  EXPECT_EQ(ExpandMacros("<WinDir>\\..\\Temp", "\\", true, true), expected);
  EXPECT_EQ(ExpandMacros("<WinDir>\\..\\Temp", "\\", false, true),
            WindowsDir(false) + "\\..\\Temp");
}

TEST(FolderMacrosWin, InstallDirsAndOrigin) {
  // The quoted /OriginExe= value contains a space and is followed by another switch, so the parser
  // must stop at the closing quote.
  SetRunningFileForTest(nullptr, "/OriginExe=\"C:\\My Apps\\s.exe\" /x=1");
  // Drops the cached origin, so the next GetOriginExe reads the new command line.
  ForgetOriginForTest();
  SetInstallDirs("D:\\Apps", "D:\\Shared", "");
  EXPECT_EQ(GetOriginExe(), "C:\\My Apps\\s.exe");
  EXPECT_EQ(GetOriginDir(), "C:\\My Apps");
  // <InstallDir> keeps its trailing backslash ("D:\Apps\" + "app.exe"), <OriginDir> has none, and
  // <OriginDisk> is the drive alone.
  EXPECT_EQ(ExpandMacros("|<InstallDir>app.exe|<OriginDir>|<OriginDisk>|", "\\", true, true),
            "|D:\\Apps\\app.exe|C:\\My Apps|C:|");
  EXPECT_EQ(ExpandMacros("<SrcDir>", "\\", false, true), ProgramDir(false));

  // Without the switch the program's own path stands in.
  SetRunningFileForTest(nullptr, "");
  ForgetOriginForTest();
  EXPECT_EQ(GetOriginExe(), ProgramPath());
  EXPECT_EQ(GetOriginDir(), ProgramDir(false));
  // Clears the install folders so that later tests do not see them.
  SetInstallDirs("", "", "");
}

TEST(FolderMacrosWin, SystemValuesAndDate) {
  EXPECT_EQ(ExpandMacros("|<WinSysDir>|<TempDir>|", "\\", false, true),
            "|" + SystemDir(false) + "|" + TempDir(false) + "|");
  EXPECT_EQ(ExpandMacros("<LoggedUserName>", "\\", false, true), CurrentUserName());
  SYSTEMTIME t;
  GetLocalTime(&t);
  const std::string year = std::to_string(t.wYear);
  // <Date=6> gives a ten-character form that starts with the four-digit year.
  const std::string date = ExpandMacros("<Date=6>", "\\", false, false);
  ASSERT_EQ(date.size(), 10u) << date;
  EXPECT_EQ(date.substr(0, 4), year);
  // The full month name comes from the locale.
  char month[80];
  // Month constants are consecutive, so March (wMonth 3) selects LOCALE_SMONTHNAME1 + 2.
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + t.wMonth - 1, month, sizeof(month));
  // A non-zero PosCI result is taken to mean that the locale's month name occurs in the <Date=#>
  // expansion.
  EXPECT_NE(PosCI(month, ExpandMacros("<Date=#>", "\\", false, false)), 0);
}

} // namespace
