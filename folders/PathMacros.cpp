#include "folders/PathMacros.h"
#include "support/ConstInit.h"

#include "support/Dates.h"
#include "support/Files.h"
#include "support/Utils.h"

#include <array>
#include <cmath>

namespace {

VEL_CONSTINIT std::string g_installDir, g_sharedDir, g_auxiliaryDir;

// "*" = not resolved yet.
VEL_CONSTINIT std::array<std::string, 8> g_slots = {"*", "*", "*", "*", "*", "*", "*", "*"};

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The macros in the order they are replaced: a macro's value can itself
// hold a later macro's name, which is then replaced too.
struct ValueMacro {
  const char* macro;
  MacroValue value;
};
const ValueMacro kValueMacros[] = {
    {"<LoggedUserName>", MacroValue::LoggedUserName},
    {"<UserName>", MacroValue::UserName},
    {"<CompanyName>", MacroValue::CompanyName},
    {"<ComputerName>", MacroValue::ComputerName},
    {"<CurrentDomainName>", MacroValue::CurrentDomainName},
};

struct HostMacro {
  const char* macro;
  const char* name;
};
const HostMacro kHostMacros[] = {
    {"<EnteredUserName>", "UserName"},
    {"<EnteredCompanyName>", "CompanyName"},
    {"<EnteredStartProgramMenu>", "EnteredStartProgramMenu"},
    {"<VendorCompanyName>", "VendorCompanyName"},
    {"<ProjectName>", "ProjectName"},
    {"<ProgramDescriptiveName>", "ProgramDescriptiveName"},
    {"<ProgramVersion>", "ProgramVersion"},
    {"<SelectedLanguage>", "SelectedLanguage"},
};

// A directory macro names an install folder of the source or else a value;
// head macros keep the first characters only (3: the drive, 2: the disk).
struct DirMacro {
  const char* macro;
  MacroValue value;
  const std::string MacroSource::*folder = nullptr;
  size_t head = 0;
};
constexpr auto kInstall = &MacroSource::installDir;
constexpr auto kShared = &MacroSource::sharedDir;
constexpr auto kAuxiliary = &MacroSource::auxiliaryDir;
const DirMacro kOldDirMacros[] = {
    {"<Application Folder>", {}, kInstall},
    {"<Common Folder>", {}, kShared},
    {"<Auxiliary Folder>", {}, kAuxiliary},
    {"<Windows Directory>", MacroValue::WindowsDir},
    {"<System Directory>", MacroValue::SystemDir},
    {"<System16 Directory>", MacroValue::System16Dir},
};
const DirMacro kInstallDirMacros[] = {
    {"<InstallDir>", {}, kInstall},
    {"<InstallCommonDir>", {}, kShared},
    {"<InstallAuxDir>", {}, kAuxiliary},
    {"<WinDir>", MacroValue::WindowsDir},
    {"<WinSysDir>", MacroValue::SystemDir},
    {"<WinSys32Dir>", MacroValue::SystemDir},
    {"<WinSys16Dir>", MacroValue::System16Dir},
};
const DirMacro kHeadMacros[] = {
    {"<InstallDrive>", {}, kInstall, 3},
    {"<WinDrive>", MacroValue::WindowsDir, nullptr, 3},
    {"<WinSysDrive>", MacroValue::SystemDir, nullptr, 3},
    {"<OriginDrive>", MacroValue::OriginDir, nullptr, 3},
    {"<InstallDisk>", {}, kInstall, 2},
    {"<WinDisk>", MacroValue::WindowsDir, nullptr, 2},
    {"<WinSysDisk>", MacroValue::SystemDir, nullptr, 2},
    {"<OriginDisk>", MacroValue::OriginDir, nullptr, 2},
};
const DirMacro kFolderMacros[] = {
    {"<StartMenuDir>", MacroValue::StartMenuDir},
    {"<ProgramFilesDir>", MacroValue::ProgramFilesDir},
    {"<CommonFilesDir>", MacroValue::CommonFilesDir},
    {"<FontDir>", MacroValue::FontDir},
    {"<SrcDir>", MacroValue::SrcDir},
    {"<OriginDir>", MacroValue::OriginDir},
    {"<TempDir>", MacroValue::TempDir},
    {"<ServiceDir>", MacroValue::SrcDir},
    {"<UserDir>", MacroValue::UserDir},
    {"<UserAppDataDir>", MacroValue::UserAppDataDir},
    {"<UserLocalAppDataDir>", MacroValue::UserLocalAppDataDir},
    {"<MyDocumentsDir>", MacroValue::MyDocumentsDir},
    {"<UserStartMenuDir>", MacroValue::UserStartMenuDir},
    {"<UserStartProgramMenuDir>", MacroValue::UserStartProgramMenuDir},
    {"<UserDesktopDir>", MacroValue::UserDesktopDir},
    {"<DocumentsAndSettingsDir>", MacroValue::DocumentsAndSettingsDir},
    {"<AllUsersDir>", MacroValue::AllUsersDir},
    {"<AllUsersAppDataDir>", MacroValue::AllUsersAppDataDir},
    {"<AllUsersDocumentsDir>", MacroValue::AllUsersDocumentsDir},
    {"<AllUsersStartMenuDir>", MacroValue::AllUsersStartMenuDir},
    {"<AllUsersStartProgramMenuDir>", MacroValue::AllUsersStartProgramMenuDir},
    {"<AllUsersDesktopDir>", MacroValue::AllUsersDesktopDir},
};

// One expansion: the text being built and the values asked so far.
class Expansion {
public:
  Expansion(const MacroSource& source, const std::string& suffix) : src_(source), suffix_(suffix) {}

  std::string text;

  void ExpandFirstDate() {
    const int pos = PosCI("<Date=", text);
    if (pos == 0) return;
    const size_t code = static_cast<size_t>(pos - 1) + 6;
    // The code is one character and ">" must follow it at once; anything
    // else is malformed and stays as written.
    if (code + 1 >= text.size() || text[code + 1] != '>') return;
    const std::string date = DateText(text[code]);
    if (date.empty()) return;
    text = text.substr(0, static_cast<size_t>(pos - 1)) + date + text.substr(code + 2);
  }

  // Plain replacement: value macros, host values, markers.
  template <class Fn> void Replace(const char* macro, Fn value) {
    if (PosCI(macro, text) == 0) return;
    text = ReplaceTextCI(text, macro, value());
  }
  void ReplaceValue(const char* macro, MacroValue which) {
    Replace(macro, [&] { return Value(which); });
  }
  void ReplaceHost(const char* macro, const char* name) {
    Replace(macro, [&] { return src_.hostValue ? src_.hostValue(name) : std::string(); });
  }
  void Remove(const char* macro) {
    Replace(macro, [] { return std::string(); });
  }

  // Directory macro: every occurrence gets the replacement that the first
  // one calls for.
  template <class Fn> void ReplaceDir(const char* macro, Fn value) {
    const int pos = PosCI(macro, text);
    if (pos == 0) return;
    const size_t after = static_cast<size_t>(pos - 1) + std::string(macro).size();
    std::string replacement = value();
    if (!ValueStandsAlone(after)) replacement += suffix_;
    text = ReplaceTextCI(text, macro, replacement);
  }
  // A directory macro's value: one of the install folders, or a system value.
  std::string DirValue(const DirMacro& m) { return m.folder ? src_.*m.folder : Value(m.value); }
  // The macros of a table in order; one loop for every table keeps the
  // program small.
  void ReplaceDirs(const DirMacro* m, size_t count) {
    for (const DirMacro* end = m + count; m != end; ++m)
      ReplaceDir(m->macro, [&] { return DirValue(*m); });
  }

  // Each value is asked once: some lookups create folders on the disk.
  std::string Value(MacroValue which) {
    const size_t i = static_cast<size_t>(which);
    if (!asked_[i]) {
      values_[i] = src_.value ? src_.value(which) : std::string();
      asked_[i] = true;
    }
    return values_[i];
  }

private:
  // The value goes in without suffix at the end of the text, before a
  // blank, and before the delimiter of a pipe list (a character that both
  // starts and ends the text and is neither "<" nor a letter).
  bool ValueStandsAlone(size_t after) const {
    if (after >= text.size()) return true;
    const char c = text[after];
    if (c == ' ') return true;
    return c == text.front() && c == text.back() && c != '<' && !IsAsciiLetter(c);
  }

  std::string DateText(char code) const {
    const DateTimeParts d = DecodeDateTime(src_.now);
    const std::string dd = ZeroPad(d.day, 2), mm = ZeroPad(d.month, 2);
    const std::string yy = ZeroPad(d.year % 100, 2), yyyy = ZeroPad(d.year, 4);
    if (code == '#') {
      const std::string month = src_.monthName ? src_.monthName(d.month) : std::string();
      return dd + src_.dateSeparator + month + src_.dateSeparator + yyyy;
    }
    if (code == '0') {
      const double days = std::fabs(src_.now - EncodeDateTime(2000, 1, 1));
      return std::to_string(static_cast<int64_t>(days));
    }
    // Codes 1 ... 7: three parts joined with "-", in the code's order (7
    // adds the time).
    static const char kOrders[][4] = {"dmy", "mdy", "ymd", "dmY", "mdY", "Ymd", "Ymd"};
    if (code < '1' || code > '7') return "";
    const auto part = [&](char c) -> const std::string& {
      return c == 'd' ? dd : c == 'm' ? mm : c == 'y' ? yy : yyyy;
    };
    const char* order = kOrders[code - '1'];
    std::string text = Cat({part(order[0]), "-", part(order[1]), "-", part(order[2])});
    if (code == '7') {
      const std::string& t = src_.timeSeparator;
      text += Cat({" ", ZeroPad(d.hour, 2), t, ZeroPad(d.minute, 2), t, ZeroPad(d.second, 2)});
    }
    return text;
  }

  const MacroSource& src_;
  const std::string& suffix_;
  static constexpr size_t kValues = static_cast<size_t>(MacroValue::AllUsersDesktopDir) + 1;
  std::array<std::string, kValues> values_;
  std::array<bool, kValues> asked_{};
};

bool HoldsDots(const std::string& text) {
  return text.find("\\..") != std::string::npos || text.find("..\\") != std::string::npos;
}

std::string FullPathOf(const MacroSource& src, const std::string& path) {
  return src.fullPath ? src.fullPath(path) : path;
}

// A pipe list (",a,b," or "|a|b|") of at least one item has each item that
// holds ".." folded on its own; any other text is folded as one path.
std::string ResolveDots(const MacroSource& src, const std::string& text) {
  const char d = text.front();
  if ((d != ',' && d != '|') || text.size() < 2 || text.back() != d) return FullPathOf(src, text);
  std::string out(1, d);
  size_t pos = 1;
  while (pos < text.size()) {
    const size_t next = text.find(d, pos);
    const std::string item = text.substr(pos, next - pos);
    out += (HoldsDots(item) ? FullPathOf(src, item) : item) + d;
    pos = next + 1;
  }
  return out;
}

} // namespace

std::string ExpandMacrosFrom(const MacroSource& source, const std::string& text,
                             const std::string& suffix, bool resolveDots, bool directories) {
  std::string result = text;
  if (text.find('<') != std::string::npos) {
    Expansion e(source, suffix);
    e.text = text;
    e.ExpandFirstDate();

    for (const ValueMacro& m : kValueMacros)
      e.ReplaceValue(m.macro, m.value);
    // Nothing in this system runs a program through the macros or sets a
    // space need.
    e.Replace("<LastExecutableExitCode>", [] { return std::string("0"); });
    e.Replace("<ReqFreeDiskSpaceMB>", [] { return std::string("0"); });
    for (const HostMacro& m : kHostMacros)
      e.ReplaceHost(m.macro, m.name);
    const std::string valueExpanded = e.text;

    if (directories) {
      e.ReplaceHost("<UnInstallExePath>", "UnInstallExePath");
      if (PosCI("<RunTimeDir_", e.text) != 0) {
        for (int n = 1; n <= 8; ++n) {
          const std::string macro = Cat({"<RunTimeDir_", std::to_string(n), ">"});
          e.ReplaceDir(macro.c_str(),
                       [&] { return source.runTimeDir ? source.runTimeDir(n) : std::string(); });
        }
      }
      e.ReplaceDirs(kOldDirMacros, std::size(kOldDirMacros));
      // An old-style name already made the path absolute: a new-style
      // install folder after it would only be a second root.
      if (e.text != valueExpanded) {
        e.Remove("<InstallDir>");
        e.Remove("<InstallCommonDir>");
        e.Remove("<InstallAuxDir>");
      }
      e.Remove("<AbsoluteDir>");
      e.ReplaceDirs(kInstallDirMacros, std::size(kInstallDirMacros));
      // Drive ("C:\") or disk ("C:") of a directory: no suffix.
      for (const DirMacro& m : kHeadMacros)
        e.Replace(m.macro, [&] { return e.DirValue(m).substr(0, m.head); });
      e.ReplaceDirs(kFolderMacros, std::size(kFolderMacros));

      // Directory plus suffix before a "\" doubles it; a network path keeps
      // its leading pair.
      if (e.text != valueExpanded) e.text = CollapseBackslashes(e.text);
    }
    result = e.text;
  }
  if (resolveDots && !result.empty() && HoldsDots(result)) result = ResolveDots(source, result);
  return result;
}

std::string System16DirFrom(const std::string& systemDir, const std::string& windowsDir,
                            bool (*directoryExists)(const std::string& path)) {
  const int pos = LastPos("32", systemDir);
  if (pos > 0) {
    std::string dir = systemDir;
    dir.erase(static_cast<size_t>(pos - 1), 2);
    if (!dir.empty() && directoryExists && directoryExists(dir)) return dir;
  }
  const std::string system = SetTrailingBackslash(windowsDir, true) + "System";
  if (directoryExists && directoryExists(system)) return system;
  return systemDir;
}

void SetInstallDirs(const std::string& installDir, const std::string& sharedDir,
                    const std::string& auxiliaryDir) {
  g_installDir = installDir;
  g_sharedDir = sharedDir;
  g_auxiliaryDir = auxiliaryDir;
}

void GetInstallDirs(std::string& installDir, std::string& sharedDir, std::string& auxiliaryDir) {
  installDir = g_installDir;
  sharedDir = g_sharedDir;
  auxiliaryDir = g_auxiliaryDir;
}

std::string RunTimeDirSlot(int slot) {
  if (slot < 1 || slot > 8) return "";
  std::string& kept = g_slots[static_cast<size_t>(slot - 1)];
  // No slot has a description to resolve from in this system.
  if (kept == "*") kept = "";
  return kept;
}
