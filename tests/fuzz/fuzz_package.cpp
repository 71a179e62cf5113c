// A whole package file through the descriptor: trailer, text blocks, token
// and address items, language lookups, space table, checksum.
#include "fuzz/fuzz_common.h"
#include "package/ReadFile.h"
#include "package/PackageInfo.h"
#include "package/TokenFilter.h"
#include "ui/LangStrings.h"

namespace {
uint32_t Cluster4k(const std::string&) {
  return 4096;
}
std::string German() {
  return "German";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemViewFile f(std::string_view(reinterpret_cast<const char*>(data), size));
  ResetLanguageCache(German);
  TPackageInfo info(f);
  const TPackTrailer& t = info.Trailer();
  (void)GetFileChecksum(f, t.TrailerLength);
  (void)GetLangText(info, "s1", "def");
  (void)GetLangCharset(info);
  (void)GetLangFontSize(info);
  (void)GetLangFontName(info);
  (void)info.RequiredSpace("C:\\x", Cluster4k);
  (void)info.UpdateLocation();
  (void)info.InfoFileName();
  (void)info.OriginalFileName();
  (void)info.AgentProgramName();
  (void)info.PackageToken();
  (void)info.Hide();
  (void)info.DownloadSource();
  (void)info.DownloadSetupFile();
  (void)info.AlwaysDownload();
  (void)info.DownloadToken();
  (void)info.DownloadSize();
  (void)info.DownloadSha256();
  (void)info.SameDownloadToken(info);
  // Without the magic no text block is read.
  if (!info.HasPackage()) FUZZ_CHECK(info.LanguageBlock().empty() && info.AddressList().empty());
  // Serialising the trailer gives back the bytes it was read from.
  if (t.TrailerLength == kTrailerSize) {
    const std::string bytes = t.Serialize();
    FUZZ_CHECK(bytes.size() == size_t(kTrailerSize));
    const TPackTrailer again =
        TPackTrailer::Parse(reinterpret_cast<const unsigned char*>(bytes.data()));
    FUZZ_CHECK(again.Serialize() == bytes);
  }
  return 0;
}
