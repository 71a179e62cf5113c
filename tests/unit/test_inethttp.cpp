/*
 * Checks the HTTP download code's pure decision rules without a network: how a request URL, block
 * size, progress range and temporary file name are derived, how the size of each read follows the
 * stream, how header values and the opening of a body are parsed, and how a finished or failed
 * transfer is judged and worded. TTransferWatch is driven with explicit tick values, so its
 * connect, stall, total and size limits are checked across a 32-bit tick wrap. The resume, answer
 * and retry tests follow one download through its decisions: the answer before the body, the
 * verdict after it, whether a cut is resumed, and whether a proxy sign-in is asked for again.
 */
#include "net/Http.h"

#include <gtest/gtest.h>

TEST(InetHTTP, RequestUrlAddsHttpOnlyWithoutScheme) {
  const struct {
    const char* url;
    const char* request;
  } cases[] = {
      {"host/path/Setup.exe", "http://host/path/Setup.exe"},
      {"127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"http://host/a", "http://host/a"},
      {"HTTP://host/a", "HTTP://host/a"},
      {"https://host/a", "https://host/a"},
      {"ftp://host/a", "ftp://host/a"},
      // "://" further on is no scheme.
      {"host/redirect?to=http://other/x", "http://host/redirect?to=http://other/x"},
      {"://host", "http://://host"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RequestUrl(c.url), c.request) << c.url;
}

// The cases expect the block to be a tenth of the total, at least 1 and at most 8192, and the
// range to be the block count rounded up plus one. For example, 81921 / 8192 is just over 10, so
// 11 blocks and a range of 12; 50 / 10 gives a block of 5 and 10 blocks, so 11.
TEST(InetHTTP, BlocksRangeAndNames) {
  const struct {
    uint64_t total;
    uint32_t block;
    uint64_t range;
  } cases[] = {
      {50, 5, 11},
      {5, 1, 6},
      {1, 1, 2},
      {81920, 8192, 11},
      {81921, 8192, 12},
      {200000000, 8192, 24416},
      {5000000000, 8192, 610353},
      {kUnknownLength, 8192, 524289},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadBlockSize(c.total), c.block) << c.total;
    // The range is asked for with the block size the first call returned, as a caller would.
    EXPECT_EQ(DownloadRangeMax(c.total, DownloadBlockSize(c.total)), c.range) << c.total;
  }
  // The name is what follows the last "/"; an address with no "/" is its own name.
  EXPECT_EQ(UrlFileName("http://host/dir/Setup.exe"), "Setup.exe");
  EXPECT_EQ(UrlFileName("Setup.exe"), "Setup.exe");
  // Length + DOS date-time in 32 bits.
  EXPECT_EQ(DownloadTempPath("C:\\t\\S.exe", 100, 0x5A000000), "C:\\t\\S.exe.1509949540");
  // The suffix is the length plus the date-time, kept to 32 bits: 100 + 0x5A000000 (1509949440)
  // gives 1509949540, and kUnknownLength + 2 wraps round to 1.
  EXPECT_EQ(DownloadTempPath("S.exe", kUnknownLength, 2), "S.exe.1");
  // 5000000000 is 705032704 above 2^32, so with 2 added the suffix is 705032706.
  EXPECT_EQ(DownloadTempPath("S.exe", 5000000000, 2), "S.exe.705032706");
}

// Reads grow while the stream fills them at once and shrink when one takes
// long, never past the bounds: a slow line still shows bytes every read.
TEST(InetHTTP, ReadSizeFollowsTheStream) {
  // The first read size; every case here starts from it and none may drop below it.
  constexpr uint32_t base = 65536;
  const struct {
    uint32_t size;
    bool filled;
    uint32_t tookMs;
    uint32_t next;
  } cases[] = {
      {base, true, 0, 2 * base},
      {base, true, kQuickReadMs, 2 * base},
      {base, true, kQuickReadMs + 1, base},  // full, but not at once
      {base, false, 0, base},                // the stream's end or a trickle
      {kMaxReadSize, true, 0, kMaxReadSize}, // at the top
      {kMaxReadSize, true, kSlowReadMs + 1, kMaxReadSize / 2},
      {kMaxReadSize, false, kSlowReadMs, kMaxReadSize},
      {2 * base, false, 60000, base},
      {base, true, 60000, base}, // never below the first size
  };
  // The table expects a read that fills its buffer within kQuickReadMs to double the next one, up
  // to kMaxReadSize; a read taking longer than kSlowReadMs halves it, but never below the first
  // size; anything in between leaves it as it was. A read of exactly kSlowReadMs is not slow.
  for (const auto& c : cases)
    EXPECT_EQ(NextReadSize(c.size, base, c.filled, c.tookMs), c.next)
        << c.size << " " << c.filled << " " << c.tookMs;
  // A small file's reads start at its block.
  EXPECT_EQ(NextReadSize(8192, 8192, true, 5), 16384u);
  // Not filled and not slow, so the size stays at the small file's block.
  EXPECT_EQ(NextReadSize(8192, 8192, false, 500), 8192u);
}

// The length is parsed into 64 bits, so values of 4 GiB and above are kept. Spaces around the
// digits are allowed, but not inside them, and a sign or other characters are refused.
TEST(InetHTTP, ContentLengthBeyondFourGiB) {
  const struct {
    const char* text;
    bool ok;
    uint64_t length;
  } cases[] = {
      {"0", true, 0},
      {" 4321 ", true, 4321},
      {"4294967295", true, 4294967295},
      {"5000000000", true, 5000000000},
      {"18446744073709551614", true, 18446744073709551614ull},
      {"18446744073709551615", false, 0}, // would read as unknown
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"-1", false, 0},
      {"12a", false, 0},
      {"1 2", false, 0},
  };
  for (const auto& c : cases) {
    // 77 is a marker: a refused text must leave the output untouched.
    uint64_t length = 77;
    EXPECT_EQ(ParseContentLength(c.text, length), c.ok) << c.text;
    EXPECT_EQ(length, c.ok ? c.length : 77) << c.text;
  }
}

// Tag case does not matter. The two pages with "lang=en" show that the rule is not a plain search
// for the three tags anywhere in the text; the cases are the specification.
TEST(InetHTTP, RecognisesHtmlPages) {
  const struct {
    const char* head;
    bool html;
  } cases[] = {
      {"<html><head><title>404 Not Found</title></head>", true},
      {"<!DOCTYPE html><html lang=en><head><TITLE>Error 404</TITLE>", true},
      {"<html><head><title>Welcome</title></head><body>", true},
      {"<HTML><HEAD><TITLE>x</TITLE>", true},
      {"MZ\x90\0 binary 404 <title>", false},
      {"404 page not found", false},
      {"<title>Welcome</title>", false},
      {"<html lang=en><head><title>Welcome</title>", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsHtmlText(c.head), c.html) << c.head;
  // Only the first 1000 characters count.
  EXPECT_FALSE(IsHtmlText(std::string(1000, ' ') + "<html><head><title>x</title>"));

  // An error page that also names the server software.
  const std::string page = "<html><head><title>404</title></head>Microsoft-IIS/10.0";
  // A body that is no HTML page gives back the last argument unchanged.
  EXPECT_EQ(Check404Text("plain", "", "u", false, "Bad Secret Token!"), "Bad Secret Token!");
  // An HTML page is replaced by the fixed 404 text, which quotes the URL.
  EXPECT_EQ(Check404Text(page, "", "http://h/S.exe", false, "d"),
            "<B>404 File Not Found...</B><P><P>URL:  http://h/S.exe.<P><P>Please make sure the "
            "file is available and access is allowed to this file.");
  // The hint about the IIS web server appears only when the fourth argument is true.
  EXPECT_NE(Check404Text(page, page, "u", true, "d").find("IIS webserver"), std::string::npos);
  EXPECT_EQ(Check404Text(page, page, "u", false, "d").find("IIS webserver"), std::string::npos);
}

// A transfer is complete when the status is 200 or absent and the bytes received match the
// announced length, or when no length was announced.
TEST(InetHTTP, JudgesFinishedTransfers) {
  const std::string url = "http://h/dir/Setup.exe";
  const auto facts = [&](uint32_t status, uint64_t length, uint64_t received) {
    TransferFacts f;
    f.url = url;
    f.status = status;
    f.length = length;
    f.received = received;
    return f;
  };
  EXPECT_TRUE(JudgeTransfer(facts(200, 50, 50)).complete);
  // Without a length, a clean end is the end of the file.
  EXPECT_TRUE(JudgeTransfer(facts(200, kUnknownLength, 7)).complete);
  // A non-HTTP address has no status.
  EXPECT_TRUE(JudgeTransfer(facts(0, 5, 5)).complete);

  // Lengths are compared in 64 bits: 705032704 is 5000000000 cut to 32 bits and must not pass as
  // complete.
  EXPECT_TRUE(JudgeTransfer(facts(200, 5000000000, 5000000000)).complete);
  EXPECT_FALSE(JudgeTransfer(facts(200, 5000000000, 705032704)).complete);

  EXPECT_EQ(JudgeTransfer(facts(200, 50, 50)).fail, TNetFail::None);
  // A short body names the file by the last part of the URL and gives both byte counts.
  TransferVerdict v = JudgeTransfer(facts(200, 50, 20));
  EXPECT_FALSE(v.complete);
  EXPECT_EQ(v.fail, TNetFail::Short);
  EXPECT_EQ(v.message,
            "Setup.exe --- Error downloading file (the connection ended after 20 of 50 bytes)");

  // An error status names the whole URL, unlike the download errors, which give only the file
  // name.
  v = JudgeTransfer(facts(500, 12, 0));
  EXPECT_FALSE(v.complete);
  EXPECT_EQ(v.fail, TNetFail::HttpStatus);
  EXPECT_EQ(v.message, url + " --- HTTP error 500");
  // For an HTML error body the message starts with the 404 text rather than the bare status.
  TransferFacts f = facts(404, 300, 0);
  f.htmlBody = true;
  EXPECT_EQ(JudgeTransfer(f).message.rfind("<B>404 File Not Found...</B>", 0), 0u);

  // A failed read gets the system's error text in brackets; an empty text leaves out the brackets.
  f = facts(200, 50, 20);
  f.readFailed = true;
  f.readError = "The operation timed out";
  EXPECT_EQ(JudgeTransfer(f).message,
            "Setup.exe --- Error downloading file (The operation timed out)");
  f.readError.clear();
  EXPECT_EQ(JudgeTransfer(f).message, "Setup.exe --- Error downloading file");
  EXPECT_EQ(JudgeTransfer(f).fail, TNetFail::Read);
  // An abort wins over the failed read.
  f.aborted = true;
  // With aborted set, the message and the kind are both the abort's, even though the read failure
  // is still recorded.
  EXPECT_EQ(JudgeTransfer(f).message, "Download Aborted");
  EXPECT_EQ(JudgeTransfer(f).fail, TNetFail::Aborted);

  // Every byte arrived, but a failed write still makes the transfer incomplete, and the message
  // names the path that could not be written.
  f = facts(200, 50, 50);
  f.writeFailed = true;
  f.writePath = "C:\\t\\S.exe.9";
  EXPECT_FALSE(JudgeTransfer(f).complete);
  EXPECT_EQ(JudgeTransfer(f).fail, TNetFail::Write);
  EXPECT_EQ(JudgeTransfer(f).message,
            "Setup.exe --- Error downloading file (cannot write C:\\t\\S.exe.9)");
}

// What the user is told for each cause of a failed transfer.
TEST(InetHTTP, FailureReasons) {
  // The common prefix of every certificate and secure-channel reason.
  const std::string tls = "secure connection failed: ";
  const struct {
    TNetFail kind;
    uint32_t code, status;
    std::string text;
  } cases[] = {
      {TNetFail::Unreachable, 12007, 0, "server name not found"},
      {TNetFail::Unreachable, 12029, 0, "connection refused"},
      {TNetFail::Unreachable, 12002, 0, "timed out"},
      {TNetFail::Read, 12002, 0, "timed out"},
      {TNetFail::Read, 12031, 0, "connection reset"},
      {TNetFail::Unreachable, 12045, 0, tls + "certificate not from a trusted authority"},
      {TNetFail::Unreachable, 12057, 0,
       tls + "certificate not trusted (unknown authority, or no revocation check)"},
      {TNetFail::Unreachable, 12037, 0, tls + "certificate expired or not yet valid"},
      {TNetFail::Unreachable, 12038, 0, tls + "certificate for another name"},
      {TNetFail::Unreachable, 12170, 0, tls + "certificate revoked"},
      {TNetFail::Unreachable, 12157, 0, tls + "no secure channel"},
      {TNetFail::Unreachable, 12044, 0, tls + "client certificate required"},
      {TNetFail::Unreachable, 12152, 0, "not an HTTP answer"},
      {TNetFail::ProxySignIn, 0, 407, "the proxy asks for a sign-in (HTTP 407)"},
      {TNetFail::ProxyRefused, 0, 407, "the proxy refused the sign-in (HTTP 407)"},
      {TNetFail::HttpStatus, 0, 404, "HTTP error 404"},
      {TNetFail::HttpStatus, 0, 503, "HTTP error 503"},
      // Codes without a text of ours leave it to the system's words.
      {TNetFail::Unreachable, 5, 0, ""},
      {TNetFail::Unreachable, 0, 0, ""},
      // A limit, an abort, a write error say it in their own message.
      {TNetFail::Limit, 12002, 0, ""},
      {TNetFail::Aborted, 0, 0, ""},
      {TNetFail::Write, 12029, 0, ""},
  };
  // Each row gives a kind, a system code and an HTTP status; an empty expected text means no
  // wording of ours, so the caller falls back on the system's message or on its own.
  for (const auto& c : cases)
    EXPECT_EQ(NetFailReason(c.kind, c.code, c.status), c.text) << c.code << " " << c.status;

  // An error page keeps the 404 text and says the status after it.
  TransferFacts f;
  // Only the URL, the status and the HTML flag are set; everything else keeps its default.
  f.url = "http://h/S.exe";
  f.status = 503;
  f.htmlBody = true;
  // The message for an error page is the 404 text followed by the real status.
  EXPECT_EQ(JudgeTransfer(f).message, Html404Message(f.url) + "<P><P>HTTP error 503");
}

// Each case feeds a fresh watch with answer and byte events at fixed ticks and checks the verdict
// after every step. All ticks are offsets from a base just below 2^32, so the counter wraps at
// offset 96 and any limit checked later (the total at 100) proves that the watch uses wrapping
// differences.
TEST(TransferWatch, EveryTransferEndsByALimit) {
  // Limits: answer within 30, a byte every 10, whole within 100, 1000 bytes.
  TTransferLimits small{30, 10, 100, 1000};
  // A total time and a size cap of 0 mean no such limit: the large-file cases run to tick 500 and
  // announce 2^40 bytes without ending by either.
  TTransferLimits large{30, 10, 0, 0};
  // A step: at t, the answer (announcing a length) or some bytes; then the
  // verdict at t. t starts at 4294967200: the tick counter wraps midway.
  struct Step {
    uint32_t t;
    // An 'a' step announces a length, with UINT64_MAX meaning none; a 'b' step adds bytes; every
    // step is then followed by a Check at the same tick.
    char what; // 'a' answered, 'b' bytes, '?' only a look
    uint64_t n;
    TLimitHit hit;
  };
  const struct {
    const char* name;
    TTransferLimits limits;
    std::vector<Step> steps;
  } cases[] = {
      {"no answer", small, {{29, '?', 0, TLimitHit::None}, {30, '?', 0, TLimitHit::Connect}}},
      {"stalls after the answer",
       large,
       {{5, 'a', UINT64_MAX, TLimitHit::None},
        {14, '?', 0, TLimitHit::None},
        {15, '?', 0, TLimitHit::Stalled}}},
      {"bytes keep it alive, a large file has no total",
       large,
       {{5, 'a', 5000, TLimitHit::None},
        {14, 'b', 1, TLimitHit::None},
        {23, 'b', 1, TLimitHit::None},
        {500, '?', 0, TLimitHit::Stalled}}},
      {"a trickling small file ends by its total",
       small,
       {{5, 'a', 50, TLimitHit::None},
        {14, 'b', 1, TLimitHit::None},
        {23, 'b', 1, TLimitHit::None},
        {99, 'b', 1, TLimitHit::None},
        {100, 'b', 1, TLimitHit::Total}}},
      {"announced too large", small, {{5, 'a', 1001, TLimitHit::TooLarge}}},
      {"exactly the cap",
       small,
       {{5, 'a', 1000, TLimitHit::None}, {6, 'b', 1000, TLimitHit::None}}},
      {"more than the cap without a length",
       small,
       {{5, 'a', UINT64_MAX, TLimitHit::None},
        {6, 'b', 999, TLimitHit::None},
        {7, 'b', 2, TLimitHit::TooLarge}}},
      {"no size cap", large, {{5, 'a', 1ull << 40, TLimitHit::None}}},
  };
  // 4294967200 + 96 = 2^32, so offsets of 96 and above wrap round to small tick values.
  const uint32_t base = 4294967200u;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The watch is started at the base, so the connect limit runs from it.
    TTransferWatch watch(c.limits, base);
    for (const Step& s : c.steps) {
      if (s.what == 'a') watch.Answered(base + s.t, s.n);
      if (s.what == 'b') watch.Received(base + s.t, s.n);
      // A limit is hit at its boundary tick: answered at 5 with a stall limit of 10, the check at
      // 14 passes and the one at 15 is Stalled.
      EXPECT_EQ(watch.Check(base + s.t), s.hit) << "at " << s.t;
    }
  }
  // The wait never passes the next limit.
  TTransferWatch watch(small, base);
  // Before the answer the nearest limit is connect, due at 30, so from 25 the wait is 5 rather
  // than the 50 asked for.
  EXPECT_EQ(watch.WaitMs(base + 25, 50), 5u);
  watch.Answered(base + 26, 10);
  // After an answer at 26 the stall deadline is 36, so from 30 the wait is 6.
  EXPECT_EQ(watch.WaitMs(base + 30, 50), 6u);
  // At 40 the stall deadline has already passed, so the wait is 0.
  EXPECT_EQ(watch.WaitMs(base + 40, 50), 0u);
}

TEST(TransferWatch, LimitsAndTheirTexts) {
  // The texts show these defaults: 30 s to connect, a 60 s stall, 120 s in all, and a cap of 65536
  // bytes.
  TTransferLimits limits = SmallFileLimits(kInfoFileMaxBytes);
  EXPECT_EQ(LimitText(TLimitHit::Connect, limits, 0),
            "no answer from the server within 30 s (connect limit)");
  EXPECT_EQ(LimitText(TLimitHit::Stalled, limits, 12),
            "no data for 60 s after 12 bytes (stall limit)");
  EXPECT_EQ(LimitText(TLimitHit::Total, limits, 7),
            "not complete within 120 s after 7 bytes (time limit)");
  EXPECT_EQ(LimitText(TLimitHit::TooLarge, limits, 0), "larger than 65536 bytes (size limit)");
  // Tests shorten the times; a setup keeps having no total.
  EXPECT_TRUE(ShortenLimits("1500,1000,3000", limits));
  // Times that are not whole seconds are shown in milliseconds.
  EXPECT_EQ(LimitText(TLimitHit::Connect, limits, 0),
            "no answer from the server within 1500 ms (connect limit)");
  // The text gives connect, stall and total in that order; the byte cap is kept.
  EXPECT_EQ(limits.totalMs, 3000u);
  EXPECT_EQ(limits.maxBytes, kInfoFileMaxBytes);
  TTransferLimits large = LargeFileLimits();
  // For the large-file limits the third value is ignored, so there is still no total.
  EXPECT_TRUE(ShortenLimits("1,2,3", large));
  EXPECT_EQ(large.connectMs, 1u);
  EXPECT_EQ(large.stallMs, 2u);
  EXPECT_EQ(large.totalMs, 0u);
  // Refused: fewer than three values, more than four, an empty or zero value, anything other than
  // digits, a trailing space, or a value too big for 32 bits.
  for (const char* bad :
       {"", "1,2", "1,2,3,4,5", "1,,3", "0,1,1", "a,1,1", "1,2,3 ", "9999999999,1,1"}) {
    TTransferLimits same = SmallFileLimits(5);
    EXPECT_FALSE(ShortenLimits(bad, same)) << bad;
    // A refused text leaves the limits exactly as they were.
    EXPECT_EQ(same.connectMs, kConnectLimitMs) << bad;
  }
}

// A resume sends a Range request from the bytes already kept and may append only when the answer
// is a 206 that continues exactly there and runs to the end.
TEST(InetHTTP, ResumeRules) {
  uint64_t first = 0, last = 0, total = 0;
  // The three numbers are read as first-last/total.
  EXPECT_TRUE(ParseContentRange("bytes 100-999/1000", first, last, total));
  EXPECT_EQ(first, 100u);
  EXPECT_EQ(last, 999u);
  EXPECT_EQ(total, 1000u);
  // The parse uses 64 bits and allows spaces around the value.
  EXPECT_TRUE(ParseContentRange(" bytes 4294967296-5000000000/5000000001 ", first, last, total));
  EXPECT_EQ(first, 4294967296u);
  // A full range is required: both ends, a known total, first not above last, last below the
  // total, and the unit "bytes".
  for (const char* bad : {"", "bytes */1000", "bytes 100-999/*", "bytes 5-4/10", "bytes 0-10/10",
                          "items 0-1/2", "bytes 1-2", "bytes -5/10"})
    EXPECT_FALSE(ParseContentRange(bad, first, last, total)) << bad;

  const struct {
    uint32_t status;
    const char* range;
    TResume how;
  } cases[] = {
      {206, "bytes 100-999/1000", TResume::Append},
      {200, "", TResume::Fresh},
      {200, "bytes 100-999/1000", TResume::Fresh},
      {206, "bytes 0-999/1000", TResume::Retry},   // not where the partial ends
      {206, "bytes 100-500/1000", TResume::Retry}, // not to the end
      {206, "", TResume::Retry},
      {416, "bytes */1000", TResume::Retry},
      {500, "", TResume::Retry},
  };
  for (const auto& c : cases) {
    uint64_t length = 0;
    // Each case has 100 bytes already kept. A 200 starts again whatever its Content-Range; any
    // other answer, including a 206 that starts elsewhere or stops short, means retry.
    EXPECT_EQ(JudgeResume(c.status, c.range, 100, length), c.how) << c.status << " " << c.range;
    if (c.how == TResume::Append) {
      // On Append the output length is the range's total, not the size of the part still to come.
      EXPECT_EQ(length, 1000u);
    }
  }

  // A resume asks for everything from the offset on, guarded by If-Range so that a changed file
  // comes back whole.
  EXPECT_EQ(RangeHeaders(100, "\"e1\""), "Range: bytes=100-\r\nIf-Range: \"e1\"\r\n");
  EXPECT_EQ(RangeHeaders(0, "\"e1\""), "");
  // With no offset, no validator, or a validator holding CR LF, no headers are sent at all.
  EXPECT_EQ(RangeHeaders(100, ""), "") << "no resume without a validator";
  EXPECT_EQ(RangeHeaders(100, "a\r\nX: y"), "");
  // The pause doubles with each attempt from a base of 1000 ms; the cases expect 16000 at attempt
  // 4 and no more than that at 9.
  EXPECT_EQ(ResumePauseMs(0), 1000u);
  EXPECT_EQ(ResumePauseMs(4), 16000u);
  EXPECT_EQ(ResumePauseMs(9), 16000u);
  // With a base of 10 the pause at attempt 2 is 10 * 2^2 = 40.
  EXPECT_EQ(ResumePauseMs(2, 10), 40u);

  TNetResult r;
  // A failed read and a short body count as cuts worth resuming.
  for (TNetFail f : {TNetFail::Read, TNetFail::Short}) {
    r.fail = f;
    EXPECT_TRUE(IsCut(r));
  }
  // Of the limits, only a stall counts as a cut; connect, total and size limits do not.
  r.fail = TNetFail::Limit;
  r.limit = TLimitHit::Stalled;
  EXPECT_TRUE(IsCut(r));
  for (TLimitHit h : {TLimitHit::Connect, TLimitHit::Total, TLimitHit::TooLarge}) {
    r.limit = h;
    EXPECT_FALSE(IsCut(r));
  }
  for (TNetFail f :
       {TNetFail::Aborted, TNetFail::HttpStatus, TNetFail::Unreachable, TNetFail::None}) {
    r.fail = f;
    EXPECT_FALSE(IsCut(r));
  }
  TTransferLimits limits;
  // A fourth value sets the resume pause.
  EXPECT_TRUE(ShortenLimits("1,2,3,4", limits));
  EXPECT_EQ(limits.resumePauseMs, 4u);
}

// The outcome of a request before its body, rung by rung.
TEST(InetHTTP, AnswerLadder) {
  // JudgeAnswer decides from the facts known before the body arrives; the cases show the order of
  // precedence from top to bottom.
  const std::string url = "http://h/dir/Setup.exe";
  const auto answered = [&](uint32_t status, uint64_t length) {
    TAnswerFacts a;
    a.url = url;
    a.answered = true;
    a.status = status;
    a.length = length;
    return a;
  };
  // Each fact set starts from answered() and then gets the one fault under test; refused stays
  // default-built apart from its URL and cause.
  TAnswerFacts noLibrary = answered(200, 5), aborted = answered(200, 5),
               limit = answered(0, kUnknownLength), refused, noStatus = answered(0, 5),
               unchanged = answered(304, 0), kept = answered(304, 0), page = answered(404, 300),
               empty = answered(200, 0), unknown = answered(200, kUnknownLength);
  // The abort is set as well, so that this case shows a missing library winning over it.
  noLibrary.library = false;
  noLibrary.aborted = true;
  aborted.aborted = true;
  aborted.limit = TLimitHit::Connect;
  limit.limit = TLimitHit::TooLarge;
  limit.limitText = "larger than 9 bytes (size limit)";
  // With no answer the message quotes the full URL and the cause in brackets.
  refused.url = url;
  refused.cause = "connection refused";
  kept.conditional = true;
  page.htmlBody = true;
  const struct {
    const char* what;
    TAnswerFacts facts;
    TNetFail fail;
    // A message ending in "*" is checked only as a prefix, because the 404 text goes on with more.
    std::string message; // "*" at the end: a prefix
  } cases[] = {
      {"no library wins", noLibrary, TNetFail::NoLibrary, "Unable to initialize \"WinINet.dll\""},
      {"an abort wins over a limit", aborted, TNetFail::Aborted, "Download Aborted"},
      {"a limit", limit, TNetFail::Limit,
       "Setup.exe --- Error downloading file (larger than 9 bytes (size limit))"},
      {"no answer", refused, TNetFail::Unreachable,
       "Unable to open Internet Connection: " + url + " (connection refused)"},
      {"no status line is a cut", noStatus, TNetFail::Read,
       "Setup.exe --- Error downloading file (no answer from the server)"},
      {"304 without a kept copy is no file", unchanged, TNetFail::Empty,
       url + " --- File Not Found !"},
      {"304 for the kept copy", kept, TNetFail::NotModified,
       url + " --- not modified since the copy kept"},
      {"an error page", page, TNetFail::HttpStatus, "<B>404 File Not Found...</B>*"},
      {"an empty file", empty, TNetFail::Empty, url + " --- File Not Found !"},
      {"no length: receive", unknown, TNetFail::None, ""},
      {"a file: receive", answered(206, 10), TNetFail::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No case is complete: an answer without its body never finishes a transfer.
    const TransferVerdict v = JudgeAnswer(c.facts);
    EXPECT_EQ(v.fail, c.fail);
    EXPECT_FALSE(v.complete);
    // rfind at position 0 finds the prefix only at the very start of the message.
    if (!c.message.empty() && c.message.back() == '*')
      EXPECT_EQ(v.message.rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << v.message;
    else
      EXPECT_EQ(v.message, c.message);
  }
}

// One retry policy: a sign-in is asked for a few times when someone is
// there, a cut transfer is resumed a few times, the rest stands.
TEST(InetHTTP, NextAttempt) {
  const auto result = [](TNetFail fail, uint32_t status, TLimitHit limit = TLimitHit::None) {
    TNetResult r;
    r.fail = fail;
    r.status = status;
    r.limit = limit;
    return r;
  };
  // Attempts so far: cuts resumed, sign-ins asked, the most resumes allowed, and whether anyone
  // can be asked to sign in.
  const auto so = [](int cuts, int asks, int maxCuts, bool canAsk) {
    TAttempts a;
    a.cuts = cuts;
    a.asks = asks;
    a.maxCuts = maxCuts;
    a.canAsk = canAsk;
    return a;
  };
  const struct {
    const char* what;
    TNetResult result;
    TAttempts so;
    TNextAttempt next;
  } cases[] = {
      {"a good download", result(TNetFail::None, 200), so(0, 0, 5, true), TNextAttempt::Done},
      {"407, someone there", result(TNetFail::HttpStatus, 407), so(0, 0, 5, true),
       TNextAttempt::AskSignIn},
      {"407, third ask", result(TNetFail::HttpStatus, 407), so(0, 2, 0, true),
       TNextAttempt::AskSignIn},
      {"407, asked three times", result(TNetFail::HttpStatus, 407), so(0, 3, 5, true),
       TNextAttempt::Done},
      {"407, no one there", result(TNetFail::HttpStatus, 407), so(0, 0, 5, false),
       TNextAttempt::Done},
      {"another error status", result(TNetFail::HttpStatus, 500), so(0, 0, 5, true),
       TNextAttempt::Done},
      {"cut", result(TNetFail::Read, 200), so(0, 0, 5, true), TNextAttempt::Resume},
      {"short, fifth resume", result(TNetFail::Short, 200), so(4, 0, 5, false),
       TNextAttempt::Resume},
      {"cut, resumed five times", result(TNetFail::Read, 200), so(5, 0, 5, true),
       TNextAttempt::Done},
      {"cut, kept in memory", result(TNetFail::Read, 200), so(0, 0, 0, true), TNextAttempt::Done},
      {"stalled", result(TNetFail::Limit, 200, TLimitHit::Stalled), so(0, 0, 5, true),
       TNextAttempt::Resume},
      {"too large", result(TNetFail::Limit, 200, TLimitHit::TooLarge), so(0, 0, 5, true),
       TNextAttempt::Done},
      {"aborted", result(TNetFail::Aborted, 200), so(0, 0, 5, true), TNextAttempt::Done},
  };
  // The cases show: a 407 is asked about again only while someone can answer and fewer than three
  // asks have been made, whatever maxCuts is; a cut, or a stall limit, is resumed while cuts are
  // below maxCuts, so a maxCuts of 0 never resumes; every other result is Done.
  for (const auto& c : cases)
    EXPECT_EQ(c.next, NextAttempt(c.result, c.so)) << c.what;
}
