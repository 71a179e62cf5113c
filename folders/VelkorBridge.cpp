/*
 * Implements the text rules of macro expansion and keeps the stored install directories and
 * run-time slots. Unless the text holds "<", ExpandMacrosFrom does nothing but optional dot
 * folding. Otherwise one Expansion carries the text through a fixed order: the first date macro,
 * then value, fixed and host macros, and then, when directories is set, slots, install and system
 * folders, drives, disks and shell folders. Values are asked lazily and kept per expansion, so
 * <SrcDir> and <ServiceDir> cost one query.
 */
#include "folders/VelkorBridge.h"

#include "support/Dates.h"
#include "support/Files.h"
#include "support/Utils.h"

#include <array>
#include <cmath>
#include <map>

namespace {

std::string g_installDir, g_sharedDir, g_auxiliaryDir;

// "*" = not resolved yet.
std::array<std::string, 8> g_slots = {"*", "*", "*", "*", "*", "*", "*", "*"};

// Lets ValueStandsAlone reject a letter as a pipe list delimiter.
bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One expansion: the text being built and the values asked so far.
class Expansion {
public:
  Expansion(const MacroSource& source, const std::string& suffix) : src_(source), suffix_(suffix) {}

  std::string text;

  // Only the first "<Date=" is examined; a later one, or any after a malformed first, stays
  // literal. PosCI gives a 1-based position, with 0 for absent.
  void ExpandFirstDate() {
    const int pos = PosCI("<Date=", text);
    if (pos == 0) return;
    // For "log<Date=6>.txt", pos is 4, so code is index 9 ('6') and index 10 must be '>'. The
    // result is "log" + yyyy-mm-dd + ".txt".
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
    // The presence test keeps value() from querying the system for a macro that the text lacks.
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
    // For ",<WinDir>,<TempDir>," the character after <WinDir> is ",", which also starts and ends
    // the text, so no suffix is added. In "<WinDir>\x" the "\" is not the text's first character,
    // so the suffix is added.
    if (!ValueStandsAlone(after)) replacement += suffix_;
    text = ReplaceTextCI(text, macro, replacement);
  }
  void ReplaceDirValue(const char* macro, MacroValue which) {
    ReplaceDir(macro, [&] { return Value(which); });
  }
  void ReplaceDirText(const char* macro, const std::string& value) {
    ReplaceDir(macro, [&] { return value; });
  }

  // Drive ("C:\") or disk ("C:") of a directory: no suffix.
  template <class Fn> void ReplaceHead(const char* macro, size_t length, Fn dir) {
    // "C:\Program Files" gives "C:\" for length 3 and "C:" for length 2; a directory shorter than
    // length comes back whole.
    Replace(macro, [&] { return dir().substr(0, length); });
  }

  std::string Value(MacroValue which) {
    auto it = values_.find(which);
    if (it != values_.end()) return it->second;
    // Empty answers are cached too, so with no value function every name gives "".
    const std::string v = src_.value ? src_.value(which) : std::string();
    values_.emplace(which, v);
    return v;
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
    switch (code) {
    case '#': {
      const std::string month = src_.monthName ? src_.monthName(d.month) : std::string();
      // Only this code uses the date separator; codes 1 to 7 always join the date parts with "-".
      return dd + src_.dateSeparator + month + src_.dateSeparator + yyyy;
    }
    case '0': {
      // Whole days between now and the reference EncodeDateTime builds, in either direction and
      // truncated: 10.5 days before or after both give "10".
      const double days = std::fabs(src_.now - EncodeDateTime(2000, 1, 1));
      return std::to_string(static_cast<int64_t>(days));
    }
    case '1':
      return dd + "-" + mm + "-" + yy;
    case '2':
      return mm + "-" + dd + "-" + yy;
    case '3':
      return yy + "-" + mm + "-" + dd;
    case '4':
      return dd + "-" + mm + "-" + yyyy;
    case '5':
      return mm + "-" + dd + "-" + yyyy;
    case '6':
      return yyyy + "-" + mm + "-" + dd;
    case '7': {
      const std::string& t = src_.timeSeparator;
      return yyyy + "-" + mm + "-" + dd + " " + ZeroPad(d.hour, 2) + t + ZeroPad(d.minute, 2) + t +
             ZeroPad(d.second, 2);
    }
    default:
      return "";
    }
  }

  const MacroSource& src_;
  const std::string& suffix_;
  std::map<MacroValue, std::string> values_;
};

// Only backslash forms count, so a path written with forward slashes is never folded.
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
  // The caller guarantees a nonempty text. A list must start and end with the same "," or "|" and
  // have at least two characters, so "," alone is folded as one path.
  if ((d != ',' && d != '|') || text.size() < 2 || text.back() != d) return FullPathOf(src, text);
  std::string out(1, d);
  size_t pos = 1;
  while (pos < text.size()) {
    const size_t next = text.find(d, pos);
    const std::string item = text.substr(pos, next - pos);
    // Because the text ends with d, find always succeeds, and the loop stops after the last
    // delimiter. With FullPath, ",C:\a\..\b,x," gives ",C:\b,x,".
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

    e.ReplaceValue("<LoggedUserName>", MacroValue::LoggedUserName);
    e.ReplaceValue("<UserName>", MacroValue::UserName);
    e.ReplaceValue("<CompanyName>", MacroValue::CompanyName);
    e.ReplaceValue("<ComputerName>", MacroValue::ComputerName);
    e.ReplaceValue("<CurrentDomainName>", MacroValue::CurrentDomainName);
    // Nothing in this system runs a program through the macros or sets a
    // space need.
    e.Replace("<LastExecutableExitCode>", [] { return std::string("0"); });
    e.Replace("<ReqFreeDiskSpaceMB>", [] { return std::string("0"); });
    e.ReplaceHost("<EnteredUserName>", "UserName");
    e.ReplaceHost("<EnteredCompanyName>", "CompanyName");
    e.ReplaceHost("<EnteredStartProgramMenu>", "EnteredStartProgramMenu");
    e.ReplaceHost("<VendorCompanyName>", "VendorCompanyName");
    e.ReplaceHost("<ProjectName>", "ProjectName");
    e.ReplaceHost("<ProgramDescriptiveName>", "ProgramDescriptiveName");
    e.ReplaceHost("<ProgramVersion>", "ProgramVersion");
    e.ReplaceHost("<SelectedLanguage>", "SelectedLanguage");
    // A snapshot taken after the value stage; the later comparisons against it tell whether the
    // directory stage changed anything.
    const std::string valueExpanded = e.text;

    if (directories) {
      e.ReplaceHost("<UnInstallExePath>", "UnInstallExePath");
      // A single scan saves eight when no run-time slot is named.
      if (PosCI("<RunTimeDir_", e.text) != 0) {
        for (int n = 1; n <= 8; ++n) {
          const std::string macro = "<RunTimeDir_" + std::to_string(n) + ">";
          e.ReplaceDir(macro.c_str(),
                       [&] { return source.runTimeDir ? source.runTimeDir(n) : std::string(); });
        }
      }
      e.ReplaceDirText("<Application Folder>", source.installDir);
      e.ReplaceDirText("<Common Folder>", source.sharedDir);
      e.ReplaceDirText("<Auxiliary Folder>", source.auxiliaryDir);
      e.ReplaceDirValue("<Windows Directory>", MacroValue::WindowsDir);
      e.ReplaceDirValue("<System Directory>", MacroValue::SystemDir);
      e.ReplaceDirValue("<System16 Directory>", MacroValue::System16Dir);
      // An old-style name already made the path absolute: a new-style
      // install folder after it would only be a second root.
      if (e.text != valueExpanded) {
        // The test counts every change since the snapshot, including <UnInstallExePath> and the
        // run-time slots.
        e.Remove("<InstallDir>");
        e.Remove("<InstallCommonDir>");
        e.Remove("<InstallAuxDir>");
      }
      // A marker only; it is always removed.
      e.Remove("<AbsoluteDir>");

      e.ReplaceDirText("<InstallDir>", source.installDir);
      e.ReplaceDirText("<InstallCommonDir>", source.sharedDir);
      e.ReplaceDirText("<InstallAuxDir>", source.auxiliaryDir);
      e.ReplaceDirValue("<WinDir>", MacroValue::WindowsDir);
      e.ReplaceDirValue("<WinSysDir>", MacroValue::SystemDir);
      e.ReplaceDirValue("<WinSys32Dir>", MacroValue::SystemDir);
      e.ReplaceDirValue("<WinSys16Dir>", MacroValue::System16Dir);

      // The install directory comes straight from the source; the others go through the value
      // cache, so <WinDrive> after <WinDir> asks nothing new.
      const auto install = [&] { return source.installDir; };
      const auto windows = [&] { return e.Value(MacroValue::WindowsDir); };
      const auto system = [&] { return e.Value(MacroValue::SystemDir); };
      const auto origin = [&] { return e.Value(MacroValue::OriginDir); };
      e.ReplaceHead("<InstallDrive>", 3, install);
      e.ReplaceHead("<WinDrive>", 3, windows);
      e.ReplaceHead("<WinSysDrive>", 3, system);
      e.ReplaceHead("<OriginDrive>", 3, origin);
      e.ReplaceHead("<InstallDisk>", 2, install);
      e.ReplaceHead("<WinDisk>", 2, windows);
      e.ReplaceHead("<WinSysDisk>", 2, system);
      e.ReplaceHead("<OriginDisk>", 2, origin);

      e.ReplaceDirValue("<StartMenuDir>", MacroValue::StartMenuDir);
      e.ReplaceDirValue("<ProgramFilesDir>", MacroValue::ProgramFilesDir);
      e.ReplaceDirValue("<CommonFilesDir>", MacroValue::CommonFilesDir);
      e.ReplaceDirValue("<FontDir>", MacroValue::FontDir);
      e.ReplaceDirValue("<SrcDir>", MacroValue::SrcDir);
      e.ReplaceDirValue("<OriginDir>", MacroValue::OriginDir);
      e.ReplaceDirValue("<TempDir>", MacroValue::TempDir);
      e.ReplaceDirValue("<ServiceDir>", MacroValue::SrcDir);
      e.ReplaceDirValue("<UserDir>", MacroValue::UserDir);
      e.ReplaceDirValue("<UserAppDataDir>", MacroValue::UserAppDataDir);
      e.ReplaceDirValue("<UserLocalAppDataDir>", MacroValue::UserLocalAppDataDir);
      e.ReplaceDirValue("<MyDocumentsDir>", MacroValue::MyDocumentsDir);
      e.ReplaceDirValue("<UserStartMenuDir>", MacroValue::UserStartMenuDir);
      e.ReplaceDirValue("<UserStartProgramMenuDir>", MacroValue::UserStartProgramMenuDir);
      e.ReplaceDirValue("<UserDesktopDir>", MacroValue::UserDesktopDir);
      e.ReplaceDirValue("<DocumentsAndSettingsDir>", MacroValue::DocumentsAndSettingsDir);
      e.ReplaceDirValue("<AllUsersDir>", MacroValue::AllUsersDir);
      e.ReplaceDirValue("<AllUsersAppDataDir>", MacroValue::AllUsersAppDataDir);
      e.ReplaceDirValue("<AllUsersDocumentsDir>", MacroValue::AllUsersDocumentsDir);
      e.ReplaceDirValue("<AllUsersStartMenuDir>", MacroValue::AllUsersStartMenuDir);
      e.ReplaceDirValue("<AllUsersStartProgramMenuDir>", MacroValue::AllUsersStartProgramMenuDir);
      e.ReplaceDirValue("<AllUsersDesktopDir>", MacroValue::AllUsersDesktopDir);

      // Directory plus suffix before a "\" doubles it; a network path keeps
      // its leading pair.
      if (e.text != valueExpanded) e.text = CollapseBackslashes(e.text);
    }
    // With directories off, every directory macro stays as written.
    result = e.text;
  }
  // Runs whether or not directories is set, and on text without macros too.
  if (resolveDots && !result.empty() && HoldsDots(result)) result = ResolveDots(source, result);
  return result;
}

std::string System16DirFrom(const std::string& systemDir, const std::string& windowsDir,
                            const std::function<bool(const std::string&)>& directoryExists) {
  // LastPos is 1-based. "C:\Windows\system32" gives 18, so the erase starts at index 17 and leaves
  // "C:\Windows\system". The last "32" anywhere in the path counts, not only one at the end.
  const int pos = LastPos("32", systemDir);
  if (pos > 0) {
    std::string dir = systemDir;
    dir.erase(static_cast<size_t>(pos - 1), 2);
    // Each candidate must exist; with no directoryExists the system folder comes back unchanged.
    if (!dir.empty() && directoryExists && directoryExists(dir)) return dir;
  }
  const std::string system = SetTrailingBackslash(windowsDir, true) + "System";
  if (directoryExists && directoryExists(system)) return system;
  return systemDir;
}

void SetInstallDirs(const std::string& installDir, const std::string& sharedDir,
                    const std::string& auxiliaryDir) {
  // Nothing reads these until the next ExpandMacros, which copies them into its source.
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
