/*
 * Tests the shell-folder lookup and the path-macro expansion against fake environments instead of
 * a real machine. FakeShell holds canned answers by folder identifier and a set of existing
 * directories; its Queries() points the global g_shell at itself and returns a ShellQueries whose
 * lambdas read that fake and record each identifier asked. FakeSource builds a MacroSource with
 * fixed folders, values, clock and a fake full-path resolver, and ExpectExpansions runs
 * ExpandMacrosFrom over tables of input and expected text. Each shell row is checked twice,
 * without and with the flag; the flagged form ends in a backslash.
 */
#include "folders/ShellDir.h"
#include "folders/PathMacros.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// --- Shell folders -------------------------------------------------------------

// A machine seen through the shell: its answers by identifier and the
// folders that exist. The queries are plain functions, so they ask the
// machine whose Queries() was called last.
struct FakeShell;
// The query lambdas capture nothing, so they reach the fake only through this pointer; a FakeShell
// must outlive every use of its queries, and calling Queries() on another fake redirects query
// sets handed out earlier.
FakeShell* g_shell = nullptr;

struct FakeShell {
  // Answers are keyed by the full identifier the code under test passes, flag bits included, e.g.
  // kCsidlPersonal | kCsidlFlagCreate; dirs are exact strings, so "C:\\Users" and "C:\\Users\\"
  // count as different folders.
  std::map<int, std::string> folderPath, specialFolder;
  std::set<std::string> dirs;
  // Every identifier is appended in call order, so tests can check which kind of query each row
  // used and with which flags.
  std::vector<int> folderAsked, specialAsked;

  // An identifier with no entry yields an empty string, which the rows treat as no answer and fall
  // back from.
  static std::string Answer(const std::map<int, std::string>& answers, int csidl) {
    auto it = answers.find(csidl);
    return it == answers.end() ? std::string() : it->second;
  }

  ShellQueries Queries() {
    g_shell = this;
    ShellQueries q;
    q.folderPath = [](int csidl) {
      g_shell->folderAsked.push_back(csidl);
      return Answer(g_shell->folderPath, csidl);
    };
    q.specialFolder = [](int csidl) {
      g_shell->specialAsked.push_back(csidl);
      return Answer(g_shell->specialFolder, csidl);
    };
    q.directoryExists = [](const std::string& p) { return g_shell->dirs.count(p) > 0; };
    // The registered owner "Ann" is what the classic profile path C:\Windows\Profiles\Ann is built
    // from.
    q.registeredOwner = [] { return std::string("Ann"); };
    // Given with a trailing backslash while results come without one, e.g. the Profiles row yields
    // "C:\\Windows".
    q.windowsDir = "C:\\Windows\\";
    return q;
  }
};

struct RowCase {
  ShellFolder which;
  std::string plain, withFlag;
};

// One query set serves all cases, so everything asked is appended to the same fake's records.
void ExpectRows(FakeShell& shell, const std::vector<RowCase>& cases) {
  const ShellQueries q = shell.Queries();
  for (const RowCase& c : cases) {
    EXPECT_EQ(ShellDirFrom(c.which, false, q), c.plain) << static_cast<int>(c.which);
    EXPECT_EQ(ShellDirFrom(c.which, true, q), c.withFlag) << static_cast<int>(c.which);
  }
}

// A current system: documents under C:\Users\Ann, common data in C:\ProgramData.
FakeShell CurrentSystem() {
  FakeShell s;
  // Only these two folders are answered; User and DocumentsAndSettings are found as the parent and
  // grandparent of Documents.
  s.folderPath[kCsidlPersonal | kCsidlFlagCreate] = "C:\\Users\\Ann\\Documents";
  s.folderPath[kCsidlCommonAppData | kCsidlFlagCreate] = "C:\\ProgramData";
  s.dirs = {
      "C:\\",       "C:\\Users", "C:\\Users\\Ann", "C:\\Users\\Ann\\Documents", "C:\\ProgramData",
      "C:\\Windows"};
  return s;
}

TEST(FolderShellDir, ParentsOfThePersonalAndCommonDataFolders) {
  FakeShell s = CurrentSystem();
  ExpectRows(
      s, {
             {ShellFolder::User, "C:\\Users\\Ann", "C:\\Users\\Ann\\"},
             {ShellFolder::DocumentsAndSettings, "C:\\Users", "C:\\Users\\"},
             {ShellFolder::MyDocuments, "C:\\Users\\Ann\\Documents", "C:\\Users\\Ann\\Documents\\"},
             // The parent of C:\ProgramData is the drive: C: or C:\.
             {ShellFolder::AllUsers, "C:", "C:\\"},
             {ShellFolder::AllUsersAppData, "C:\\ProgramData", "C:\\ProgramData\\"},
         });
}

// When documents sit at the drive root, its parent is the root too, and the plain form drops the
// backslash to "C:".
TEST(FolderShellDir, RootResultLosesItsBackslashOnlyWithoutTheFlag) {
  FakeShell s;
  s.folderPath[kCsidlPersonal | kCsidlFlagCreate] = "C:\\";
  s.dirs = {"C:\\"};
  ExpectRows(s, {{ShellFolder::MyDocuments, "C:", "C:\\"}, {ShellFolder::User, "C:", "C:\\"}});
}

TEST(FolderShellDir, WithoutShellAnswersTheClassicPlacesAreBuilt) {
  FakeShell s;
  s.dirs = {"C:\\Windows"};
  // No Profiles folder: the Windows directory stands in for it; the last
  // fallback of a row is taken even though it does not exist.
  ExpectRows(
      s, {
             {ShellFolder::Profiles, "C:\\Windows", "C:\\Windows\\"},
             {ShellFolder::UserAppData, "C:\\Windows\\Application Data",
              "C:\\Windows\\Application Data\\"},
             {ShellFolder::UserLocalAppData, "C:\\Windows\\Application Data",
              "C:\\Windows\\Application Data\\"},
             {ShellFolder::MyDocuments, "C:\\Windows\\My Documents", "C:\\Windows\\My Documents\\"},
             {ShellFolder::DocumentsAndSettings, "C:\\Windows", "C:\\Windows\\"},
             {ShellFolder::AllUsers, "C:\\Windows", "C:\\Windows\\"},
             {ShellFolder::AllUsersDocuments, "C:\\Windows\\Documents", "C:\\Windows\\Documents\\"},
             {ShellFolder::UserDesktop, "C:\\Windows\\Desktop", "C:\\Windows\\Desktop\\"},
             {ShellFolder::AllUsersStartProgramMenu, "C:\\Windows\\Start Menu\\Programs",
              "C:\\Windows\\Start Menu\\Programs\\"},
         });

  // A Windows 95-style machine with a profile of the registered owner.
  s.dirs.insert("C:\\Windows\\Profiles\\Ann");
  // Once the owner's profile folder exists, UserAppData and User move under it instead of the
  // Windows directory.
  ExpectRows(s,
             {
                 {ShellFolder::UserAppData, "C:\\Windows\\Profiles\\Ann\\Application Data",
                  "C:\\Windows\\Profiles\\Ann\\Application Data\\"},
                 {ShellFolder::User, "C:\\Windows\\Profiles\\Ann", "C:\\Windows\\Profiles\\Ann\\"},
             });
}

TEST(FolderShellDir, MenuAndDesktopRowsFallFromUserToAllUsers) {
  FakeShell s = CurrentSystem();
  // An answer whose folder does not exist is passed over like no answer at all.
  s.specialFolder[kCsidlStartMenu] = "C:\\Users\\Ann\\Gone"; // answered but missing
  s.specialFolder[kCsidlDesktopDirectory] = "C:\\Users\\Ann\\Desktop";
  s.dirs.insert("C:\\Users\\Ann\\Desktop");
  // Only the all-users Programs folder exists under C:\, yet AllUsersDesktop still yields
  // "C:\\Desktop" as the row's last fallback.
  s.dirs.insert("C:\\Start Menu\\Programs");
  ExpectRows(s,
             {
                 // Neither the answer nor C:\Users\Ann\Start Menu exists.
                 {ShellFolder::UserStartMenu, "C:\\Start Menu", "C:\\Start Menu\\"},
                 {ShellFolder::UserStartProgramMenu, "C:\\Start Menu\\Programs",
                  "C:\\Start Menu\\Programs\\"},
                 {ShellFolder::UserDesktop, "C:\\Users\\Ann\\Desktop", "C:\\Users\\Ann\\Desktop\\"},
                 {ShellFolder::AllUsersDesktop, "C:\\Desktop", "C:\\Desktop\\"},
             });

  // With the user's own Start Menu present it wins over the all-users one.
  s.dirs.insert("C:\\Users\\Ann\\Start Menu");
  ExpectRows(s, {{ShellFolder::UserStartMenu, "C:\\Users\\Ann\\Start Menu",
                  "C:\\Users\\Ann\\Start Menu\\"}});
}

TEST(FolderShellDir, FolderQueriesAskToCreateSpecialQueriesDoNot) {
  FakeShell s = CurrentSystem();
  const ShellQueries q = s.Queries();
  ShellDirFrom(ShellFolder::UserAppData, false, q);
  ShellDirFrom(ShellFolder::AllUsersDocuments, false, q);
  ShellDirFrom(ShellFolder::AllUsersStartMenu, false, q);
  ShellDirFrom(ShellFolder::UserStartProgramMenu, false, q);
  // Only the first two folder queries are checked, by call order; the special queries are counted
  // exactly, and the ASSERT keeps the indexing below in range.
  EXPECT_EQ(s.folderAsked[0], kCsidlAppData | kCsidlFlagCreate);
  EXPECT_EQ(s.folderAsked[1], kCsidlCommonDocuments | kCsidlFlagCreate);
  ASSERT_EQ(s.specialAsked.size(), 2u);
  EXPECT_EQ(s.specialAsked[0], kCsidlCommonStartMenu);
  EXPECT_EQ(s.specialAsked[1], kCsidlPrograms);
}

// --- Path macros ----------------------------------------------------------------

// Folds "." and ".." as the system does, relative to C:\Cur.
std::string FakeFullPath(const std::string& path) {
  std::string p = path;
  if (!(p.size() >= 2 && p[1] == ':')) p = "C:\\Cur\\" + p;
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= p.size()) {
    size_t next = p.find('\\', pos);
    if (next == std::string::npos) next = p.size();
    const std::string part = p.substr(pos, next - pos);
    if (part == "..") {
      if (parts.size() > 1) parts.pop_back();
    } else if (part != "." && !part.empty()) {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string out = parts[0];
  for (size_t i = 1; i < parts.size(); ++i)
    out += "\\" + parts[i];
  // A lone drive gets its backslash back, so "C:\\Temp\\.." yields "C:\\" rather than "C:".
  return parts.size() == 1 ? out + "\\" : out;
}

std::string FakeValue(MacroValue v) {
  switch (v) {
  case MacroValue::LoggedUserName:
    return "ann";
  case MacroValue::UserName:
    return "Ann Owner";
  case MacroValue::CompanyName:
    return "Orl";
  case MacroValue::WindowsDir:
    return "C:\\Windows";
  case MacroValue::SystemDir:
    return "C:\\Windows\\system32";
  case MacroValue::System16Dir:
    return "C:\\Windows\\system";
  case MacroValue::TempDir:
    return "C:\\Temp";
  case MacroValue::OriginDir:
    return "E:\\Media";
  case MacroValue::UserAppDataDir:
    return "C:\\Users\\Ann\\AppData\\Roaming";
  // Every other value is empty, so <ComputerName> and <ProgramFilesDir> expand to nothing.
  default:
    return "";
  }
}

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};

MacroSource FakeSource() {
  MacroSource s;
  s.installDir = "D:\\Apps";
  s.sharedDir = "D:\\Shared";
  s.auxiliaryDir = "D:\\Aux";
  s.value = FakeValue;
  s.runTimeDir = RunTimeDirSlot;
  // The fixed clock all date codes depend on; the "." separator shows only in <Date=#>, while the
  // numeric codes come out with "-".
  s.now = EncodeDateTime(2026, 12, 6, 6, 29, 58);
  s.dateSeparator = ".";
  s.timeSeparator = ":";
  // Months arrive as 1 to 12, hence the index m - 1.
  s.monthName = [](int m) { return std::string(kMonths[m - 1]); };
  s.fullPath = FakeFullPath;
  return s;
}

struct MacroCase {
  std::string text, expected;
};

// Defaults leave ".." untouched and expand directory macros; the separator is always a backslash.
void ExpectExpansions(const MacroSource& src, const std::vector<MacroCase>& cases,
                      bool resolveDots = false, bool directories = true) {
  for (const MacroCase& c : cases)
    EXPECT_EQ(ExpandMacrosFrom(src, c.text, "\\", resolveDots, directories), c.expected) << c.text;
}

// A directory macro gets a backslash unless the next character is a delimiter, and the case found
// at its first occurrence applies to all later ones.
TEST(FolderMacros, DirectorySuffixRule) {
  ExpectExpansions(
      FakeSource(),
      {
          {"C:\\plain\\file.txt", "C:\\plain\\file.txt"},
          {"<InstallDir>", "D:\\Apps"},
          {"<InstallDir>bin\\app.exe", "D:\\Apps\\bin\\app.exe"},
          // The doubled backslash is collapsed at the end.
          {"<InstallDir>\\bin\\app.exe", "D:\\Apps\\bin\\app.exe"},
          {"<InstallDir> /S", "D:\\Apps /S"},
          {"<installDIR>app.exe", "D:\\Apps\\app.exe"},
          // Pipe lists: the delimiter after a macro takes no suffix.
          {"|<WinDir>|<TempDir>|", "|C:\\Windows|C:\\Temp|"},
          {",<WinDir>,<TempDir>,", ",C:\\Windows,C:\\Temp,"},
          // Not lists: "<" and letters are never delimiters.
          {"<WinDir>|x<", "C:\\Windows\\|x<"},
          {"<WinDir><x<", "C:\\Windows\\<x<"},
          {"a<TempDir>a", "aC:\\Temp\\a"},
          // The first occurrence decides for every occurrence.
          {"<InstallDir>a;<INSTALLDIR>", "D:\\Apps\\a;D:\\Apps\\"},
          {"<InstallDir> <InstallDir>x", "D:\\Apps D:\\Appsx"},
          {"<Application Folder>x", "D:\\Apps\\x"},
          {"<InstallCommonDir>x|<InstallAuxDir>", "D:\\Shared\\x|D:\\Aux"},
          {"<WinSys32Dir>a|<WinSys16Dir>b", "C:\\Windows\\system32\\a|C:\\Windows\\system\\b"},
          {"<UserAppDataDir>Orl", "C:\\Users\\Ann\\AppData\\Roaming\\Orl"},
          // No value: just the suffix.
          {"<ProgramFilesDir>x", "\\x"},
          {"<Nonsense>x", "<Nonsense>x"},
      });
}

// After an old-style name such as <Windows Directory>, later directory macros expand to nothing,
// so "notepad.exe<InstallDir>" stays under C:\Windows.
TEST(FolderMacros, OldStyleNameMakesThePathAbsolute) {
  ExpectExpansions(FakeSource(),
                   {
                       {"<Windows Directory>notepad.exe<InstallDir>", "C:\\Windows\\notepad.exe"},
                       {"<System Directory><InstallAuxDir>x", "C:\\Windows\\system32\\x"},
                       // A marker alone changes nothing else.
                       {"<AbsoluteDir><InstallDir>x", "D:\\Apps\\x"},
                       {"<AbsoluteDir>C:\\x", "C:\\x"},
                   });
}

// Drive forms end in a backslash, Disk forms do not; numeric values without a source come out as
// "0", text values as empty.
TEST(FolderMacros, DrivesDisksValuesAndSlots) {
  ExpectExpansions(
      FakeSource(),
      {
          {"<InstallDrive>x", "D:\\x"},
          {"<InstallDisk>x", "D:x"},
          {"<WinDrive>|<WinSysDisk>|<OriginDrive>|<OriginDisk>", "C:\\|C:|E:\\|E:"},
          {"<LoggedUserName>/<UserName>/<CompanyName>/<ComputerName>", "ann/Ann Owner/Orl/"},
          {"<LastExecutableExitCode>,<ReqFreeDiskSpaceMB>", "0,0"},
          {"[<ProjectName><ProgramVersion><UnInstallExePath>]", "[]"},
          // An empty slot is the suffix alone.
          {"<RunTimeDir_3>name", "\\name"},
          {"<RunTimeDir_3>", ""},
          {"<RunTimeDir_9>name", "<RunTimeDir_9>name"},
      });
  // A network install folder keeps its leading pair.
  MacroSource unc = FakeSource();
  // The leading pair of a network path survives the collapse while the doubled backslash after the
  // macro is folded.
  unc.installDir = "\\\\srv\\share";
  ExpectExpansions(unc, {{"<InstallDir>\\x", "\\\\srv\\share\\x"}});
}

// With directories off, only <UserName> and <Date=6> expand, and doubled backslashes are left as
// they are.
TEST(FolderMacros, DirectoriesOffExpandsOnlyDatesAndValues) {
  ExpectExpansions(
      FakeSource(),
      {{"<InstallDir>\\<UserName>\\\\<Date=6>", "<InstallDir>\\Ann Owner\\\\2026-12-06"}}, false,
      false);
}

TEST(FolderMacros, DateCodes) {
  ExpectExpansions(FakeSource(), {
                                     {"<Date=#>", "06.December.2026"},
                                     {"<Date=0>", "9836"},
                                     {"<Date=1>", "06-12-26"},
                                     {"<Date=2>", "12-06-26"},
                                     {"<Date=3>", "26-12-06"},
                                     {"<Date=4>", "06-12-2026"},
                                     {"<Date=5>", "12-06-2026"},
                                     {"<Date=6>", "2026-12-06"},
                                     {"<Date=7>", "2026-12-06 06:29:58"},
                                     {"log_<dAtE=6>.txt", "log_2026-12-06.txt"},
                                     {"<DATE=6>", "2026-12-06"},
                                     // Unknown codes and malformed ones stay.
                                     {"log_<Date=9>.txt", "log_<Date=9>.txt"},
                                     {"<Date=6x>", "<Date=6x>"},
                                     {"<Date=6", "<Date=6"},
                                     {"<Date=>", "<Date=>"},
                                     // Only the first one counts.
                                     {"<Date=6>_<Date=1>", "2026-12-06_<Date=1>"},
                                     {"<Date=9>_<Date=1>", "<Date=9>_<Date=1>"},
                                 });
  // Before 2000 the day count is the distance, not a negative number.
  MacroSource src = FakeSource();
  src.now = EncodeDateTime(1999, 12, 30, 12);
  // One day before the start of 2000 still gives a positive count of 1.
  ExpectExpansions(src, {{"<Date=0>", "1"}});
}

// Each pipe or comma item goes through fullPath separately, and only items holding a ".." segment
// change, so "rel\\x" is not made absolute and "C:\\a..b" stays.
TEST(FolderMacros, ResolveDots) {
  ExpectExpansions(FakeSource(),
                   {
                       {"<WinDir>\\..\\Temp", "C:\\Temp"},
                       {"..\\up\\x.exe", "C:\\up\\x.exe"},
                       // Each item of a list on its own; items without dots stay.
                       {"|C:\\a\\..\\b|rel\\x|<TempDir>\\..|", "|C:\\b|rel\\x|C:\\|"},
                       {",x\\..\\y,", ",C:\\Cur\\y,"},
                       // Not a list: one path.
                       {"C:\\a\\..\\b|", "C:\\b|"},
                       {"C:\\a..b", "C:\\a..b"},
                   },
                   true);
  ExpectExpansions(FakeSource(), {{"<WinDir>\\..\\Temp", "C:\\Windows\\..\\Temp"}}, false);
}

TEST(FolderMacros, ValuesAreAskedOnlyForMacrosInTheTextAndOnce) {
  MacroSource src = FakeSource();
  // Static because the captureless lambda cannot capture a local; cleared first so a repeated run
  // starts empty.
  static std::vector<MacroValue> asked;
  asked.clear();
  src.value = [](MacroValue v) {
    asked.push_back(v);
    return FakeValue(v);
  };
  EXPECT_EQ(ExpandMacrosFrom(src, "<WinDir>x;<WinDrive>;<WinDisk>", "\\", false, true),
            "C:\\Windows\\x;C:\\;C:");
  // Three macros share the Windows directory, yet it is asked for once and nothing else is asked.
  EXPECT_EQ(asked, std::vector<MacroValue>{MacroValue::WindowsDir});
}

TEST(FolderMacros, System16Dir) {
  // Only these exact spellings exist: with "C:\\WINDOWS\\" the result is the existing
  // "C:\\WINDOWS\\System", and for C:\WINNT, where nothing exists, the input comes back unchanged.
  static const std::set<std::string> dirs = {"C:\\x32\\system", "C:\\WINDOWS\\System"};
  const auto exists = [](const std::string& p) { return dirs.count(p) > 0; };
  // Only the last "32" goes.
  EXPECT_EQ(System16DirFrom("C:\\x32\\system32", "C:\\WINDOWS", exists), "C:\\x32\\system");
  EXPECT_EQ(System16DirFrom("C:\\WINDOWS\\SYSTEM32", "C:\\WINDOWS\\", exists),
            "C:\\WINDOWS\\System");
  EXPECT_EQ(System16DirFrom("C:\\WINNT\\SYSTEM32", "C:\\WINNT", exists), "C:\\WINNT\\SYSTEM32");
}

} // namespace
