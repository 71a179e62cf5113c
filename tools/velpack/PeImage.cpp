/*
 * Reads just enough of a PE file to find whether it is PE32 or PE32+, where its manifest resource
 * lies, and where its certificate table lies. Every read goes through Reader, which checks bounds
 * against the file size and returns nothing past the end, so a damaged file gives empty facts
 * rather than garbage. The manifest helpers find the requestedExecutionLevel attribute and read
 * it, or rewrite it in place, keeping the manifest's byte length unchanged.
 */
#include "tools/velpack/PeImage.h"

#include <optional>

namespace {

constexpr uint32_t kRtManifest = 24;
// The high bit of a directory entry's target marks a subdirectory; the rest is its offset.
constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr uint32_t kMaxManifest = 1 << 20; // far above any real one

class Reader {
public:
  explicit Reader(IReadFile& f) : f_(f), size_(f.Size()) {}

  // Written as off <= size - n so that off + n cannot overflow. With size 100, offset 97 does not
  // fit 4 bytes because 97 > 96.
  bool Fits(int64_t off, int64_t n) const { return off >= 0 && n >= 0 && off <= size_ - n; }
  std::optional<uint32_t> U32(int64_t off) {
    if (!Fits(off, 4)) return std::nullopt;
    return ReadU32(f_, off);
  }
  std::optional<uint16_t> U16(int64_t off) {
    unsigned char b[2];
    if (!Fits(off, 2) || f_.ReadAt(off, b, 2) != 2) return std::nullopt;
    // The two bytes are read as little-endian.
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  int64_t Size() const { return size_; }

private:
  IReadFile& f_;
  int64_t size_;
};

struct Section {
  uint32_t va = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

// The file offset of n bytes at an address; none unless all of them lie in
// one section's bytes in the file.
std::optional<int64_t> AddressToOffset(Reader& r, int64_t sectionTable, uint16_t sections,
                                       uint32_t rva, uint32_t n) {
  for (uint16_t i = 0; i < sections; ++i) {
    // Each section header is 40 bytes long; the address, raw size and raw offset sit at +12, +16
    // and +20.
    const int64_t s = sectionTable + 40 * int64_t(i);
    const auto va = r.U32(s + 12), rawSize = r.U32(s + 16), rawOffset = r.U32(s + 20);
    if (!va || !rawSize || !rawOffset) return std::nullopt;
    // Containment is measured against the raw size, so addresses in a section's zero-filled tail
    // are not found.
    if (rva < *va || int64_t(rva) - *va >= *rawSize) continue;
    const int64_t inSection = int64_t(rva) - *va;
    // A range that runs past the end of its section gives nothing, rather than spilling into the
    // next one.
    if (inSection + n > *rawSize) return std::nullopt;
    const int64_t off = int64_t(*rawOffset) + inSection;
    if (!r.Fits(off, n)) return std::nullopt;
    return off;
  }
  return std::nullopt;
}

// The entry of a resource directory with this id, or (id 0) the first
// entry; its target as stored (kSubdirectory set for a directory).
std::optional<uint32_t> FindEntry(Reader& r, int64_t base, uint32_t dirSize, uint32_t dir,
                                  uint32_t id) {
  // Offsets are relative to the resource base and bounded by the directory size. The 16-byte
  // header holds the named and id entry counts at +12 and +14, and the 8-byte entries follow it.
  if (int64_t(dir) + 16 > dirSize) return std::nullopt;
  const auto named = r.U16(base + dir + 12), ids = r.U16(base + dir + 14);
  if (!named || !ids) return std::nullopt;
  const int count = *named + *ids;
  for (int i = 0; i < count; ++i) {
    const int64_t e = int64_t(dir) + 16 + 8 * int64_t(i);
    if (e + 8 > dirSize) return std::nullopt;
    const auto name = r.U32(base + e), target = r.U32(base + e + 4);
    if (!name || !target) return std::nullopt;
    if (id == 0 || *name == id) return target;
  }
  return std::nullopt;
}

// Where the manifest's bytes lie, walking type 24 -> id 1 (or the first) ->
// the first language.
bool FindManifest(Reader& r, int64_t sectionTable, uint16_t sections, uint32_t rsrcRva,
                  uint32_t rsrcSize, PeFacts& facts) {
  const auto base = AddressToOffset(r, sectionTable, sections, rsrcRva, rsrcSize);
  if (!base) return false;
  const auto type = FindEntry(r, *base, rsrcSize, 0, kRtManifest);
  if (!type || !(*type & kSubdirectory)) return false;
  // Clearing the flag leaves the subdirectory's offset within the resources.
  const uint32_t names = *type & ~kSubdirectory;
  auto name = FindEntry(r, *base, rsrcSize, names, 1);
  // If there is no entry with id 1, the first entry is used instead.
  if (!name) name = FindEntry(r, *base, rsrcSize, names, 0);
  if (!name || !(*name & kSubdirectory)) return false;
  const auto lang = FindEntry(r, *base, rsrcSize, *name & ~kSubdirectory, 0);
  // The language entry must point to a 16-byte data entry, not to another directory.
  if (!lang || (*lang & kSubdirectory) || int64_t(*lang) + 16 > rsrcSize) return false;
  const auto dataRva = r.U32(*base + *lang), dataSize = r.U32(*base + *lang + 4);
  if (!dataRva || !dataSize || *dataSize > kMaxManifest) return false;
  const auto off = AddressToOffset(r, sectionTable, sections, *dataRva, *dataSize);
  if (!off) return false;
  facts.hasManifest = true;
  facts.manifestOffset = *off;
  facts.manifestSize = *dataSize;
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The level attribute's value: [start, end) with the closing quote at end.
struct LevelAttribute {
  size_t start = 0;
  size_t end = 0;
  size_t elementEnd = 0;
};

std::optional<LevelAttribute> FindLevel(const std::string& text) {
  static const std::string kElement = "requestedExecutionLevel";
  for (size_t at = text.find(kElement); at != std::string::npos; at = text.find(kElement, at + 1)) {
    // The element itself, with or without a namespace prefix.
    if (at == 0 || (text[at - 1] != '<' && text[at - 1] != ':')) continue;
    const size_t close = text.find('>', at);
    if (close == std::string::npos) return std::nullopt;
    // The search for "level" stops at the tag's '>'; npos is greater than close and also ends the
    // loop.
    for (size_t p = text.find("level", at + kElement.size()); p < close;
         p = text.find("level", p + 1)) {
      // A blank must come before "level", so a longer attribute name ending in "level" does not
      // match.
      if (!IsBlank(text[p - 1])) continue;
      size_t q = p + 5;
      while (q < close && IsBlank(text[q]))
        ++q;
      if (q >= close || text[q] != '=') continue;
      ++q;
      while (q < close && IsBlank(text[q]))
        ++q;
      // An unquoted value cannot be edited safely, so it gives nothing.
      if (q >= close || (text[q] != '"' && text[q] != '\'')) return std::nullopt;
      const size_t end = text.find(text[q], q + 1);
      if (end == std::string::npos || end >= close) return std::nullopt;
      return LevelAttribute{q + 1, end, close};
    }
    // Only the first requestedExecutionLevel element is examined.
    return std::nullopt;
  }
  return std::nullopt;
}

// UTF-16 little-endian (with or without its mark) as bytes; markup is ASCII.
std::string Narrow(const std::string& m) {
  const bool mark = m.size() >= 2 && m[0] == '\xFF' && m[1] == '\xFE';
  // Text that has neither the UTF-16 mark nor '<' followed by a zero byte is returned as it is.
  if (!mark && !(m.size() >= 2 && m[0] == '<' && m[1] == '\0')) return m;
  std::string out;
  for (size_t i = mark ? 2 : 0; i < m.size(); i += 2)
    out += m[i];
  return out;
}

} // namespace

PeFacts ReadPeFacts(IReadFile& f) {
  PeFacts facts;
  Reader r(f);
  const auto mz = r.U16(0);
  const auto lfanew = r.U32(0x3C);
  // The file must start with "MZ" and give the PE header's offset at 0x3C.
  if (!mz || *mz != 0x5A4D || !lfanew) return facts;
  const int64_t pe = *lfanew;
  const auto sig = r.U32(pe);
  const auto sections = r.U16(pe + 6), optSize = r.U16(pe + 20), magic = r.U16(pe + 24);
  if (!sig || *sig != 0x00004550 || !sections || !optSize || !magic) return facts;
  // The optional header follows the 4-byte signature and the 20-byte file header, and begins with
  // its magic number.
  const int64_t opt = pe + 24;
  // PE32 or PE32+: where the count of data directories and the first lie.
  int64_t countAt = 0;
  // The count of data directories sits at offset 92 in PE32 and 108 in PE32+, and the directories
  // follow it.
  if (*magic == 0x10B)
    countAt = 92;
  else if (*magic == 0x20B)
    countAt = 108;
  else
    return facts;
  const auto count = r.U32(opt + countAt);
  if (!count) return facts;
  facts.isPe = true;
  facts.is32Bit = *magic == 0x10B;
  // The section table starts right after the optional header, whose size the file header gives.
  const int64_t sectionTable = opt + *optSize;
  auto directory = [&](uint32_t i, uint32_t& at, uint32_t& size) {
    const int64_t d = countAt + 4 + 8 * int64_t(i);
    // A directory exists only if its index is below the count and it lies inside the optional
    // header.
    if (i >= *count || d + 8 > *optSize) return false;
    const auto a = r.U32(opt + d), s = r.U32(opt + d + 4);
    if (!a || !s || *a == 0 || *s == 0) return false;
    at = *a;
    size = *s;
    return true;
  };
  uint32_t at = 0, size = 0;
  if (directory(2, at, size)) FindManifest(r, sectionTable, *sections, at, size, facts);
  // The certificate table's address is a file offset rather than an address in memory, so it is
  // checked against the file directly. At least 8 bytes are needed for one certificate header.
  if (directory(4, at, size) && r.Fits(at, size) && size >= 8) {
    facts.hasSignature = true;
    facts.signatureOffset = at;
    facts.signatureSize = size;
  }
  return facts;
}

std::string ReadManifest(IReadFile& f, const PeFacts& facts) {
  if (!facts.hasManifest) return {};
  std::string m = ReadBytes(f, facts.manifestOffset, facts.manifestSize);
  // A short read gives an empty manifest rather than a partial one.
  return m.size() == facts.manifestSize ? m : std::string();
}

std::string RequestedExecutionLevel(const std::string& manifest) {
  const std::string text = Narrow(manifest);
  const auto level = FindLevel(text);
  return level ? text.substr(level->start, level->end - level->start) : std::string();
}

bool SetExecutionLevel(std::string& manifest, const std::string& level) {
  const auto at = FindLevel(manifest);
  // UTF-16 manifests are refused, because the edit works byte by byte on single-byte text.
  if (!at || manifest.size() != Narrow(manifest).size()) return false;
  size_t blanks = at->end + 1;
  while (blanks < at->elementEnd && manifest[blanks] == ' ')
    ++blanks;
  // Another attribute after the blanks keeps one of them before it.
  const char next = manifest[blanks];
  // Room runs from the value's start to the end of the blanks, minus the closing quote and one
  // blank kept before another attribute. Example: `level="asInvoker"   />` leaves 12 characters,
  // while `level="asInvoker" uiAccess` leaves 9.
  const int64_t room =
      int64_t(blanks) - int64_t(at->start) - 1 - (next == '/' || next == '>' ? 0 : 1);
  // Quotes and markup characters would break the attribute, so they are refused.
  if (int64_t(level.size()) > room || level.find_first_of("\"'<>&") != std::string::npos)
    return false;
  // The new value is closed with the same kind of quote that opened it.
  const char quote = manifest[at->end];
  std::string written = level + quote;
  // Padding with spaces up to the old span keeps the manifest's length, and so its size and offset
  // in the file, unchanged.
  written.resize(blanks - at->start, ' ');
  manifest.replace(at->start, written.size(), written);
  return true;
}
