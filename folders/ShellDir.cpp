/*
 * Resolves each shell folder through a fixed chain. The shell is asked through ShellQueries, and
 * its answer is kept only if the folder exists; otherwise a classic place is built from the
 * Windows directory, the profiles folder, or the User and AllUsers rows. Rows is a short-lived
 * view over the caller's queries. ShellDirFrom builds one, asks a single row and normalises the
 * trailing backslash. A missing function pointer makes each step that needs it fall through to its
 * fallback.
 */
#include "folders/ShellDir.h"

#include "support/Files.h"
#include "support/Utils.h"

namespace {

// Holds only a reference, so the queries must outlive it; ShellDirFrom uses it within one
// expression.
class Rows {
public:
  explicit Rows(const ShellQueries& q) : q_(q) {}

  // The row's path before the caller's normalisation.
  std::string Row(ShellFolder which) const {
    switch (which) {
    case ShellFolder::Profiles:
      return Profiles();
    case ShellFolder::DocumentsAndSettings: {
      // Two levels up from the personal folder, each step taken only if the folder exists:
      // C:\a\b\Docs gives C:\a\b and then C:\a. A failed step ends at the profiles folder.
      std::string r = FolderPath(kCsidlPersonal);
      if (Exists(r)) r = Parent(r);
      if (Exists(r)) r = Parent(r);
      return Exists(r) ? r : Profiles();
    }
    case ShellFolder::User: {
      std::string r = FolderPath(kCsidlPersonal);
      if (Exists(r)) r = Parent(r);
      return Exists(r) ? r : Profiles();
    }
    case ShellFolder::AllUsers: {
      // The parent of the common application data folder; the Windows directory when either of
      // them is missing.
      std::string r = FolderPath(kCsidlCommonAppData);
      if (Exists(r)) r = Parent(r);
      return Exists(r) ? r : WinDir();
    }
    case ShellFolder::UserLocalAppData:
      return Or(FolderPath(kCsidlLocalAppData), [&] { return Profiles() + "\\Application Data"; });
    case ShellFolder::UserAppData:
      return Or(FolderPath(kCsidlAppData), [&] { return Profiles() + "\\Application Data"; });
    case ShellFolder::AllUsersAppData:
      return Or(FolderPath(kCsidlCommonAppData), [&] { return WinDir() + "\\Application Data"; });
    case ShellFolder::MyDocuments:
      return Or(FolderPath(kCsidlPersonal), [&] { return Profiles() + "\\My Documents"; });
    case ShellFolder::AllUsersDocuments:
      return Or(FolderPath(kCsidlCommonDocuments), [&] { return WinDir() + "\\Documents"; });
    case ShellFolder::UserStartMenu:
      return UserOrAllUsers(kCsidlStartMenu, "\\Start Menu");
    case ShellFolder::AllUsersStartMenu:
      return AllUsersOnly(kCsidlCommonStartMenu, "\\Start Menu");
    case ShellFolder::UserStartProgramMenu:
      return UserOrAllUsers(kCsidlPrograms, "\\Start Menu\\Programs");
    case ShellFolder::AllUsersStartProgramMenu:
      return AllUsersOnly(kCsidlCommonPrograms, "\\Start Menu\\Programs");
    case ShellFolder::UserDesktop:
      return UserOrAllUsers(kCsidlDesktopDirectory, "\\Desktop");
    case ShellFolder::AllUsersDesktop:
      return AllUsersOnly(kCsidlCommonDesktopDirectory, "\\Desktop");
    }
    // Reached only for a value outside the enumerators.
    return "";
  }

private:
  // A bare drive ("C:") names the drive's current folder to the system;
  // the rows mean its root.
  bool Exists(const std::string& path) const {
    // With no directoryExists every test fails, so each row ends at its last fallback.
    if (path.empty() || !q_.directoryExists) return false;
    if (path.size() == 2 && path[1] == ':') return q_.directoryExists(path + "\\");
    return q_.directoryExists(path);
  }
  // The folder part; a trailing backslash is dropped first so that the
  // parent of C:\a\b\ is C:\a, not C:\a\b.
  static std::string Parent(const std::string& path) {
    return SetTrailingBackslash(ExtractFileDir(SetTrailingBackslash(path, false)), false);
  }
  std::string WinDir() const { return SetTrailingBackslash(q_.windowsDir, false); }
  std::string Profiles() const {
    const std::string owner = q_.registeredOwner ? q_.registeredOwner() : std::string();
    const std::string r = Cat({SetTrailingBackslash(q_.windowsDir, true), "Profiles\\", owner});
    return SetTrailingBackslash(Exists(r) ? r : q_.windowsDir, false);
  }
  std::string FolderPath(int csidl) const {
    // The create flag is always or-ed in here; SpecialFolder asks without it.
    return q_.folderPath ? q_.folderPath(csidl | kCsidlFlagCreate) : std::string();
  }
  std::string SpecialFolder(int csidl) const {
    return q_.specialFolder ? q_.specialFolder(csidl) : std::string();
  }
  // The fallback is the row's last step: taken without an existence test.
  template <class Fn> std::string Or(const std::string& r, Fn fallback) const {
    return Exists(r) ? r : fallback();
  }
  std::string Folder(ShellFolder which) const { return SetTrailingBackslash(Row(which), false); }
  std::string UserOrAllUsers(int csidl, const char* tail) const {
    // Three tries in turn, and the all-users candidate is returned even when it is missing. The
    // User and AllUsers rows never come back here, so the nesting ends.
    std::string r = SpecialFolder(csidl);
    if (!Exists(r)) r = Folder(ShellFolder::User) + tail;
    if (!Exists(r)) r = Folder(ShellFolder::AllUsers) + tail;
    return r;
  }
  std::string AllUsersOnly(int csidl, const char* tail) const {
    return Or(SpecialFolder(csidl), [&] { return Folder(ShellFolder::AllUsers) + tail; });
  }

  const ShellQueries& q_;
};

} // namespace

std::string ShellDirFrom(ShellFolder which, bool trailingBackslash, const ShellQueries& queries) {
  return SetTrailingBackslash(Rows(queries).Row(which), trailingBackslash);
}
