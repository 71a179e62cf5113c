/*
 * Builds a minimal PE32 image in memory and checks the PeImage readers against it. ReadPeFacts
 * locates the manifest resource and the certificate table, ReadManifest returns the manifest
 * bytes, RequestedExecutionLevel parses the level attribute, and SetExecutionLevel rewrites that
 * attribute without changing the manifest's length. Image() lays out the headers, one .rsrc
 * section and an optional certificate entry. The damage test truncates and overwrites words of
 * that same layout, so offsets in Image() and in that test must change together.
 */
#include "tools/velpack/PeImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Stores the low 16 bits little-endian, the byte order PE uses; at + 1 must lie inside b.
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<char>(v >> (8 * i));
}

const char kManifest[] =
    "<?xml version=\"1.0\"?><assembly><trustInfo><security><requestedPrivileges>"
    "<requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>"
    "</requestedPrivileges></security></trustInfo></assembly>";

// A PE32 image with one section, .rsrc at 0x200 (address 0x1000), holding
// type 24 / id 1 / language 0x409 -> the manifest, and a certificate table
// of 16 bytes at its end when signed.
std::string Image(const std::string& manifest, bool signed_) {
  std::string b(0x200, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  // Offset 0x3C holds the file offset of the PE signature, here 0x40; the COFF header follows the
  // 4-byte signature and the optional header starts 24 bytes in, at 0x58.
  Put32(b, 0x3C, 0x40);
  std::memcpy(&b[0x40], "PE\0\0", 4);
  const size_t opt = 0x40 + 24;
  Put16(b, 0x40 + 6, 1);    // sections
  Put16(b, 0x40 + 20, 224); // optional header size
  Put16(b, opt, 0x10B);     // PE32
  // NumberOfRvaAndSizes sits at 92 in a PE32 optional header; 16 directories of 8 bytes fill
  // 96..224, which is why the optional header size is 224.
  Put32(b, opt + 92, 16);   // data directories
  std::string rsrc(0x58, '\0');
  // Root directory with one id entry (count at 14): id 24 with the high bit set on its offset,
  // meaning a subdirectory at 0x18 in the section; the next two levels repeat this for id 1
  // (subdirectory at 0x30) and language 0x409, whose offset lacks the high bit and so names the
  // data entry at 0x48.
  Put16(rsrc, 14, 1);
  Put32(rsrc, 16, 24);
  Put32(rsrc, 20, 0x80000018);
  Put16(rsrc, 0x18 + 14, 1);
  Put32(rsrc, 0x18 + 16, 1);
  Put32(rsrc, 0x18 + 20, 0x80000030);
  Put16(rsrc, 0x30 + 14, 1);
  Put32(rsrc, 0x30 + 16, 0x409);
  Put32(rsrc, 0x30 + 20, 0x48);
  // The data entry holds an address, not a file offset: 0x1000 + 0x58 maps through the section to
  // file offset 0x200 + 0x58, right after the tree.
  Put32(rsrc, 0x48, 0x1000 + 0x58);
  Put32(rsrc, 0x4C, static_cast<uint32_t>(manifest.size()));
  rsrc += manifest;
  // Rounds the section up to a multiple of 16 so the certificate table appended after it starts on
  // a 16-byte boundary.
  rsrc.resize((rsrc.size() + 15) / 16 * 16, '\0');
  // Directory 2 is the resource table; its address and size describe the padded section.
  Put32(b, opt + 96 + 2 * 8, 0x1000);
  Put32(b, opt + 96 + 2 * 8 + 4, static_cast<uint32_t>(rsrc.size()));
  const size_t sec = opt + 224;
  std::memcpy(&b[sec], ".rsrc", 5);
  // Virtual and raw sizes are equal, so every resource address maps one-to-one onto the file bytes
  // from 0x200 onward.
  Put32(b, sec + 8, static_cast<uint32_t>(rsrc.size()));
  Put32(b, sec + 12, 0x1000);
  Put32(b, sec + 16, static_cast<uint32_t>(rsrc.size()));
  Put32(b, sec + 20, 0x200);
  b += rsrc;
  if (signed_) {
    Put32(b, opt + 96 + 4 * 8, static_cast<uint32_t>(b.size()));
    Put32(b, opt + 96 + 4 * 8 + 4, 16);
    std::string cert(16, '\0');
    // Length, revision and type fields of the single certificate entry; its length matches the
    // directory size.
    Put32(cert, 0, 16);
    Put16(cert, 4, 0x0200);
    Put16(cert, 6, 2);
    b += cert;
  }
  return b;
}

TEST(PeImage, FindsTheManifestAndTheCertificateTable) {
  MemReadFile f(Image(kManifest, true));
  const PeFacts facts = ReadPeFacts(f);
  EXPECT_TRUE(facts.isPe);
  ASSERT_TRUE(facts.hasManifest);
  EXPECT_EQ(ReadManifest(f, facts), kManifest);
  EXPECT_EQ(RequestedExecutionLevel(ReadManifest(f, facts)), "asInvoker");
  EXPECT_TRUE(facts.hasSignature);
  EXPECT_EQ(facts.signatureOffset + facts.signatureSize, f.Size());

  MemReadFile unsigned_(Image(kManifest, false));
  EXPECT_FALSE(ReadPeFacts(unsigned_).hasSignature);
  // Starts with MZ but is shorter than the offset field at 0x3C, so no PE header can be reached.
  MemReadFile text(std::string("MZ not a program at all"));
  EXPECT_FALSE(ReadPeFacts(text).isPe);
}

// Cut anywhere, or with any word of the headers and the resource tree
// turned to 0xFFFFFFFF: nothing is read outside the bytes (the sanitizers
// watch), and what is found lies inside them.
TEST(PeImage, DamagedImagesNeverLeadOutsideTheFile) {
  const std::string whole = Image(kManifest, true);
  // Every proper prefix, from empty to one byte short; whatever is reported must still fit inside
  // the n bytes kept.
  for (size_t n = 0; n < whole.size(); ++n) {
    MemReadFile f(whole.substr(0, n));
    const PeFacts facts = ReadPeFacts(f);
    EXPECT_LE(facts.manifestOffset + facts.manifestSize, int64_t(n));
    EXPECT_LE(facts.signatureOffset + facts.signatureSize, int64_t(n));
  }
  // Covers each even offset of the headers and the 0x58-byte resource tree, but not the manifest
  // text itself.
  for (size_t at = 0; at + 4 <= 0x200 + 0x58; at += 2) {
    std::string bad = whole;
    Put32(bad, at, 0xFFFFFFFF);
    MemReadFile f(bad);
    const PeFacts facts = ReadPeFacts(f);
    if (facts.hasManifest) {
      EXPECT_LE(facts.manifestOffset + facts.manifestSize, f.Size());
      // The result is ignored; the call only lets the sanitizers see any out-of-range read.
      ReadManifest(f, facts);
    }
  }
}

TEST(PeImage, ReadsTheLevelAsManifestsWriteIt) {
  const struct {
    const char* manifest;
    const char* level;
  } cases[] = {
      {"<requestedExecutionLevel level=\"highestAvailable\" uiAccess=\"false\"/>",
       "highestAvailable"},
      {"<requestedExecutionLevel uiAccess='false' level = 'requireAdministrator'/>",
       "requireAdministrator"},
      {"<ms_asmv2:requestedExecutionLevel level=\"asInvoker\"></ms_asmv2:requestedExecutionLevel>",
       "asInvoker"},
      // A comment that names the element is not the element.
      {"<!-- requestedExecutionLevel level=\"x\" --><requestedExecutionLevel level=\"asInvoker\"/>",
       "asInvoker"},
      {"<requestedExecutionLevel uiAccess=\"false\"/><x level=\"asInvoker\"/>", ""},
      {"<requestedExecutionLevel level=\"asInvoker/>", ""},
      {"<requestedExecutionLevel level=", ""},
      {"", ""},
  };
  // Quotes may be double or single and blanks may surround '='; a level on another element, an
  // unclosed quote or a cut-off attribute all yield an empty string.
  for (const auto& c : cases)
    EXPECT_EQ(RequestedExecutionLevel(c.manifest), c.level) << c.manifest;

  const std::string narrow = "<requestedExecutionLevel level=\"requireAdministrator\"/>";
  // UTF-16LE form: the FF FE byte order mark, then each ASCII character followed by a zero byte.
  std::string wide = "\xFF\xFE";
  for (char ch : narrow)
    wide += std::string{ch, '\0'};
  EXPECT_EQ(RequestedExecutionLevel(wide), "requireAdministrator");
}

TEST(PeImage, WritesTheLevelInPlace) {
  const struct {
    const char* manifest;
    const char* level;
    const char* written; // nullptr: refused, unchanged
  } cases[] = {
      {"<requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>",
       "requireAdministrator",
       "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"},
      {"<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>", "asInvoker",
       "<requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>"},
      // Before "/>" no blank needs to stay.
      {"<requestedExecutionLevel level='asInvoker'      />", "highestAvailabl",
       "<requestedExecutionLevel level='highestAvailabl'/>"},
      // No room for the blank before the next attribute.
      {"<requestedExecutionLevel level=\"asInvoker\"   uiAccess=\"false\"/>", "highestAvail",
       nullptr},
      {"<requestedExecutionLevel level=\"asInvoker\"/>", "highestAvailable", nullptr},
      {"<requestedExecutionLevel uiAccess=\"false\"/>", "asInvoker", nullptr},
      {"<requestedExecutionLevel level=\"asInvoker\"        />", "a\"b", nullptr},
  };
  // Room is the old value plus the blanks after its closing quote: asInvoker with 12 blanks is 21,
  // exactly requireAdministrator (20) plus the one blank kept before uiAccess. In the refused case
  // 9 + 3 = 12 fits highestAvail's 12 letters but not the blank that must follow.
  for (const auto& c : cases) {
    std::string m = c.manifest;
    EXPECT_EQ(SetExecutionLevel(m, c.level), c.written != nullptr) << c.manifest;
    EXPECT_EQ(m, c.written ? c.written : c.manifest);
    if (c.written) {
      EXPECT_EQ(RequestedExecutionLevel(m), c.level);
    }
  }
  // The stub's 12 blanks: room for the longest level and one blank.
  std::string m = kManifest;
  ASSERT_TRUE(SetExecutionLevel(m, "requireAdministrator"));
  // Equal to the literal's size minus its terminating NUL, so the rewrite kept the length.
  EXPECT_EQ(m.size(), sizeof kManifest - 1);
}

} // namespace
