// The rules were taken from Wine's profile reader (GetPrivateProfileStringA
// with ReadIniString's 32769-byte buffer) and are checked against it by
// tests/win/test_ini_equivalence_win.cpp. Windows' own reader may differ in
// what the agent's INFO files never hold: letters beyond ASCII in names,
// names starting with ";", UTF-8 or UTF-16 texts on a system whose ANSI code
// page is not 1252.
#include "support/IniText.h"

#include "support/AnsiText.h"

#include <algorithm>
#include <cstdint>

namespace {

// ReadIniString's buffer less its terminating zero.
constexpr size_t kValueCap = 32768;
// A section or key name this long (as passed, blanks included) never
// matches: the reader cannot convert it and gives the default.
constexpr size_t kNameLimit = 32767;

// The profile reader's blanks; no other unit (not even U+00A0) is one.
bool IsBlank(char16_t c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A;
}

bool IsContinuation(unsigned char c) {
  return c >= 0x80 && c <= 0xBF;
}

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// UTF-8 as the system decodes it: a bad lead byte or a lead byte without a
// continuation byte is one U+FFFD; a lead byte whose second byte is out of
// its range (overlong, surrogate, beyond U+10FFFF) is one U+FFFD for both;
// a sequence cut short by a later byte is one U+FFFD for what it had; one
// that would run past the end of the text is one U+FFFD for the rest.
std::u16string DecodeUtf8(const unsigned char* p, size_t n) {
  std::u16string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out += c;
      ++i;
      continue;
    }
    size_t more = 0;
    if (c >= 0xC2 && c <= 0xDF)
      more = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      more = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      more = 3;
    if (more == 0) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    if (n - i - 1 < more) {
      out += u'\xFFFD';
      break;
    }
    size_t j = i + 1;
    if (!IsContinuation(p[j])) {
      out += u'\xFFFD';
      i = j;
      continue;
    }
    const unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    const unsigned char second = p[j++];
    bool ok = second >= lo && second <= hi;
    while (ok && j < i + 1 + more) {
      if (!IsContinuation(p[j]))
        ok = false;
      else
        ++j;
    }
    if (!ok) {
      out += u'\xFFFD';
      i = j;
      continue;
    }
    uint32_t cp = c & (more == 1 ? 0x1F : more == 2 ? 0x0F : 0x07);
    for (size_t k = i + 1; k < j; ++k)
      cp = (cp << 6) | (p[k] & 0x3F);
    AppendCodePoint(out, cp);
    i = j;
  }
  return out;
}

// A last odd byte is a unit of its own.
std::u16string DecodeUtf16(const unsigned char* p, size_t n, bool bigEndian) {
  std::u16string out;
  out.reserve(n / 2 + 1);
  size_t i = 0;
  for (; i + 1 < n; i += 2)
    out += static_cast<char16_t>(bigEndian ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8));
  if (i < n) out += static_cast<char16_t>(p[i]);
  return out;
}

// The reader takes a byte order mark for the encoding, and any other text
// for the ANSI code page; it never guesses UTF-16 without the mark.
std::u16string Decode(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return DecodeUtf8(p + 3, n - 3);
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return DecodeUtf16(p + 2, n - 2, false);
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return DecodeUtf16(p + 2, n - 2, true);
  return AnsiToUnits(bytes);
}

std::u16string FromAnsi(const std::string& text) {
  return AnsiToUnits(text);
}

// Blanks dropped at both ends, then cut at the first NUL: the reader trims
// the whole line part but keeps names and values as C strings.
std::u16string NameOrValue(const std::u16string& text, size_t b, size_t e) {
  while (b < e && IsBlank(text[b]))
    ++b;
  while (e > b && IsBlank(text[e - 1]))
    --e;
  e = std::find(text.begin() + b, text.begin() + e, u'\0') - text.begin();
  return text.substr(b, e - b);
}

bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// What the reader copies into a buffer of kValueCap + 1 units: a value in
// matching quotes loses them, except that one filling the buffer exactly
// also loses its last unit (Wine cuts it first, then drops the end as if it
// were the quote).
std::u16string Copied(const std::u16string& v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) {
    const size_t inner = v.size() - 1; // the closing quote included
    std::u16string out = v.substr(1, std::min(inner, kValueCap));
    if (inner <= kValueCap + 1) out.pop_back();
    return out;
  }
  return v.substr(0, kValueCap);
}

std::string ToAnsi(const std::u16string& units) {
  return UnitsToAnsi(units);
}

// A query name as the reader takes it: a C string, converted, trimmed.
bool QueryName(const std::string& name, std::u16string& out) {
  const std::string c(name.c_str());
  if (c.size() >= kNameLimit) return false;
  const std::u16string units = FromAnsi(c);
  out = NameOrValue(units, 0, units.size());
  return true;
}

} // namespace

TIniText::TIniText(const std::string& bytes) {
  const std::u16string text = Decode(bytes);
  const size_t n = text.size();
  size_t pos = 0;
  while (pos < n) {
    size_t end = pos;
    while (end < n && text[end] != '\r' && text[end] != '\n')
      ++end;
    size_t b = pos, e = end;
    pos = end + 1;
    while (b < e && IsBlank(text[b]))
      ++b;
    while (e > b && IsBlank(text[e - 1]))
      --e;
    // No comment lines: ";x=1" is the key ";x", one nobody asks for.
    if (b == e) continue;
    if (text[b] == '[') {
      // The last "]" closes the name; text after it is ignored. A line
      // without one is read as a key.
      size_t close = e;
      while (close > b + 1 && text[close - 1] != ']')
        --close;
      if (close > b + 1) {
        sections_.push_back(TSection{NameOrValue(text, b + 1, close - 1), {}});
        continue;
      }
    }
    TEntry entry;
    const size_t eq = std::find(text.begin() + b, text.begin() + e, u'=') - text.begin();
    if (eq < e) {
      entry.key = NameOrValue(text, b, eq);
      entry.value = ToAnsi(Copied(NameOrValue(text, eq + 1, e)));
      entry.hasValue = true;
    } else {
      entry.key = NameOrValue(text, b, e);
    }
    sections_.back().entries.push_back(std::move(entry));
  }
}

std::string TIniText::Read(const std::string& section, const std::string& key,
                           const std::string& def) const {
  // ReadIniString's own rule: no lookup at all.
  if (section.empty() || key.empty()) return def;
  std::u16string s, k;
  if (QueryName(section, s) && QueryName(key, k)) {
    // Only the first section of a name is searched.
    const auto sec = std::find_if(sections_.begin(), sections_.end(),
                                  [&](const TSection& x) { return SameName(x.name, s); });
    if (sec != sections_.end()) {
      for (const TEntry& e : sec->entries) {
        if (!SameName(e.key, k)) continue;
        if (e.hasValue) return e.value.empty() ? def : e.value;
        break;
      }
    }
  }
  // The reader's default loses its trailing blanks (not its first
  // character) and is copied like a value.
  std::string d(def.c_str());
  size_t len = d.size();
  while (len > 1 && d[len - 1] == ' ')
    --len;
  d.resize(len);
  const std::string copied = ToAnsi(Copied(FromAnsi(d)));
  return copied.empty() ? def : copied;
}
