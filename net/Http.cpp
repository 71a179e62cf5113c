/*
 * Pure helpers for the download code: URL handling, parsing of the Content-Length and
 * Content-Range values, block and bar sizing, temp file naming, and spotting HTML error pages.
 * JudgeAnswer and JudgeTransfer turn what is known of an answer or a finished transfer into a
 * failure kind and a message. JudgeAnswer builds its facts with FactsOf and hands several cases to
 * JudgeTransfer, so both follow one order of precedence. NextAttempt, IsCut and ResumePauseMs
 * decide whether and when a cut transfer is asked for again, and RangeHeaders and
 * ConditionalHeaders build the request lines those attempts send. Nothing here holds state; the
 * only shared data is the constant error-code table that NetFailReason reads.
 */
#include "net/Http.h"

#include "support/Utils.h"

#include <algorithm>

bool HasUrlScheme(const std::string& url) {
  // A scheme is letters, digits, "+", "-" or "." before "://", starting
  // with a letter.
  const size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(url[0])) return false;
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

std::string RequestUrl(const std::string& url) {
  return HasUrlScheme(url) ? url : "http://" + url;
}

std::string UrlFileName(const std::string& url) {
  const std::string path = ReplaceChar(url, '/', '\\');
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only spaces are trimmed, so an empty or all-space text fails, as does "1 2" or a sign. On
// failure length is left as it was.
bool ParseContentLength(const std::string& text, uint64_t& length) {
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  uint64_t v = 0;
  for (size_t i = first; i <= last; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Rejects any value above kUnknownLength - 1, so a parsed length never equals the unknown
    // marker.
    if (v > (kUnknownLength - 1 - digit) / 10) return false;
    v = v * 10 + digit;
  }
  length = v;
  return true;
}

uint32_t DownloadBlockSize(uint64_t total) {
  // A tenth of the total, kept between 1 and 8192: 50000 gives 5000, 200000 and an unknown length
  // give 8192, and 5 gives 1.
  return static_cast<uint32_t>(std::clamp<uint64_t>(total / 10, 1, 8192));
}

uint32_t NextReadSize(uint32_t size, uint32_t base, bool filled, uint32_t tookMs) {
  // A read that filled its buffer within kQuickReadMs doubles the size up to kMaxReadSize, and a
  // read slower than kSlowReadMs halves it. Neither result goes below base.
  if (filled && tookMs <= kQuickReadMs) return std::max(base, std::min(size * 2, kMaxReadSize));
  if (tookMs > kSlowReadMs) return std::max(base, size / 2);
  return size;
}

uint64_t DownloadRangeMax(uint64_t total, uint32_t blockSize) {
  if (blockSize == 0) blockSize = 1;
  if (total == kUnknownLength) total = UINT32_MAX;
  // The number of blocks rounded up, plus one: 10000 in blocks of 1000 gives 11, and 10001 gives
  // 12. An unknown length counts as UINT32_MAX.
  return total / blockSize + (total % blockSize != 0) + 1;
}

std::string DownloadTempPath(const std::string& target, uint64_t length, uint32_t dosDateTime) {
  // The low 32 bits: the same names as ever, an unknown length included.
  return Cat({target, ".", std::to_string(static_cast<uint32_t>(length + dosDateTime))});
}

bool IsHtmlText(const std::string& head) {
  const std::string text = head.substr(0, 1000);
  const int titleOpen = PosCI("<TITLE", text);
  const int code = PosCI("404", text);
  const int titleClose = PosCI("</TITLE>", text);
  // A title that holds "404" before its closing tag counts as HTML. So do <HTML>, <HEAD>, <TITLE>
  // and </TITLE> in that order within the first 1000 characters. "<TITLE" without ">" lets the
  // title tag carry attributes.
  if (titleOpen > 0 && code > titleOpen && titleClose > code) return true;
  const int html = PosCI("<HTML>", text);
  const int headTag = PosCI("<HEAD>", text);
  const int title = PosCI("<TITLE>", text);
  return html > 0 && headTag > html && title > headTag && titleClose > title;
}

std::string Html404Message(const std::string& url) {
  return Cat({"<B>404 File Not Found...</B><P><P>URL:  ", url,
              ".<P><P>Please make sure the file is available and access is allowed to this file."});
}

std::string Check404Text(const std::string& head, const std::string& data, const std::string& url,
                         bool iisHint, const std::string& def) {
  std::string message = def;
  // The page is judged by head, but the IIS hint is looked for in data.
  if (IsHtmlText(head)) {
    message = Html404Message(url);
    if (iisHint && PosCI("IIS", data) > 0)
      message += "<P><P>If you are using an IIS webserver you must define appropriate MIME-Types.";
  }
  return message;
}

TransferVerdict JudgeTransfer(const TransferFacts& f) {
  TransferVerdict v;
  const std::string name = UrlFileName(f.url);
  const auto reason = [](const std::string& why) { return why.empty() ? "" : " (" + why + ")"; };
  // Precedence: abort, limit, HTTP status, read failure, write failure, then length. A transfer
  // hit by both a limit and a read error reports the limit.
  if (f.aborted) {
    v.fail = TNetFail::Aborted;
    v.message = "Download Aborted";
  } else if (f.limit != TLimitHit::None) {
    v.fail = TNetFail::Limit;
    v.message = Cat({name, " --- Error downloading file", reason(f.limitText)});
  } else if (f.status >= 400) {
    // An error page is never the file, whatever its length.
    v.fail = TNetFail::HttpStatus;
    const std::string why = NetFailReason(v.fail, 0, f.status);
    v.message = f.htmlBody ? Html404Message(f.url) + "<P><P>" + why : f.url + " --- " + why;
  } else if (f.readFailed) {
    v.fail = TNetFail::Read;
    v.message = Cat({name, " --- Error downloading file", reason(f.readError)});
  } else if (f.writeFailed) {
    v.fail = TNetFail::Write;
    v.message = Cat({name, " --- Error downloading file", reason("cannot write " + f.writePath)});
  } else if (f.length != kUnknownLength && f.received != f.length) {
    v.fail = TNetFail::Short;
    v.message = Cat({name, " --- Error downloading file",
                     reason("the connection ended after " + std::to_string(f.received) + " of " +
                            std::to_string(f.length) + " bytes")});
  } else {
    v.complete = true;
  }
  return v;
}

TransferFacts FactsOf(const TAnswerFacts& a) {
  TransferFacts facts;
  facts.url = a.url;
  facts.status = a.status;
  facts.length = a.length;
  facts.htmlBody = a.htmlBody;
  facts.limit = a.limit;
  facts.limitText = a.limitText;
  // An answer with no status line carries this as its read error, which JudgeTransfer shows once
  // readFailed is set.
  if (a.answered && a.status == 0) facts.readError = "no answer from the server";
  return facts;
}

TransferVerdict JudgeAnswer(const TAnswerFacts& a) {
  TransferFacts f = FactsOf(a);
  TransferVerdict v;
  // When no branch applies the verdict stays as constructed, which DownloadOnce takes as leave to
  // open the sink and read the body.
  if (!a.library) {
    v.fail = TNetFail::NoLibrary;
    v.message = "Unable to initialize \"WinINet.dll\"";
  } else if (a.aborted || a.limit != TLimitHit::None) {
    f.aborted = a.aborted;
    v = JudgeTransfer(f);
  } else if (!a.answered) {
    v.fail = TNetFail::Unreachable;
    v.message = "Unable to open Internet Connection: " + a.url;
    if (!a.cause.empty()) v.message += " (" + a.cause + ")";
  } else if (a.status == 0) {
    // The connection closed before the server said a word: a cut
    // connection, never a file.
    f.readFailed = true;
    v = JudgeTransfer(f);
  } else if (a.status == 304 && a.conditional) {
    v.fail = TNetFail::NotModified;
    v.message = a.url + " --- not modified since the copy kept";
  } else if (a.status >= 400) {
    // Nothing is written and the target stays as it is.
    v = JudgeTransfer(f);
  } else if (a.length == 0) {
    v.fail = TNetFail::Empty;
    v.message = a.url + " --- File Not Found !";
  }
  return v;
}

TNextAttempt NextAttempt(const TNetResult& r, const TAttempts& so) {
  // A proxy sign-in is asked for at most kSignInAsks times, and only when a prompt is set.
  if (r.fail == TNetFail::HttpStatus && r.status == 407)
    return so.canAsk && so.asks < kSignInAsks ? TNextAttempt::AskSignIn : TNextAttempt::Done;
  // With maxCuts 0, as HTTP_Download passes, a cut transfer is never resumed.
  return IsCut(r) && so.cuts < so.maxCuts ? TNextAttempt::Resume : TNextAttempt::Done;
}

std::string ConditionalHeaders(const TValidators& kept) {
  // A header value never holds a line end: one from the server that did
  // would end up as a header of its own.
  const auto clean = [](const std::string& v) {
    // A value holding CR or LF is dropped whole, so its header is not sent at all.
    return v.find_first_of("\r\n") == std::string::npos ? v : std::string();
  };
  std::string headers;
  if (!clean(kept.etag).empty()) headers += "If-None-Match: " + kept.etag + "\r\n";
  if (!clean(kept.lastModified).empty())
    headers += "If-Modified-Since: " + kept.lastModified + "\r\n";
  return headers;
}

uint32_t ResumePauseMs(int attempt, uint32_t firstMs) {
  // The first pause doubles per attempt, with attempt clamped to 0..kResumeAttempts-1: 500 ms at
  // attempt 2 gives 2000 ms.
  return firstMs << std::clamp(attempt, 0, kResumeAttempts - 1);
}

bool IsCut(const TNetResult& r) {
  // Only these failures leave a partial file worth continuing. A stall is a cut, but other limits
  // are not.
  return r.fail == TNetFail::Read || r.fail == TNetFail::Short ||
         (r.fail == TNetFail::Limit && r.limit == TLimitHit::Stalled);
}

std::string RangeHeaders(uint64_t offset, const std::string& validator) {
  // Under HTTP's If-Range, a server whose file no longer matches the validator sends the whole
  // file instead of the rest.
  if (offset == 0 || validator.empty() || validator.find_first_of("\r\n") != std::string::npos)
    return "";
  return "Range: bytes=" + std::to_string(offset) + "-\r\nIf-Range: " + validator + "\r\n";
}

bool ParseContentRange(const std::string& text, uint64_t& first, uint64_t& last, uint64_t& total) {
  const std::string t = Trim(text);
  // "bytes 100-999/1000" gives 100, 999 and 1000. An unknown total "*" fails, since
  // ParseContentLength takes only digits.
  if (t.compare(0, 6, "bytes ") != 0) return false;
  const size_t dash = t.find('-', 6), slash = t.find('/', 6);
  if (dash == std::string::npos || slash == std::string::npos || dash > slash) return false;
  return ParseContentLength(t.substr(6, dash - 6), first) &&
         ParseContentLength(t.substr(dash + 1, slash - dash - 1), last) &&
         ParseContentLength(t.substr(slash + 1), total) && first <= last && last < total;
}

TResume JudgeResume(uint32_t status, const std::string& contentRange, uint64_t offset,
                    uint64_t& total) {
  // A 200 means the server ignored the range and is sending the whole file from the start.
  if (status == 200) return TResume::Fresh;
  uint64_t first = 0, last = 0;
  // Offset 100 with "bytes 100-999/1000" appends up to a total of 1000. A range that starts
  // elsewhere or stops before the end means retry without the partial.
  if (status == 206 && ParseContentRange(contentRange, first, last, total) && first == offset &&
      last + 1 == total)
    return TResume::Append;
  return TResume::Retry;
}

namespace {
// The internet library's error codes that say what went wrong (its own
// texts are missing under some systems, and say little about certificates).
struct TCodeText {
  uint16_t code;
  const char* text;
};
constexpr TCodeText kCodeTexts[] = {
    {12002, "timed out"},
    {12005, "invalid address"},
    {12006, "invalid address"},
    {12007, "server name not found"},
    {12029, "connection refused"},
    {12030, "connection cut"},
    {12031, "connection reset"},
    {12037, "certificate expired or not yet valid"},
    {12038, "certificate for another name"},
    {12044, "client certificate required"},
    {12045, "certificate not from a trusted authority"},
    {12055, "certificate has errors"},
    {12056, "certificate revocation not checked"},
    // Also what Wine says for an authority it does not know.
    {12057, "certificate not trusted (unknown authority, or no revocation check)"},
    {12152, "not an HTTP answer"},
    {12157, "no secure channel"},
    {12169, "certificate not valid"},
    {12170, "certificate revoked"},
    {12175, "answer not decodable"},
};
} // namespace

std::string NetFailReason(TNetFail kind, uint32_t code, uint32_t status) {
  // Only Unreachable and Read look up the library code; the other kinds ignore it, and any kind
  // not listed yields "".
  switch (kind) {
  case TNetFail::ProxySignIn:
    return "the proxy asks for a sign-in (HTTP 407)";
  case TNetFail::ProxyRefused:
    return "the proxy refused the sign-in (HTTP 407)";
  case TNetFail::HttpStatus:
    return "HTTP error " + std::to_string(status);
  case TNetFail::Unreachable:
  case TNetFail::Read:
    break;
  default:
    return "";
  }
  for (const TCodeText& c : kCodeTexts)
    if (c.code == code)
      // TLS failures say so: the rest of the table is the connection's.
      return (c.code >= 12037 && c.code <= 12057) || c.code >= 12157
                 ? std::string("secure connection failed: ") + c.text
                 : c.text;
  // A code not in the table yields "", and callers then show no reason.
  return "";
}
