/*
 * Implements the portable rules that the header declares. The functions are plain string and
 * number functions with no shared state, so any of them can be called in any order. JudgeTransfer
 * builds its messages from UrlFileName and Html404Message. Check404Text relies on IsHtmlText for
 * its test of the page.
 */
#include "net/InetHTTP.h"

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

// For example, a total of 50 gives 5, a total of 5 gives 0, which is raised to 1, and
// kUnknownLength gives 429496729, which is cut to 8192.
uint32_t DownloadBlockSize(uint32_t total) {
  return std::clamp<uint32_t>(total / 10, 1, 8192);
}

uint64_t DownloadRangeMax(uint32_t total, uint32_t blockSize) {
  if (blockSize == 0) blockSize = 1;
  // This rounds up so that a last partial block gets its own step. For example, 20000 bytes in
  // blocks of 2000 gives 10 + 1 = 11.
  return (uint64_t(total) + blockSize - 1) / blockSize + 1;
}

std::string DownloadTempPath(const std::string& target, uint32_t length, uint32_t dosDateTime) {
  // The sum is taken in 32 bits and wraps around, so the name stays a single unsigned 32-bit
  // number.
  return Cat({target, ".", std::to_string(static_cast<uint32_t>(length + dosDateTime))});
}

bool IsHtmlText(const std::string& head) {
  const std::string text = head.substr(0, 1000);
  const int titleOpen = PosCI("<TITLE", text);
  const int code = PosCI("404", text);
  const int titleClose = PosCI("</TITLE>", text);
  // Here the title tag may carry attributes. The second test needs a bare "<TITLE>".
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
  if (IsHtmlText(head)) {
    message = Html404Message(url);
    // The IIS hint is searched for in the whole data, not just the head. It is added only when the
    // page was recognised.
    if (iisHint && PosCI("IIS", data) > 0)
      message += "<P><P>If you are using an IIS webserver you must define appropriate MIME-Types.";
  }
  return message;
}

TransferVerdict JudgeTransfer(const TransferFacts& f) {
  TransferVerdict v;
  const std::string name = UrlFileName(f.url);
  // An empty reason adds nothing, not an empty "()".
  const auto reason = [](const std::string& why) { return why.empty() ? "" : " (" + why + ")"; };
  if (f.aborted) {
    v.message = "Download Aborted";
  } else if (f.status >= 400) {
    // An error page is never the file, whatever its length.
    v.message =
        f.htmlBody ? Html404Message(f.url) : f.url + " --- HTTP error " + std::to_string(f.status);
  } else if (f.readFailed) {
    v.message = Cat({name, " --- Error downloading file", reason(f.readError)});
  } else if (f.writeFailed) {
    v.message = Cat({name, " --- Error downloading file", reason("cannot write " + f.writePath)});
  } else if (f.length != kUnknownLength && f.received != f.length) {
    v.message = Cat({name, " --- Error downloading file",
                     reason("the connection ended after " + std::to_string(f.received) + " of " +
                            std::to_string(f.length) + " bytes")});
  } else {
    v.complete = true;
  }
  return v;
}
