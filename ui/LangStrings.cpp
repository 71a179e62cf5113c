#include "ui/LangStrings.h"
#include "support/ConstInit.h"

#include "package/PackageInfo.h"
#include "support/Utils.h"
#include "support/PipeList.h"
#include "ui/SLangId.h"

#include <climits>
#include <string_view>

namespace {

VEL_CONSTINIT std::string g_selected;
std::string& Cache() {
  return g_selected;
}

SystemLanguageNameFn g_systemName = nullptr;

int IntText(const std::string& text, int def) {
  const int64_t v = StrToInt64Def(text, def);
  return (v < INT_MIN || v > INT_MAX) ? def : static_cast<int>(v);
}

} // namespace

// One walk over the block: asking the list for item i, for every i, scans it
// from the start each time, and a block of many tiny entries then takes
// minutes before the window appears. For the same reason an entry's name is
// copied only when it is long enough to match.
std::string SelectLanguageEntry(const std::string& block, const std::string& name) {
  const std::string wanted = AnsiUpperCase(Trim(name));
  int count = 0;
  if (block.size() >= 2 && block.front() == block.back()) {
    const char d = block.front();
    for (size_t pos = 1, next; (next = block.find(d, pos)) != std::string::npos; pos = next + 1) {
      ++count;
      const std::string_view entry(block.data() + pos, next - pos);
      // Trimming only shortens the name.
      const std::string_view item = PipeList::FirstItem(entry);
      if (item.size() >= wanted.size() && AnsiUpperCase(Trim(std::string(item))) == wanted)
        return std::string(entry);
    }
  }
  if (count == 1) return PipeList::Item(block, 0);
  return "*";
}

std::string LangText(const std::string& block, const std::string& key, const std::string& def) {
  std::string& selected = Cache();
  if (selected.empty()) {
    selected = SelectLanguageEntry(block, g_systemName ? g_systemName() : SystemLanguageName());
    if (selected == "*") selected = SelectLanguageEntry(block, "English");
    // An entry that reads as empty must still count as chosen.
    // (assign(1, '*'): g++ 12 warns wrongly about assigning the literal)
    if (selected.empty()) selected.assign(1, '*');
  }
  if (selected.size() <= 1) return def;
  return PipeList::Value(selected, key, true, true, "", def);
}

int LangCharset(const std::string& block) {
  return IntText(LangText(block, "Charset", "0"), 0);
}

int LangFontSize(const std::string& block) {
  return IntText(LangText(block, "FontSize", "8"), 8);
}

std::string LangFontName(const std::string& block) {
  return LangText(block, "FontName", "Tahoma");
}

const std::string& SelectedLanguageEntry() {
  return Cache();
}

void ResetLanguageCache(SystemLanguageNameFn source) {
  Cache().clear();
  g_systemName = source;
}

std::string GetLangText(const TPackageInfo& package, const std::string& key,
                        const std::string& def) {
  return LangText(package.LanguageBlock(), key, def);
}

int GetLangCharset(const TPackageInfo& package) {
  return LangCharset(package.LanguageBlock());
}

int GetLangFontSize(const TPackageInfo& package) {
  return LangFontSize(package.LanguageBlock());
}

std::string GetLangFontName(const TPackageInfo& package) {
  return LangFontName(package.LanguageBlock());
}
