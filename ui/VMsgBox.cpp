/*
 * Portable rules behind the message box, with no window calls. ParseMarkup turns mark-up into
 * plain text plus bold ranges. MeasureText and MarkupLineExtent size that text through
 * caller-supplied measuring callbacks, and MsgBoxOuterSize adds the margins around it. The button
 * helpers map the flags word and key presses to button indexes. Bold offsets count characters of
 * the plain text, so parsing must come before measuring.
 */
#include "ui/VMsgBox.h"

#include "support/Utils.h"
#include "support/PipeList.h"

#include <algorithm>

namespace {

// Keeps recorded ranges on the same characters when n characters at pos go.
void EraseAt(std::string& text, std::string& shadow, std::vector<BoldRange>& ranges, size_t pos,
             size_t n) {
  text.erase(pos, n);
  shadow.erase(pos, n);
  // Positions after the erased span move back by n; positions inside it fall to pos. With pos 2
  // and n 3, a start of 7 becomes 4 and a start of 3 becomes 2.
  auto shift = [pos, n](size_t& at) {
    if (at > pos) at = at >= pos + n ? at - n : pos;
  };
  for (auto& r : ranges) {
    shift(r.start);
    shift(r.end);
  }
}

// Goes through AnsiUpperCase, the same upper-casing ParseMarkup uses for its shadow.
char UpperChar(char c) {
  return AnsiUpperCase(std::string(1, c))[0];
}

} // namespace

std::string ConvertMarkup(const std::string& text) {
  std::string out = ReplaceText(text, "\\\\n", "\r\n");
  out = ReplaceText(out, "\\\\t", "\t");
  out = ReplaceTextCI(out, "<P>", "\r\n");
  return ReplaceTextCI(out, "<T>", "\t");
}

MarkupText ParseMarkup(const std::string& text) {
  MarkupText m;
  m.text = ConvertMarkup(text);
  // The heading MsgBoxShow writes starts "<<b>" so that a text that itself
  // starts with "<" cannot run into the tag.
  if (StartsWith("<<b>", m.text, true)) m.text.erase(0, 1);

  // Tags are searched for in this upper-cased copy so they match in any case. Each erase is
  // applied to both strings, so a position found here also holds in m.text.
  std::string shadow = AnsiUpperCase(m.text);
  std::vector<BoldRange> ranges;
  for (;;) {
    const size_t open = shadow.find("<B>");
    if (open == std::string::npos) break;
    EraseAt(m.text, shadow, ranges, open, 3);
    // The opener is already gone, so a closer found before it belongs to nothing. For "</b>x<b>y"
    // the opener is at 5 and the closer at 0. The opener is dropped, and the loop below removes
    // the closer.
    const size_t close = shadow.find("</B>");
    // A closer right at the opener's place came after it in the text ("<b></b>").
    if (close == std::string::npos || close < open) continue;
    EraseAt(m.text, shadow, ranges, close, 4);
    // Later erasures shift this range through EraseAt.
    ranges.push_back({open, close});
  }
  for (size_t p; (p = shadow.find("</B>")) != std::string::npos;)
    EraseAt(m.text, shadow, ranges, p, 4);

  // "<b></b>" leaves a range with start equal to end, which is dropped here.
  for (const auto& r : ranges)
    if (r.end > r.start) m.bold.push_back(r);
  return m;
}

BoxExtent MeasureText(const std::string& plain, int lineHeight, const LineExtentFn& extent) {
  const std::string text = plain.empty() ? std::string(" ") : plain;
  BoxExtent e;
  size_t from = 0;
  for (;;) {
    const size_t eol = text.find("\r\n", from);
    const std::string line = text.substr(from, eol == std::string::npos ? eol : eol - from);
    const int w = std::max(0, extent(from, line));
    e.width = std::max(e.width, w + 10);
    // Each full 600 pixels adds one wrapped line. An extent of 1250 gives 1250 / 600 + 1 = 3 line
    // heights.
    e.height += (w / 600 + 1) * lineHeight;
    if (eol == std::string::npos) break;
    from = eol + 2;
    if (from == text.size()) break; // a trailing line end opens no line
  }
  e.width = std::min(e.width, 600);
  return e;
}

int MarkupLineExtent(const std::string& line, size_t offset, const std::vector<BoldRange>& bold,
                     int tabStop, const PieceExtentFn& piece) {
  auto isBold = [&](size_t at) {
    return std::any_of(bold.begin(), bold.end(),
                       [at](const BoldRange& r) { return at >= r.start && at < r.end; });
  };
  int x = 0;
  std::string run;
  bool runBold = false;
  // Consecutive characters with the same weight are measured by a single piece call.
  auto flush = [&] {
    if (!run.empty()) x += piece(run, runBold);
    run.clear();
  };
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\t') {
      flush();
      // Always moves to the next stop. With tabStop 48, both x 130 and x 96 go to 144. A tabStop
      // of zero or less makes a tab add nothing.
      if (tabStop > 0) x = (x / tabStop + 1) * tabStop;
      continue;
    }
    // Converts the index in the line to a plain-text position, the unit the ranges use.
    const bool b = isBold(offset + i);
    if (b != runBold) flush();
    runBold = b;
    run += line[i];
  }
  flush();
  return x;
}

BoxExtent MsgBoxOuterSize(int textWidth, int textHeight, int frameX, int frameY,
                          int captionHeight) {
  // Narrow or short text gets wider margins. A text 150 wide with frameX 4 gives 150 + 54 + 128 +
  // 8 = 340, which is raised to 360.
  const int marginX = textWidth < 200 ? 64 : 32;
  const int marginY = textHeight < 39 ? 45 : 32;
  BoxExtent b;
  b.width = std::max(360, textWidth + 54 + 2 * marginX + 2 * frameX);
  b.height = textHeight + 36 + 2 * marginY + 2 * frameY + captionHeight;
  return b;
}

std::vector<MsgButton> MsgBoxButtonsOf(uint32_t flags, const std::string& captions) {
  // Caption item and result of each button; a result of 0 ends a set.
  struct Def {
    int item;
    int result;
  };
  // Aggregate initialisation pads shorter rows with zero results, and the loop below skips those.
  static constexpr Def sets[][3] = {
      {{0, kMsgOk}},
      {{0, kMsgOk}, {1, kMsgCancel}},
      {{4, kMsgAbort}, {5, kMsgRetry}, {6, kMsgIgnore}},
      {{2, kMsgYes}, {3, kMsgNo}, {1, kMsgCancel}},
      {{2, kMsgYes}, {3, kMsgNo}},
      {{5, kMsgRetry}, {1, kMsgCancel}},
  };
  std::vector<MsgButton> out;
  const uint32_t set = flags & 0xF;
  // Sets 6 to 15 give no buttons.
  if (set >= std::size(sets)) return out;
  for (const Def& d : sets[set])
    if (d.result != 0) out.push_back({PipeList::Item(captions, d.item), d.result});
  return out;
}

int MsgBoxDefaultButton(uint32_t flags, int count) {
  if (count <= 0) return -1;
  // With flags 0x200 and two buttons, 2 % 2 selects button 0.
  return static_cast<int>((flags >> 8) & 0xF) % count;
}

int MsgBoxButtonLeft(int index, int count, int clientWidth) {
  // With 3 buttons and clientWidth 400, the left edges are 180, 250 and 320.
  return clientWidth - 80 - 70 * (count - 1 - index);
}

int MsgBoxAltKeyButton(const std::vector<MsgButton>& buttons, char ch) {
  const char up = UpperChar(ch);
  for (size_t i = 0; i < buttons.size(); ++i) {
    const std::string& c = buttons[i].caption;
    // Only position 1 is compared, which is the letter after the leading "&" in the standard
    // captions.
    if (c.size() >= 2 && UpperChar(c[1]) == up) return static_cast<int>(i);
  }
  return -1;
}

int MsgBoxLetterButton(const std::vector<MsgButton>& buttons, char letter) {
  const char up = UpperChar(letter);
  int found = -1;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const std::string& c = buttons[i].caption;
    const size_t amp = c.find('&');
    const size_t at = amp == std::string::npos ? 0 : amp + 1;
    // A later match overwrites an earlier one, so the last matching button wins.
    if (at < c.size() && UpperChar(c[at]) == up) found = static_cast<int>(i);
  }
  return found;
}

int MsgBoxNextButton(int current, int count, bool forward) {
  if (count <= 0) return -1;
  const int next = current + (forward ? 1 : -1);
  // The second modulo brings negative values back into range. From 0 going backwards with count 3,
  // -1 becomes 2; from -1 going forwards, the result is 0.
  return ((next % count) + count) % count;
}

uint32_t MsgBoxShowFlags(TBoxOwner owner, int charset, uint32_t flags) {
  if (charset == 177 || charset == 178) flags |= kMsgRightAlign | kMsgRtlReading;
  if (owner == TBoxOwner::NoClose) flags |= kMsgNoClose;
  return flags | kMsgShowExtra;
}

std::string MsgBoxHeadingText(const std::string& caption, const std::string& text) {
  const std::string heading = std::string(kMsgBoxCaptions).find(caption) != std::string::npos
                                  ? AnsiUpperCase(caption)
                                  : caption;
  // ParseMarkup strips the leading "<" and makes the heading bold. The two "<P>" then separate the
  // heading from the text.
  return Cat({"<<b>", heading, "</b><P><P>", text, "<P>"});
}
