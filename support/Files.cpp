/*
 * Pure string helpers for ANSI paths: they split a path into file name and folder, drop or add a
 * trailing backslash, collapse doubled backslashes, recognise roots, pick the folder for a
 * free-space query, name the self-delete batch and size write chunks. Backslash tests go through a
 * lead-byte callback that scans from the start of the text, so a second byte of a double-byte
 * character that equals a backslash is never taken for a delimiter. The overloads without a
 * callback use IsAnsiLeadByte.
 */
#include "support/Files.h"

#include "support/Utils.h"

#include <cstring>

namespace {

// Position of the last real delimiter (not a trail byte), npos for none.
size_t LastDelimiter(const std::string& text, const char* delimiters, LeadByteFn isLead) {
  // Scans forward because a trail byte cannot be recognised from the end. With delimiters "\/:"
  // and text "a\b\c", found ends at 3.
  size_t found = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A lead byte in the last position has no trail byte after it, so it is tested as an ordinary
    // byte.
    if (isLead && isLead(c) && i + 1 < text.size()) {
      ++i;
      continue;
    }
    // strchr also finds the terminating zero of delimiters, so the c != 0 test keeps a zero byte
    // in the text from counting as a delimiter.
    if (std::strchr(delimiters, static_cast<char>(c)) && c != 0) found = i;
  }
  return found;
}

} // namespace

// Walks the text in pairs from the start. A lead byte at i claims i+1, so index counts as a trail
// byte only when the lead byte just before it was not itself a trail byte. Without a callback, or
// past the end, no byte is a trail byte.
bool IsTrailByteAt(const std::string& text, size_t index, LeadByteFn isLead) {
  if (!isLead || index >= text.size()) return false;
  for (size_t i = 0; i < index; ++i) {
    if (isLead(static_cast<unsigned char>(text[i]))) {
      if (i + 1 == index) return true;
      ++i;
    }
  }
  return false;
}

std::string ExtractFileName(const std::string& path) {
  const size_t p = LastDelimiter(path, "\\/:", IsAnsiLeadByte);
  // With no delimiter the whole path is the name. The colon also counts, so "C:x.txt" gives
  // "x.txt".
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFileDir(const std::string& path) {
  const size_t p = LastDelimiter(path, "\\/:", IsAnsiLeadByte);
  if (p == std::string::npos) return "";
  // Keep the backslash of a drive root ("C:\").
  if (p == 2 && path[1] == ':') return path.substr(0, 3);
  // A drive-relative path keeps its colon: "C:x.txt" gives "C:".
  if (path[p] == ':') return path.substr(0, p + 1);
  // "C:\Temp\a.txt" gives "C:\Temp".
  return path.substr(0, p);
}

std::string SetTrailingBackslash(const std::string& path, bool add) {
  return SetTrailingBackslash(path, add, IsAnsiLeadByte);
}

std::string SetTrailingBackslash(const std::string& path, bool add, LeadByteFn isLead) {
  std::string r = path;
  // Texts of up to two characters, such as "\" or "\\", keep their backslash, while "C:\" becomes
  // "C:". Only one backslash is removed, so "a\\" becomes "a\".
  if (r.size() > 2 && r.back() == '\\' && !IsTrailByteAt(r, r.size() - 1, isLead)) r.pop_back();
  if (add) r += '\\';
  return r;
}

std::string CollapseBackslashes(const std::string& path) {
  return CollapseBackslashes(path, IsAnsiLeadByte);
}

std::string CollapseBackslashes(const std::string& path, LeadByteFn isLead) {
  // A text this short holds no pair that the loop would collapse.
  if (path.size() <= 2) return path;
  const char first = path[0];
  // Any character that both starts and ends the text makes it count as quoted, not only a double
  // quote.
  const bool quoted = first == path.back();
  // Which bytes are real backslashes, worked out once from the start.
  std::vector<bool> slash(path.size(), false);
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    // Both bytes of a double-byte pair keep slash false, so a trail byte equal to a backslash
    // never counts.
    if (isLead && isLead(c) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    slash[i] = c == '\\';
  }
  // The first character stays aside: a pair starting right after it is not
  // collapsed by the loop, so an unquoted UNC prefix survives.
  std::string rest;
  rest.reserve(path.size());
  for (size_t i = 1; i < path.size(); ++i) {
    // The first backslash of each run is kept and the later ones are dropped: "a\\\b" gives "a\b".
    // At index 1 the predecessor is the first character, which is never paired, so "\\srv" keeps
    // both backslashes.
    const bool pair = i >= 2 && slash[i] && slash[i - 1];
    // The pair right after a quote character survives. At i = 2 this always holds in a quoted
    // text, because path[0] is the quote.
    const bool afterQuote = quoted && i >= 2 && path[i - 2] == first;
    if (pair && !afterQuote) continue;
    rest += path[i];
  }
  // Three leading backslashes come out as the two of a UNC path; a quoted
  // UNC path keeps its pair.
  const bool quotedUnc = quoted && first == '"';
  // rest[0] and rest[1] are both backslashes only when the loop kept the pair at positions 1 and
  // 2, which happens in a quoted text.
  if (!quotedUnc && rest.size() >= 2 && slash[1] && slash[2] && rest[0] == '\\' && rest[1] == '\\')
    rest.erase(0, 1);
  return first + rest;
}

std::string FileNameWithoutExt(const std::string& path, bool allExt) {
  std::string name = ExtractFileName(path);
  // Without allExt the loop runs once: "a.tar.gz" gives "a.tar", and with allExt it gives "a". A
  // name starting with its only dot, such as ".profile", becomes empty.
  do {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) break;
    name.erase(dot);
  } while (allExt);
  return name;
}

bool IsRootOrEmptyPath(const std::string& path) {
  // The text is trimmed and loses one trailing backslash first, so "C:\" is judged as "C:".
  const std::string f = SetTrailingBackslash(Trim(path), false);
  if (f.empty() || f == "\\" || (f.size() == 2 && f[1] == ':') ||
      (f.size() == 3 && f[1] == ':' && f[2] == '\\'))
    return true;
  // Any other path is a root only if it is a UNC path of at most server and share. "\\srv\share"
  // has no backslash after the share's one and is true, while "\\srv\share\dir" is false.
  if (f.size() < 2 || f[0] != '\\' || f[1] != '\\') return false;
  const size_t share = f.find('\\', 2);
  return share == std::string::npos || f.find('\\', share + 1) == std::string::npos;
}

std::string DiskRootOf(const std::string& path, bool classicQuery) {
  std::string p = path;
  for (char& c : p)
    if (c == '/') c = '\\';
  // The drive root is built from the first character alone, upper-cased: "c:/x" gives "C:\".
  if (classicQuery || p.size() < 3) {
    if (p.empty()) return "";
    char drive = p[0];
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    return std::string(1, drive) + ":\\";
  }
  // Searching from index 3 skips "C:\": "C:\Temp\Sub" is cut at 7 to "C:\Temp", and "C:\Temp" is
  // returned whole. "\\srv\share\d" is cut at 5 to "\\srv".
  const size_t cut = p.find('\\', 3);
  return cut == std::string::npos ? p : p.substr(0, cut);
}

std::string SelfDeleteBatchName(uint32_t pid) {
  return Cat({"_DEL_ME_", std::to_string(pid), ".BAT"});
}

int64_t WriteChunkSize(int64_t total) {
  // Worked values: a total of 5000 gives 1024, 700 gives 700, 2,000,000 gives 200,000, 50,000,000
  // is capped at 1048576, and 0 gives 0.
  int64_t chunk = total / 10;
  if (chunk <= 1024) chunk = total < 1024 ? total : 1024;
  if (chunk > 1048576) chunk = 1048576;
  return chunk;
}
