// HTTP through the system's internet library: a connection check, a
// content-length query, a block-by-block download with progress, rate and
// abort, and the check that recognises an HTML error page a web server sent
// instead of the file.
//
// The rules (addresses, block sizes, temporary names, page recognition, the
// verdict on a finished transfer) are portable; the transfer itself is in
// the Windows build only.
#pragma once
#include <cstdint>
#include <string>

class TProgBar;

// --- Portable rules ------------------------------------------------------

// The content length when the server sent none (or the query failed).
constexpr uint32_t kUnknownLength = 0xFFFFFFFFu;

// The URL has a scheme of its own ("http://", "https://", "ftp://", ...).
bool HasUrlScheme(const std::string& url);
// The address a download request opens: "http://" in front unless the URL
// already names a scheme.
std::string RequestUrl(const std::string& url);
// The last path part of the URL, for messages ("/" counts as "\").
std::string UrlFileName(const std::string& url);

// Bytes per read: a tenth of the total, 1 ... 8192.
uint32_t DownloadBlockSize(uint32_t total);
// The progress range of a transfer: one step per block, plus one.
uint64_t DownloadRangeMax(uint32_t total, uint32_t blockSize);
// target + "." + (length + DOS date-time, 32 bits): a changed file on the
// server gets another name, so an interrupted transfer is never resumed.
std::string DownloadTempPath(const std::string& target, uint32_t length, uint32_t dosDateTime);

// The first 1000 characters are an HTML page: a title holding "404", or
// html, head and title tags in that order (letter case ignored).
bool IsHtmlText(const std::string& head);
// "<B>404 File Not Found...</B>..." for the URL.
std::string Html404Message(const std::string& url);
// def, or the 404 message when head is an HTML page; with iisHint and "IIS"
// in data, a hint about MIME types follows.
std::string Check404Text(const std::string& head, const std::string& data, const std::string& url,
                         bool iisHint, const std::string& def);

// What happened to one transfer once the loop ended.
struct TransferFacts {
  std::string url;
  uint32_t status = 200;            // HTTP status; 0 when unknown
  uint32_t length = kUnknownLength; // Content-Length
  uint64_t received = 0;
  bool htmlBody = false; // status >= 400 and the body is an HTML page
  bool readFailed = false;
  std::string readError; // the system's or the server's reason, may be empty
  bool writeFailed = false;
  std::string writePath;
  bool aborted = false;
};
struct TransferVerdict {
  std::string message; // empty: the data arrived complete
  bool complete = false;
};
// An abort wins; an error status never counts as a good download; a read
// or write error or a transfer short of a known length is an error; one
// without a length that ended cleanly is complete.
TransferVerdict JudgeTransfer(const TransferFacts& facts);

// --- Windows build only --------------------------------------------------

// The internet library reports a connection; otherwise error holds the
// system's error text.
bool IsInternetConnected(std::string& error);
// Opens the URL once and closes it again unread.
void PrimeUrl(const std::string& url);
// The content length of the URL, -1 when it cannot be had.
int32_t HTTP_GetFileSize(const std::string& url);
// Downloads url into target (or, with an empty target, into *data).
// showWindow: a window to show when the transfer starts (nullptr: none).
// The message is empty on success; a partial transfer stays in a file
// beside the target and the target is replaced only by a complete one.
// progress may be nullptr. Returns message.empty().
bool HTTP_DownloadFile_Incremental(void* showWindow, const std::string& url,
                                   const std::string& target, std::string& message,
                                   TProgBar* progress, std::string* data = nullptr);
// The HTML page test on the data, or on the first 1000 bytes of a file.
bool IsHtmlPage(const std::string& path, const std::string& data);
std::string Check404Page(const std::string& path, const std::string& data, const std::string& url,
                         bool iisHint, const std::string& def);
// Releases the internet library (at the end of the main window).
void UnloadInternetLibrary();
