/*
 * Maps each byte to one UTF-16 unit and back through the code page 1252 table, so the output
 * always has as many elements as the input.
 */
#include "support/AnsiText.h"

#include "support/Cp1252.h"

std::u16string AnsiToUnits(const std::string& text) {
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    out[i] = Cp1252ToUnit(static_cast<unsigned char>(text[i]));
  return out;
}

std::string UnitsToAnsi(const std::u16string& units) {
  std::string out(units.size(), '\0');
  for (size_t i = 0; i < units.size(); ++i)
    out[i] = Cp1252FromUnit(units[i]);
  return out;
}
