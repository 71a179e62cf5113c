// Text in the system's ANSI code page to UTF-16 and back, as the system
// converts it (a unit the code page lacks becomes its best-fit byte, else
// "?"). The Windows build asks the system; the portable build knows code
// page 1252, the one the tests run on.
#pragma once
#include <string>

std::u16string AnsiToUnits(const std::string& text);
std::string UnitsToAnsi(const std::u16string& units);
