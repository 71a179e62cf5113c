#include "ui/VMsgBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Markup, PlainTextAndBoldRanges) {
  const struct {
    const char* in;
    const char* text;
    std::vector<BoldRange> bold;
  } cases[] = {
      {"one<p>two\\\\nthree", "one\r\ntwo\r\nthree", {}},
      {"a<T>b\\\\tc<t>d", "a\tb\tc\td", {}},
      // The escapes are case-sensitive, the tags are not; one backslash is text.
      {"a\\\\Nb\\nc", "a\\\\Nb\\nc", {}},
      {"<b>Bold</B> rest", "Bold rest", {{0, 4}}},
      {"x <B>a</b> y <b>bc</b>.", "x a y bc.", {{2, 3}, {6, 8}}},
      {"a<P><b>b</b>", "a\r\nb", {{3, 4}}},
      // A closer before its opener: both tags go, nothing is bold.
      {"</b>x<b>y", "xy", {}},
      {"<b>never closed", "never closed", {}},
      {"stray</B> closer", "stray closer", {}},
      // The heading form: "<<b>" at the very start loses one "<".
      {"<<b>ERROR</b><P><P>Disk full<P>", "ERROR\r\n\r\nDisk full\r\n", {{0, 5}}},
      {"x<<b>y</b>", "x<y", {{2, 3}}},
      // An empty pair is no hindrance to the next one.
      {"<b></b>x<b>y</b>", "xy", {{1, 2}}},
      // Nested pairs keep their ranges inside the text.
      {"<b>a<b>b</b>c</b>", "abc", {{0, 2}, {1, 3}}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    const MarkupText m = ParseMarkup(c.in);
    EXPECT_EQ(m.text, c.text) << c.in;
    EXPECT_EQ(m.bold, c.bold) << c.in;
  }
}

TEST(Markup, ConvertKeepsBoldTags) {
  EXPECT_EQ(ConvertMarkup("<B>x</b><p>\\\\t"), "<B>x</b>\r\n\t");
}

TEST(Markup, HeadingOfOwnerCodeZero) {
  EXPECT_EQ(MsgBoxHeadingText("Error", "Disk full"), "<<b>ERROR</b><P><P>Disk full<P>");
  EXPECT_EQ(MsgBoxHeadingText("Confirm", "x"), "<<b>CONFIRM</b><P><P>x<P>");
  // A translated caption keeps its case.
  EXPECT_EQ(MsgBoxHeadingText("Fehler", "x"), "<<b>Fehler</b><P><P>x<P>");
}

// 10 pixels per character.
int TenPerChar(size_t, const std::string& line) {
  return static_cast<int>(line.size()) * 10;
}

TEST(MsgBoxMeasure, LinesAndWidth) {
  const struct {
    std::string text;
    int width;
    int lines;
  } cases[] = {
      {"", 20, 1}, // measured as one blank
      {"abc", 40, 1},
      {"a\r\nbb\r\n", 30, 2}, // a trailing line end opens no line
      {"a\r\n\r\nb", 20, 3},
      {std::string(59, 'x'), 600, 1},
      {std::string(60, 'x'), 600, 2},
      {std::string(130, 'x'), 600, 3}, // 1300 pixels: three lines
      {"a\r\n" + std::string(130, 'x'), 600, 4},
  };
  for (const auto& c : cases) {
    const BoxExtent e = MeasureText(c.text, 13, TenPerChar);
    EXPECT_EQ(e.width, c.width) << c.text;
    EXPECT_EQ(e.height, 13 * c.lines) << c.text;
  }
}

TEST(MsgBoxMeasure, LineOffsetsBoldRunsAndTabs) {
  // Bold characters 12 pixels wide, others 10.
  auto piece = [](const std::string& run, bool bold) {
    return static_cast<int>(run.size()) * (bold ? 12 : 10);
  };
  const MarkupText m = ParseMarkup("ab<T>c<P>x<b>BOLD</b>y");
  ASSERT_EQ(m.text, "ab\tc\r\nxBOLDy");
  std::vector<size_t> offsets;
  std::vector<int> extents;
  const BoxExtent e = MeasureText(m.text, 13, [&](size_t offset, const std::string& line) {
    offsets.push_back(offset);
    extents.push_back(MarkupLineExtent(line, offset, m.bold, 48, piece));
    return extents.back();
  });
  EXPECT_EQ(offsets, (std::vector<size_t>{0, 6}));
  // "ab" then a tab to 48, then "c"; "x", four bold, "y".
  EXPECT_EQ(extents, (std::vector<int>{58, 10 + 48 + 10}));
  EXPECT_EQ(e.width, 78);
  EXPECT_EQ(MarkupLineExtent("\t\t", 0, {}, 48, piece), 96);
  EXPECT_EQ(MarkupLineExtent("", 0, {}, 48, piece), 0);
}

TEST(MsgBoxMeasure, OuterSize) {
  // A short line: wide margins, and the box is never narrower than 360.
  BoxExtent b = MsgBoxOuterSize(70, 13, 4, 4, 19);
  EXPECT_EQ(b.width, 360);
  EXPECT_EQ(b.height, 13 + 36 + 2 * 45 + 8 + 19);
  b = MsgBoxOuterSize(610, 39, 4, 4, 19);
  EXPECT_EQ(b.width, 610 + 54 + 64 + 8);
  EXPECT_EQ(b.height, 39 + 36 + 64 + 8 + 19);
  b = MsgBoxOuterSize(199, 38, 3, 3, 18);
  EXPECT_EQ(b.width, 199 + 54 + 128 + 6);
  EXPECT_EQ(b.height, 38 + 36 + 90 + 6 + 18);
}

TEST(MsgBoxButtons, Sets) {
  const std::string list = kMsgBoxButtons;
  const struct {
    uint32_t flags;
    std::vector<std::string> captions;
    std::vector<int> results;
  } cases[] = {
      {0, {"&OK"}, {1}},
      {1, {"&OK", "&Cancel"}, {1, 2}},
      {2, {"&Abort", "&Retry", "&Ignore"}, {3, 4, 5}},
      {3, {"&Yes", "&No", "&Cancel"}, {6, 7, 2}},
      {0x24, {"&Yes", "&No"}, {6, 7}},
      {5, {"&Retry", "&Cancel"}, {4, 2}},
      {6, {}, {}},
      {15, {}, {}},
  };
  for (const auto& c : cases) {
    const auto set = MsgBoxButtonsOf(c.flags, list);
    ASSERT_EQ(set.size(), c.captions.size()) << c.flags;
    for (size_t i = 0; i < set.size(); ++i) {
      EXPECT_EQ(set[i].caption, c.captions[i]);
      EXPECT_EQ(set[i].result, c.results[i]);
    }
  }
  // A short list leaves the missing captions empty.
  const auto shortList = MsgBoxButtonsOf(1, "|&Ja|");
  ASSERT_EQ(shortList.size(), 2u);
  EXPECT_EQ(shortList[0].caption, "&Ja");
  EXPECT_EQ(shortList[1].caption, "");
}

TEST(MsgBoxButtons, DefaultAndPlacement) {
  EXPECT_EQ(MsgBoxDefaultButton(0x203, 3), 2); // Cancel of Yes/No/Cancel
  EXPECT_EQ(MsgBoxDefaultButton(0x204, 2), 0); // wraps
  EXPECT_EQ(MsgBoxDefaultButton(0x104, 2), 1);
  EXPECT_EQ(MsgBoxDefaultButton(0x106, 0), -1);

  EXPECT_EQ(MsgBoxButtonLeft(0, 3, 400), 180);
  EXPECT_EQ(MsgBoxButtonLeft(1, 3, 400), 250);
  EXPECT_EQ(MsgBoxButtonLeft(2, 3, 400), 320);
  EXPECT_EQ(MsgBoxButtonLeft(0, 1, 400), 320);
}

TEST(MsgBoxKeys, LettersAltAndArrows) {
  const auto yesNo = MsgBoxButtonsOf(4, kMsgBoxButtons);
  EXPECT_EQ(MsgBoxLetterButton(yesNo, 'N'), 1);
  EXPECT_EQ(MsgBoxLetterButton(yesNo, 'y'), 0);
  EXPECT_EQ(MsgBoxLetterButton(yesNo, 'Q'), -1);
  EXPECT_EQ(MsgBoxAltKeyButton(yesNo, 'y'), 0);
  EXPECT_EQ(MsgBoxAltKeyButton(yesNo, 'N'), 1);
  EXPECT_EQ(MsgBoxAltKeyButton(yesNo, 'e'), -1);

  // Same letter twice: plain keys take the last, Alt the first.
  const std::vector<MsgButton> twice = {{"&Save", 1}, {"&Skip", 2}, {"Stop", 3}, {"Go&", 4}};
  EXPECT_EQ(MsgBoxLetterButton(twice, 'S'), 2);
  EXPECT_EQ(MsgBoxAltKeyButton(twice, 's'), 0);
  // Without "&" the first character counts for keys, the second for Alt.
  EXPECT_EQ(MsgBoxAltKeyButton(twice, 't'), 2);
  EXPECT_EQ(MsgBoxLetterButton(twice, 'G'), -1);

  EXPECT_EQ(MsgBoxNextButton(-1, 3, true), 0);
  EXPECT_EQ(MsgBoxNextButton(-1, 3, false), 1); // from -2, wrapped
  EXPECT_EQ(MsgBoxNextButton(2, 3, true), 0);
  EXPECT_EQ(MsgBoxNextButton(0, 3, false), 2);
  EXPECT_EQ(MsgBoxNextButton(0, 1, true), 0);
  EXPECT_EQ(MsgBoxNextButton(-1, 0, true), -1);
}

TEST(MsgBoxShowFlags, CharsetAndOwner) {
  EXPECT_EQ(MsgBoxShowFlags(TBoxOwner::Heading, 0, 36), 36u | 0x52000u);
  EXPECT_EQ(MsgBoxShowFlags(TBoxOwner::Active, 177, 16), 16u | 0x180000u | 0x52000u);
  EXPECT_EQ(MsgBoxShowFlags(TBoxOwner::NoClose, 178, 0), 0x180000u | 0x10000000u | 0x52000u);
  // Already right-to-left: the bits do not carry into others.
  EXPECT_EQ(MsgBoxShowFlags(TBoxOwner::Active, 177, 0x180000), 0x180000u | 0x52000u);
}

} // namespace
