// The download rules: URL texts, block sizes, temporary names, the HTML page
// test, the Content-Length value, the verdict on a finished transfer, and
// the limits and their watch.
// Input: URL, then the page head (cut at "\0\0"), also read as a length; the
// URL's first bytes also give the numbers.
#include "fuzz/fuzz_common.h"
#include "net/Http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto p = fuzz::Parts(data, size, 2);
  const std::string& url = p[0];
  const uint32_t n = fuzz::Word(url);
  const uint32_t m = fuzz::Word(p[1]);

  const std::string request = RequestUrl(url);
  FUZZ_CHECK(HasUrlScheme(request));
  (void)UrlFileName(url);
  const uint32_t block = DownloadBlockSize(n);
  FUZZ_CHECK(block >= 1 && block <= 8192);
  (void)DownloadRangeMax(n, block);
  (void)DownloadTempPath(url, n, m);
  uint64_t length = 0;
  if (ParseContentLength(p[1], length)) FUZZ_CHECK(length != kUnknownLength);
  (void)IsHtmlText(p[1]);
  (void)Html404Message(url);
  (void)Check404Text(p[1], url, url, (n & 1) != 0, "def");

  TransferFacts f;
  f.url = url;
  f.status = m % 600;
  f.length = (n & 2) ? kUnknownLength : n >> 8;
  f.received = m;
  f.htmlBody = (n & 4) != 0;
  f.readFailed = (n & 8) != 0;
  f.readError = p[1].substr(0, 40);
  f.writeFailed = (n & 16) != 0;
  f.writePath = url.substr(0, 40);
  f.aborted = (n & 32) != 0;
  f.limit = static_cast<TLimitHit>((n >> 6) % 5);
  const TransferVerdict v = JudgeTransfer(f);
  // Only a clean, whole transfer within its limits counts as complete.
  if (v.complete)
    FUZZ_CHECK(!f.aborted && !f.readFailed && !f.writeFailed && f.status < 400 &&
               f.limit == TLimitHit::None);

  // The limits a test may set, and the watch over any sequence of events.
  TTransferLimits limits = (n & 64) ? SmallFileLimits(m) : LargeFileLimits();
  if (ShortenLimits(p[1], limits)) FUZZ_CHECK(limits.connectMs > 0 && limits.stallMs > 0);
  TTransferWatch watch(limits, n);
  uint32_t now = n;
  for (unsigned char c : p[1].substr(0, 64)) {
    now += c * 37u;
    if (c & 1)
      watch.Answered(now, c & 2 ? kUnknownLength : m);
    else
      watch.Received(now, c);
    const TLimitHit hit = watch.Check(now);
    FUZZ_CHECK(watch.WaitMs(now, 50) <= 50);
    (void)LimitText(hit, limits, watch.received());
  }
  return 0;
}
