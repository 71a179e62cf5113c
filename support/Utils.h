// Text operations shared by the pipe lists and every other module. Texts are
// byte strings in the ANSI code page; positions count from 1, 0 = not found.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The parts joined into one text, allocated once: Cat({a, " - ", b}) in
// place of a chain of "+" that makes a temporary text at every step.
std::string Cat(std::initializer_list<std::string_view> parts);

// Upper-cases with the system's ANSI rules (ASCII only in the native build).
// The result always has the length of the input.
std::string AnsiUpperCase(const std::string& text);
// The system's message text for the thread's last error code.
std::string LastErrorText();
// Windows build only: the message text of an error code, from the given
// library's message table first (nullptr: the system's only), without the
// final period and line end; empty when there is none.
std::string SystemErrorText(uint32_t code, void* module = nullptr);

// Blanks, tabs and line ends are trimmed.
std::string Trim(const std::string& text);
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);

// Decimal 64-bit integer with optional sign, blanks around it allowed;
// anything else, or an overflow, gives def.
int64_t StrToInt64Def(const std::string& text, int64_t def);

std::string ReplaceText(const std::string& text, const std::string& oldText,
                        const std::string& newText);
std::string ReplaceTextCI(const std::string& text, const std::string& oldText,
                          const std::string& newText);
int FindText(const std::string& sub, const std::string& text, int start, bool ignoreCase);
int PosCI(const std::string& sub, const std::string& text);
int LastPos(const std::string& sub, const std::string& text);
// 1 when text ends with sub ignoring case; callers test for 1.
int EndsWithCI(const std::string& sub, const std::string& text);
bool StartsWith(const std::string& prefix, const std::string& text, bool ignoreCase);
bool EndsWith(const std::string& suffix, const std::string& text, bool ignoreCase);
bool SameTextTrimmed(const std::string& a, const std::string& b);
std::string TextBefore(const std::string& text, const std::string& separator,
                       const std::string& def);
std::string TextAfter(const std::string& text, const std::string& separator,
                      const std::string& def);

std::string StripChar(const std::string& text, char c, bool bothEnds);
std::string WrapChar(const std::string& text, char c);
std::string ReplaceChar(const std::string& text, char from, char to);
std::string TrimQuotes(const std::string& text);
std::string QuoteText(const std::string& text);
std::string PadLeft(const std::string& text, int width, char fill);
std::string ZeroPad(const std::string& text, int width);
std::string ZeroPad(int64_t value, int width);

std::string InsertThousands(const std::string& number);
std::string FormatSizeKB(int64_t bytes);
std::string FormatSizeMB(int64_t bytes);
double ParseFloatDot(const std::string& text, double def);
std::string FormatFloatFixed(double value);
// value with the given number of decimals (0 ... 6), rounded half away from
// zero; "0.00" style, no thousands separators. Values beyond 1e15 and
// non-finite ones give "".
std::string FixedText(double value, int decimals);
std::string BoolToText(bool value);
char BoolToDigit(bool value);
int64_t HexToInt(std::string_view text, int64_t def);
// Eight hex digits of a path, the same for any case of its ASCII letters
// (FNV-1a): a name part that never holds a backslash.
std::string PathHashHex(const std::string& path);
// Reads (scramble = false) or writes the "Scrambled=01" form of a text.
std::string ScrambleText(const std::string& text, bool scramble);

int64_t Min(int64_t a, int64_t b);
int64_t Max(int64_t a, int64_t b);
int64_t Clamp(int64_t maximum, int64_t minimum, int64_t value);
double Clamp(double maximum, double minimum, double value);
std::string Choose(bool condition, const std::string& ifTrue, const std::string& ifFalse);
int64_t Choose(bool condition, int64_t ifTrue, int64_t ifFalse);
// A random integer in [low, high] as decimal text.
std::string RandomIntText(int64_t low, int64_t high);
