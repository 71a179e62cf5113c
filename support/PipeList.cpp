/*
 * Reads and rewrites pipe lists, texts whose first character is the delimiter that also ends every
 * item. Readers find the delimiter from the first character and scan item by item. Writers build a
 * NUL-joined text (a NUL at the start and after each item), and Redelimit swaps those NULs for the
 * first candidate delimiter that occurs nowhere in the items. Any item may therefore hold any
 * delimiter character without splitting. SetItem and Add keep the list's own delimiter when no new
 * text contains it, and change it only when one does.
 */
#include "support/PipeList.h"
#include "support/ConstInit.h"

#include "support/Utils.h"

#include <cstddef>

namespace {

// A list needs two characters at least (an opening and a closing delimiter); "|" alone and "" hold
// no items.
bool WellFormed(const std::string& list) {
  return list.size() >= 2 && list.back() == list.front();
}

// Items of a well-formed list, empty ones included.
std::vector<std::string> ItemsOf(const std::string& list) {
  std::vector<std::string> items;
  if (!WellFormed(list)) return items;
  const char d = list.front();
  size_t pos = 1;
  for (;;) {
    // The closing delimiter is the final one found, so for "|a||b|" the loop yields "a", "" and
    // "b" and then stops.
    size_t next = list.find(d, pos);
    if (next == std::string::npos) break;
    items.push_back(list.substr(pos, next - pos));
    pos = next + 1;
  }
  return items;
}

// NUL at the start and after every item: the form the construction rule starts from.
std::string NulJoin(const std::vector<std::string>& items) {
  std::string out(1, '\0');
  for (const auto& item : items) {
    out += item;
    out += '\0';
  }
  return out;
}

// Lets Add choose between plain appending and a full redelimit.
bool AnyContains(const std::vector<std::string>& items, char c) {
  for (const auto& item : items)
    if (item.find(c) != std::string::npos) return true;
  return false;
}

} // namespace

namespace {
VEL_CONSTINIT const std::string kDelimiters = "|*~^!@#$&\xFF";
} // namespace

const std::string& PipeList::Delimiters() {
  return kDelimiters;
}

// A NUL inside the text is counted over as well: the NUL-delimited lists that
// Redelimit may return must count like any other.
int PipeList::Count(const std::string& list) {
  // Every delimiter after the first closes one item, so "|a||b|" counts 3.
  if (!WellFormed(list)) return 0;
  const char d = list.front();
  int n = 0;
  for (size_t i = 1; i < list.size(); ++i)
    if (list[i] == d) ++n;
  return n;
}

std::string PipeList::Item(const std::string& list, int index, const std::string& def) {
  if (list.size() == 1 && list[0] == '\0') return def;
  // -1 picks the last item: for "|a|b|c|" Count gives 3, so index becomes 2.
  if (index == -1) index = Count(list) - 1;
  if (index < 0 || !WellFormed(list)) return def;
  const char d = list.front();
  size_t pos = 1;
  for (int k = 0;; ++k) {
    size_t next = list.find(d, pos);
    if (next == std::string::npos) return def;
    // An empty item such as the middle one of "|a||b|" reads as def, not as "".
    if (k == index) return next == pos ? def : list.substr(pos, next - pos);
    pos = next + 1;
  }
}

std::string_view PipeList::FirstItem(std::string_view list) {
  if (list.size() < 2 || list.back() != list.front()) return {};
  // A well-formed list ends with its delimiter, so find always succeeds here and the result is
  // never longer than the list minus its two ends.
  return list.substr(1, list.find(list.front(), 1) - 1);
}

int64_t PipeList::ItemInt(const std::string& list, int index, int64_t def) {
  std::string item = Item(list, index, "");
  if (item.empty()) return def;
  return StrToInt64Def(item, def);
}

int PipeList::IndexOf(const std::string& list, const std::string& item, int def) {
  // The list and the item are matched without regard to case; the list is trimmed so that a
  // leading blank does not pass for the delimiter.
  const std::string upList = AnsiUpperCase(Trim(list));
  if (!WellFormed(upList)) return def;
  const char d = upList.front();
  const std::string upItem = AnsiUpperCase(item);
  size_t p = upList.find(d + upItem + d);
  // The untrimmed item is tried first, so an item stored with blanks matches exactly; the trimmed
  // form is the fallback.
  if (p == std::string::npos) p = upList.find(d + Trim(upItem) + d);
  if (p == std::string::npos) return def;
  // p is the position of the delimiter before the match, so the delimiters at 1..p are the items
  // before it: in "|A|B|" the item B is found at p = 2, one delimiter is counted, and the index is
  // 1.
  int n = 0;
  for (size_t i = 1; i <= p; ++i)
    if (upList[i] == d) ++n;
  return n;
}

bool PipeList::Contains(const std::string& list, const std::string& item) {
  const std::string upList = AnsiUpperCase(Trim(list));
  if (upList.empty()) return false;
  const char d = upList.front();
  // Only the trimmed item is matched; unlike IndexOf there is no untrimmed attempt.
  return upList.find(d + AnsiUpperCase(Trim(item)) + d) != std::string::npos;
}

std::string PipeList::Value(const std::string& list, const std::string& key, bool ignoreCase,
                            bool blank, const std::string& defEmpty,
                            const std::string& defMissing) {
  // "||" holds only one empty item, so no key can be in it.
  if (!WellFormed(list) || list.size() <= 2) return defMissing;
  const char d = list.front();
  // The pattern starts with the delimiter, which anchors the key at the start of an item; "b" then
  // cannot match inside "ab=1".
  std::string pattern = d + key;
  if (pattern.back() != '=') pattern += '=';

  std::string work = list;
  // With blank, spaces just before each '=' are dropped, so "|key =v|" answers key "key". Spaces
  // after '=' stay in the value.
  if (blank && work.find(' ') != std::string::npos) {
    std::string reduced;
    reduced.reserve(work.size());
    for (char c : work) {
      if (c == '=')
        while (!reduced.empty() && reduced.back() == ' ')
          reduced.pop_back();
      reduced += c;
    }
    work.swap(reduced);
  }

  size_t p = ignoreCase ? AnsiUpperCase(work).find(AnsiUpperCase(pattern)) : work.find(pattern);
  if (p == std::string::npos) return defMissing;
  size_t start = p + pattern.size();
  size_t end = work.find(d, start);
  if (end == std::string::npos) end = work.size();
  // For "|a=1|b=|" and key "b", the match is at 4, start and end are both 7, and defEmpty is
  // returned.
  if (end == start) return defEmpty;
  return work.substr(start, end - start);
}

void PipeList::SplitPairs(const std::string& list, std::string& names, std::string& values) {
  std::vector<std::string> n, v;
  for (const auto& item : ItemsOf(list)) {
    size_t eq = item.find('=');
    // An item without '=' adds an empty name and an empty value, so both outputs keep one item per
    // input item.
    n.push_back(eq == std::string::npos ? std::string() : item.substr(0, eq));
    v.push_back(eq == std::string::npos ? std::string() : item.substr(eq + 1));
  }
  // An empty input gives no items, and FromArray then returns "" rather than "|".
  names = FromArray(n);
  values = FromArray(v);
}

std::string PipeList::JoinPairs(const std::string& names, const std::string& values) {
  auto n = ItemsOf(names);
  auto v = ItemsOf(values);
  // Trailing empty items are dropped first; the shorter side is then padded with empty text, so
  // "|a|b|" with "|1|" gives "|a=1|b=|".
  while (!n.empty() && n.back().empty())
    n.pop_back();
  while (!v.empty() && v.back().empty())
    v.pop_back();
  std::vector<std::string> pairs;
  for (size_t i = 0; i < n.size() || i < v.size(); ++i)
    pairs.push_back((i < n.size() ? n[i] : std::string()) + "=" +
                    (i < v.size() ? v[i] : std::string()));
  return FromArray(pairs);
}

// A negative index leaves the list as it is; a text without items counts as "|".
std::string PipeList::SetItem(const std::string& list, int index, const std::string& text) {
  if (index < 0) return list;
  const char d = WellFormed(list) ? list.front() : '|';
  auto items = ItemsOf(list);
  // Gaps are filled with empty items: SetItem("", 2, "x") gives "|||x|".
  if (static_cast<size_t>(index) >= items.size()) items.resize(static_cast<size_t>(index) + 1);
  items[static_cast<size_t>(index)] = text;
  std::string joined = NulJoin(items);
  // A list that is not well-formed takes '|'. A NUL delimiter, or new text that holds the
  // delimiter, sends the list through Redelimit, which may choose another delimiter.
  if (d == '\0' || text.find(d) != std::string::npos) return Redelimit(joined);
  for (char& c : joined)
    if (c == '\0') c = d;
  return joined;
}

std::string PipeList::FromArray(const std::vector<std::string>& items) {
  return Redelimit(NulJoin(items));
}

std::string PipeList::Add(const std::string& list, const std::vector<std::string>& items) {
  if (!WellFormed(list)) return FromArray(items);
  const char d = list.front();
  if (!AnyContains(items, d)) {
    std::string out = list;
    for (const auto& item : items) {
      out += item;
      out += d;
    }
    return out;
  }
  // Every existing delimiter becomes NUL so that Redelimit sees the whole list: Add("|a|",
  // {"b|c"}) gives "*a*b|c*".
  std::string joined = list;
  for (char& c : joined)
    if (c == d) c = '\0';
  for (const auto& item : items) {
    joined += item;
    joined += '\0';
  }
  return Redelimit(joined);
}

std::string PipeList::Reverse(const std::string& list) {
  if (!WellFormed(list)) return list;
  const char d = list.front();
  auto items = ItemsOf(list);
  std::string out(1, d);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    out += *it;
    out += d;
  }
  return out;
}

std::string PipeList::Redelimit(const std::string& nulJoined) {
  // An empty or single-NUL text (no items) becomes "".
  if (nulJoined.size() <= 1) return std::string();
  char d = '\0';
  for (char c : Delimiters()) {
    if (nulJoined.find(c) == std::string::npos) {
      d = c;
      break;
    }
  }
  std::string out = nulJoined;
  // When every candidate occurs in the text, the NULs stay and the result is NUL-delimited; Count
  // and Item still read such a list.
  if (d != '\0')
    for (char& c : out)
      if (c == '\0') c = d;
  return out;
}
