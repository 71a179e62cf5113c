// Which ANSI form of a path the program takes (the code page is 1252 here).
#include "support/AnsiPath.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The short names a volume keeps; a path it has none for comes back as it
// went in, as Windows does where short names are off.
std::u16string ShortOf(const std::u16string& path) {
  static const std::map<std::u16string, std::u16string> known = {
      {u"C:\\Загрузки", u"C:\\8A4B~1"},
      {u"C:\\x\\Пример.exe", u"C:\\x\\1F2C~1.EXE"},
      {u"C:\\ā", u"C:\\A~1"},
  };
  const auto it = known.find(path);
  return it == known.end() ? path : it->second;
}

std::u16string NoShortNames(const std::u16string&) {
  return {};
}

} // namespace

TEST(AnsiPath, TakesTheLongFormWhereItConvertsBackElseTheShortOne) {
  const struct {
    std::u16string path;
    std::string want;
  } cases[] = {
      {u"C:\\Program Files\\Setup.exe", "C:\\Program Files\\Setup.exe"},
      {u"C:\\Données\\Setup.exe", "C:\\Donn\xE9"
                                  "es\\Setup.exe"},
      // The folder in short form; the program keeps its own name.
      {u"C:\\Загрузки\\Setup.exe", "C:\\8A4B~1\\Setup.exe"},
      // A name of its own outside the code page: all in short form.
      {u"C:\\x\\Пример.exe", "C:\\x\\1F2C~1.EXE"},
      // A best-fit stand-in ("a" for "ā") names another file.
      {u"C:\\ā\\S.exe", "C:\\A~1\\S.exe"},
      // No short name: the long form comes back, which is no use.
      {u"D:\\下载\\Setup.exe", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReachableAnsiPath(c.path, &ShortOf), c.want);
  EXPECT_EQ(ReachableAnsiPath(u"C:\\Загрузки\\Setup.exe", &NoShortNames), "");
  EXPECT_EQ(ReachableAnsiPath(u"", &ShortOf), "");
}

TEST(AnsiPath, TheMessageNamesTheFolderAndWhatHelps) {
  const std::u16string program =
      UnreachableFolderText(u"C:\\Загрузки", TUnreachable::ProgramFolder);
  EXPECT_NE(program.find(u"C:\\Загрузки"), std::u16string::npos);
  EXPECT_NE(program.find(u"Move the setup to another folder"), std::u16string::npos);
  const std::u16string temp = UnreachableFolderText(u"C:\\Пример", TUnreachable::TempFolder);
  EXPECT_NE(temp.find(u"C:\\Пример"), std::u16string::npos);
  EXPECT_NE(temp.find(u"TEMP"), std::u16string::npos);
}
