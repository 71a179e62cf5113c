// Code page 1252, the ANSI code page of the Windows the tests run on, as the
// system converts between it and UTF-16. Portable.
#pragma once

char16_t Cp1252ToUnit(unsigned char byte);
// A unit the code page lacks becomes its best-fit byte ('A' for U+0100),
// else '?'.
char Cp1252FromUnit(char16_t unit);
