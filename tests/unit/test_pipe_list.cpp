/*
 * Tests PipeList, which treats a string as a list whose first character is its delimiter and which
 * must also end with it, so "|a|b|" holds a and b and "||" holds one empty item. The readers
 * return 0 or a caller's default when the list is malformed or the item is missing. The writers
 * switch to the first character of Delimiters() that no item contains, and only when the current
 * delimiter appears in an item. If all ten are taken they fall back to NUL. Redelimit turns
 * NUL-joined text into such a list.
 */
#include "support/PipeList.h"

#include <gtest/gtest.h>

namespace {

// Starts with an empty item, so JAN is index 1 and DEC index 12, matching month numbers; 13 items
// in all.
const std::string kMonths = "||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|";

// A list whose items use all ten delimiters keeps NUL as its delimiter.
std::vector<std::string> AllDelimiterItems() {
  // Between them the three items contain all ten characters of Delimiters(), so none is free.
  return {"|*~^!", "@#$&\xFF", "z"};
}

TEST(PipeListCount, WellFormedListsOnly) {
  struct Case {
    std::string list;
    int count;
  } cases[] = {
      {"|a|b|x|", 3}, {"|a|b|x", 0}, {"|", 0},       {"||", 1},
      {"", 0},        {kMonths, 13}, {"*a|b*c*", 2}, {std::string("\0a\0", 3), 1},
  };
  // A list without its closing delimiter counts 0, not the items seen so far; a lone delimiter is
  // an empty list, two delimiters one empty item.
  for (const auto& c : cases)
    EXPECT_EQ(PipeList::Count(c.list), c.count) << c.list;
}

TEST(PipeListItem, IndexesEmptyItemsAndDefaults) {
  EXPECT_EQ(PipeList::Item(kMonths, 1, "?"), "JAN");
  EXPECT_EQ(PipeList::Item(kMonths, 12, "?"), "DEC");
  // Only -1 means the last item; -2 gets the default, like any other index out of range.
  EXPECT_EQ(PipeList::Item(kMonths, -1, "?"), "DEC");
  EXPECT_EQ(PipeList::Item(kMonths, 0, "?"), "?");
  EXPECT_EQ(PipeList::Item(kMonths, 13, "?"), "?");
  EXPECT_EQ(PipeList::Item(kMonths, -2, "?"), "?");
  // An empty item yields the default yet still takes an index, so x is index 2.
  EXPECT_EQ(PipeList::Item("|a||x|", 1, "def"), "def");
  EXPECT_EQ(PipeList::Item("|a||x|", 2, "def"), "x");
  EXPECT_EQ(PipeList::Item("", -1, "def"), "def");
  EXPECT_EQ(PipeList::Item(std::string(1, '\0'), 0, "def"), "def");
  // Not closed by its delimiter: no items at all.
  EXPECT_EQ(PipeList::Item("|a|b", 0, "def"), "def");
  // The first item read in place is the one Item gives.
  for (const std::string& list :
       std::initializer_list<std::string>{"|a|b|", "||x|", "~a|b~", "|a|b", "||", "|", "", "x",
                                          std::string(1, '\0'), std::string("\0a\0", 3)})
    EXPECT_EQ(PipeList::FirstItem(list), PipeList::Item(list, 0)) << list;
}

TEST(PipeListItemInt, NumbersAndDefaults) {
  const std::string list = "|12|x|-5| 7||99999999999999999999|9000000000|";
  // A leading blank is accepted (" 7"); the empty item and the 20-digit value give the default,
  // while 9000000000 shows the result is wider than 32 bits.
  EXPECT_EQ(PipeList::ItemInt(list, 0, -1), 12);
  EXPECT_EQ(PipeList::ItemInt(list, 1, -1), -1);
  EXPECT_EQ(PipeList::ItemInt(list, 2, -1), -5);
  EXPECT_EQ(PipeList::ItemInt(list, 3, -1), 7);
  EXPECT_EQ(PipeList::ItemInt(list, 4, -1), -1);
  EXPECT_EQ(PipeList::ItemInt(list, 5, -1), -1);
  EXPECT_EQ(PipeList::ItemInt(list, 6, -1), 9000000000LL);
  EXPECT_EQ(PipeList::ItemInt(list, 7, -1), -1);
}

TEST(PipeListIndexOf, WholeItemsIgnoringCase) {
  EXPECT_EQ(PipeList::IndexOf("|Image Name|PID|", "pid"), 1);
  EXPECT_EQ(PipeList::IndexOf("|Image Name|PID|", "image name"), 0);
  EXPECT_EQ(PipeList::IndexOf("|ab|abc|", "ABC"), 1);
  EXPECT_EQ(PipeList::IndexOf("|ab|abc|", "b"), -1);
  // The third argument is what a miss returns, -1 when left out.
  EXPECT_EQ(PipeList::IndexOf("|ab|abc|", "b", 7), 7);
  // Blanks around the list and around the sought text are trimmed before comparing.
  EXPECT_EQ(PipeList::IndexOf("  |a|b|c|  ", " c "), 2);
  EXPECT_EQ(PipeList::IndexOf(kMonths, "dec"), 12);
  EXPECT_EQ(PipeList::IndexOf("", "a"), -1);
}

TEST(PipeListContains, TrimmedAndIgnoringCase) {
  EXPECT_TRUE(PipeList::Contains(" |a|Bc| ", "bc"));
  EXPECT_TRUE(PipeList::Contains("|a|Bc|", " BC "));
  EXPECT_FALSE(PipeList::Contains("|a|Bc|", "b"));
  EXPECT_FALSE(PipeList::Contains("", "a"));
}

TEST(PipeListValue, NameValueItems) {
  struct Case {
    std::string list, key;
    bool ignoreCase, blank;
    std::string expected;
  } cases[] = {
      {"|A=1|B=2|", "b", true, true, "2"},
      {"|A=1|B=2|", "B=", true, true, "2"},
      {"|A=1|B=2|", "b", false, true, "missing"},
      {"|A=1|B=2|", "Z", true, true, "missing"},
      {"|A=|", "A", true, true, "empty"},
      {"|A=1=2|", "a", true, true, "1=2"},
      {"|name  = x|", "name", true, true, " x"},
      {"|name  = x|", "name", true, false, "missing"},
      // The key must be a whole item name, not the tail of another.
      {"|XA=1|A=2|", "A", true, true, "2"},
      {"||", "A", true, true, "missing"},
      {"|A=1", "A", true, true, "missing"},
  };
  // A trailing '=' on the key is ignored and the value may itself contain '='. The blank flag
  // decides whether blanks between a name and its '=' are skipped, and blanks after '=' stay in
  // the value. An empty value gives the empty-default, a missing key the missing-default.
  for (const auto& c : cases)
    EXPECT_EQ(PipeList::Value(c.list, c.key, c.ignoreCase, c.blank, "empty", "missing"), c.expected)
        << c.list << " " << c.key;
}

TEST(PipeListPairs, SplitAndJoin) {
  std::string names, values;
  // An item without '=' (b) gives an empty name and an empty value; only the first '=' of an item
  // splits.
  PipeList::SplitPairs("|a=1|b|=3|c=x=y|", names, values);
  EXPECT_EQ(names, "|a|||c|");
  EXPECT_EQ(values, "|1||3|x=y|");

  EXPECT_EQ(PipeList::JoinPairs("|a|b||", "|1|2|3|"), "|a=1|b=2|=3|");
  // Missing values pair as empty, so the result follows the count of names.
  EXPECT_EQ(PipeList::JoinPairs("|a|b|c|", "|1|"), "|a=1|b=|c=|");
  EXPECT_EQ(PipeList::JoinPairs("|||", ""), "");
  // A value holding the delimiter moves the new list to the next one.
  EXPECT_EQ(PipeList::JoinPairs("|a|", "*x|y*"), "*a=x|y*");

  PipeList::SplitPairs("", names, values);
  EXPECT_EQ(names, "");
  EXPECT_EQ(values, "");
}

TEST(PipeListSetItem, ReplacesExtendsAndRedelimits) {
  // Index 3 on a two-item list inserts an empty item 2 before d.
  EXPECT_EQ(PipeList::SetItem("|a|b|", 3, "d"), "|a|b||d|");
  EXPECT_EQ(PipeList::SetItem("|a|b|", 1, "z"), "|a|z|");
  EXPECT_EQ(PipeList::SetItem("|a|b|", 0, "x|y"), "*x|y*b*");
  // Only the list's own delimiter forces a change.
  EXPECT_EQ(PipeList::SetItem("*a*b*", 0, "x|y"), "*x|y*b*");
  EXPECT_EQ(PipeList::SetItem("", 0, "x"), "|x|");
  EXPECT_EQ(PipeList::SetItem("", 1, "x"), "||x|");
  // A negative index leaves the list unchanged.
  EXPECT_EQ(PipeList::SetItem("|a|", -1, "x"), "|a|");
}

TEST(PipeListFromArray, ChoosesFirstFreeDelimiter) {
  EXPECT_EQ(PipeList::FromArray({"a", "b"}), "|a|b|");
  EXPECT_EQ(PipeList::FromArray({"a|b", "x"}), "*a|b*x*");
  // '|', '*' and '~' are each in an item, so the fourth delimiter '^' is chosen.
  EXPECT_EQ(PipeList::FromArray({"|*", "~"}), "^|*^~^");
  EXPECT_EQ(PipeList::FromArray({}), "");
  EXPECT_EQ(PipeList::FromArray({""}), "||");

  const auto items = AllDelimiterItems();
  const std::string list = PipeList::FromArray(items);
  ASSERT_EQ(list.front(), '\0');
  EXPECT_EQ(PipeList::Count(list), 3);
  EXPECT_EQ(PipeList::Item(list, 0), items[0]);
  EXPECT_EQ(PipeList::Item(list, -1), "z");
}

TEST(PipeListAdd, AppendsKeepingOrChangingDelimiter) {
  EXPECT_EQ(PipeList::Add("", {"a"}), "|a|");
  EXPECT_EQ(PipeList::Add("|a|", {"b", "c"}), "|a|b|c|");
  EXPECT_EQ(PipeList::Add("*a*", {"b|c"}), "*a*b|c*");
  EXPECT_EQ(PipeList::Add("|a|", {"b|c"}), "*a*b|c*");
  EXPECT_EQ(PipeList::Add("|a|", {}), "|a|");
}

TEST(PipeListReverse, KeepsDelimiterAndEmptyItems) {
  EXPECT_EQ(PipeList::Reverse("|a||c|"), "|c||a|");
  EXPECT_EQ(PipeList::Reverse("*x*"), "*x*");
  EXPECT_EQ(PipeList::Reverse(""), "");
}

TEST(PipeListRedelimit, NulJoinedTexts) {
  EXPECT_EQ(PipeList::Redelimit(std::string(1, '\0')), "");
  EXPECT_EQ(PipeList::Redelimit(""), "");
  EXPECT_EQ(PipeList::Redelimit(std::string("\0a\0", 3)), "|a|");
  // The order in which a free delimiter is picked; ten characters.
  EXPECT_EQ(PipeList::Delimiters(), "|*~^!@#$&\xFF");
}

} // namespace
