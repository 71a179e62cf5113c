// The message box's mark-up parser and measuring, and its button rules.
// Input: the text, then a caption list (cut at "\0\0"); the first four bytes
// of the caption part also serve as the flags word.
#include "fuzz/fuzz_common.h"
#include "ui/VMsgBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::Parts(data, size, 2);
  const std::string& text = parts[0];
  const uint32_t flags = fuzz::Word(parts[1]);

  const std::string converted = ConvertMarkup(text);
  const MarkupText m = ParseMarkup(converted);
  // Ranges may overlap: every opener pairs with the first closer after it.
  for (const BoldRange& b : m.bold)
    FUZZ_CHECK(b.start <= b.end && b.end <= m.text.size());
  const BoxExtent e = MeasureText(m.text, 13, [&](size_t offset, const std::string& line) {
    // An empty text is measured as one blank.
    FUZZ_CHECK(m.text.empty() || offset + line.size() <= m.text.size());
    return MarkupLineExtent(line, offset, m.bold, 32, [](const std::string& piece, bool bold) {
      return static_cast<int>(piece.size()) * (bold ? 8 : 7);
    });
  });
  FUZZ_CHECK(e.width >= 0 && e.width <= 600 && e.height >= 13);
  (void)MsgBoxOuterSize(e.width, e.height, 4, 4, 20);
  (void)MsgBoxHeadingText(parts[1], text);
  (void)MsgBoxShowFlags(static_cast<TBoxOwner>(flags & 3), static_cast<int>(flags >> 24), flags);

  const std::vector<MsgButton> buttons = MsgBoxButtonsOf(flags, parts[1]);
  const int count = static_cast<int>(buttons.size());
  const int def = MsgBoxDefaultButton(flags, count);
  FUZZ_CHECK(count == 0 ? def == -1 : def >= 0 && def < count);
  for (int i = 0; i < count; ++i)
    (void)MsgBoxButtonLeft(i, count, 400);
  for (const char c : text.substr(0, 8)) {
    const int alt = MsgBoxAltKeyButton(buttons, c);
    const int letter = MsgBoxLetterButton(buttons, c);
    FUZZ_CHECK(alt >= -1 && alt < count && letter >= -1 && letter < count);
  }
  const int next = MsgBoxNextButton(def, count, (flags & 1) != 0);
  FUZZ_CHECK(count == 0 || (next >= 0 && next < count));
  return 0;
}
