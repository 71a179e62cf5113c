/*
 * Finds an ANSI path that names the same file as a UTF-16 path, by checking that a conversion
 * comes back unchanged and otherwise falling back to short forms. It also builds the text shown
 * when neither works.
 */
#include "support/AnsiPath.h"

#include "support/AnsiText.h"

std::string ExactAnsi(const std::u16string& units) {
  // Empty input gives empty output. ReachableAnsiPath relies on this to tell "no path" apart from
  // "no exact conversion".
  if (units.empty()) return {};
  std::string bytes = UnitsToAnsi(units);
  // A character the code page lacks turns into "?", so the round trip differs and the result is
  // empty.
  if (AnsiToUnits(bytes) != units) return {};
  return bytes;
}

// "C:\a\b.exe" gives "C:\a". A path with no separator gives an empty folder.
std::u16string FolderOfUnits(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::string ReachableAnsiPath(const std::u16string& path, ShortUnitsFn shortOf) {
  std::string ansi = ExactAnsi(path);
  if (!ansi.empty() || path.empty()) return ansi;
  const std::u16string folder = FolderOfUnits(path);
  // The name keeps its leading backslash, so the short folder joins it directly. For example, a
  // short folder "C:\ABCDEF~1" plus "\setup.exe" gives "C:\ABCDEF~1\setup.exe".
  const std::string name = ExactAnsi(path.substr(folder.size()));
  if (!folder.empty() && !name.empty()) {
    const std::string shortFolder = ExactAnsi(shortOf(folder));
    if (!shortFolder.empty()) return shortFolder + name;
  }
  // Without short names the system hands back the long form: no use either.
  return ExactAnsi(shortOf(path));
}

std::u16string UnreachableFolderText(const std::u16string& folder, TUnreachable which) {
  const bool program = which == TUnreachable::ProgramFolder;
  std::u16string text = program ? u"This setup cannot run from the folder\r\n\r\n"
                                : u"The setup cannot use your temporary folder\r\n\r\n";
  text += folder;
  text += u"\r\n\r\nThe name of this folder cannot be written in the character set that "
          u"Windows uses for programs without Unicode, and the drive keeps no short "
          u"names for it.\r\n\r\n";
  text += program ? u"Move the setup to another folder (for example C:\\Setup) and start it "
                    u"again."
                  : u"Set the TEMP variable to another folder (for example C:\\Temp) and "
                    u"start the setup again.";
  return text;
}
