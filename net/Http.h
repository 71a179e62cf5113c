// HTTP through the system's internet library: a connection check, a
// content-length query, a block-by-block download with progress, rate and
// abort, and the check that recognises an HTML error page a web server sent
// instead of the file.
//
// The rules (addresses, block sizes, temporary names, page recognition, the
// verdict on a finished transfer) are portable; the transfer itself is in
// the Windows build only.
#pragma once
#include "net/TransferWatch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <functional>
#include <string>

class IProgressListener;
class ScopedHandle;

// --- Portable rules ------------------------------------------------------

// The content length when the server sent none (or the query failed).
constexpr uint64_t kUnknownLength = UINT64_MAX;

// The URL has a scheme of its own ("http://", "https://", "ftp://", ...).
bool HasUrlScheme(const std::string& url);
// The address a download request opens: "http://" in front unless the URL
// already names a scheme.
std::string RequestUrl(const std::string& url);
// The last path part of the URL, for messages ("/" counts as "\").
std::string UrlFileName(const std::string& url);

// A Content-Length value: decimal digits, blanks around them allowed. False
// for anything else, or a number of 2^64 - 1 and more.
bool ParseContentLength(const std::string& text, uint64_t& length);
// Bytes per read: a tenth of the total, 1 ... 8192.
uint32_t DownloadBlockSize(uint64_t total);
// The progress range of a transfer: one step per block, plus one. An
// unknown length counts as 2^32 - 1 bytes.
uint64_t DownloadRangeMax(uint64_t total, uint32_t blockSize);
// A read of a body waits until its buffer is full, and each one costs a few
// trips to the system however much the socket holds. The next read's size:
// doubled, up to kMaxReadSize, after a read that filled its buffer within
// kQuickReadMs; halved, down to base, after one that took over kSlowReadMs,
// so that a slow line still shows bytes coming often.
constexpr uint32_t kMaxReadSize = 1024 * 1024;
constexpr uint32_t kQuickReadMs = 20;
constexpr uint32_t kSlowReadMs = 200;
uint32_t NextReadSize(uint32_t size, uint32_t base, bool filled, uint32_t tookMs);
// target + "." + (length + DOS date-time, 32 bits): a changed file on the
// server gets another name, so a partial file is only ever resumed from
// the same file.
std::string DownloadTempPath(const std::string& target, uint64_t length, uint32_t dosDateTime);

// The first 1000 characters are an HTML page: a title holding "404", or
// html, head and title tags in that order (letter case ignored).
bool IsHtmlText(const std::string& head);
// "<B>404 File Not Found...</B>..." for the URL.
std::string Html404Message(const std::string& url);
// def, or the 404 message when head is an HTML page; with iisHint and "IIS"
// in data, a hint about MIME types follows.
std::string Check404Text(const std::string& head, const std::string& data, const std::string& url,
                         bool iisHint, const std::string& def);

// Why a transfer failed. The flow reads the kind; the message is for the
// user and the logs.
enum class TNetFail {
  None,
  NoLibrary,    // the internet library could not be loaded
  Unreachable,  // the address could not be opened at all
  HttpStatus,   // the server answered with an error status
  Empty,        // the server announced an empty file
  Read,         // the connection failed during the body
  Write,        // the body could not be kept
  Short,        // the body ended before its announced length
  Aborted,      // the user or the program stopped it
  Limit,        // past a time or size limit (TTransferLimits)
  NotModified,  // 304: the copy the caller keeps is still the file
  ProxySignIn,  // 407 and no sign-in to send (none given, or not asked for)
  ProxyRefused, // 407 again after the sign-in was sent
};
// What went wrong, for the user: from the kind, the system's error code of
// the failed call (0: none) and the HTTP status (0: none). Empty when there
// is nothing to add to the message.
std::string NetFailReason(TNetFail kind, uint32_t code, uint32_t status);
// What identifies a version of a file on the server: its Last-Modified and
// ETag headers, as the server sent them.
struct TValidators {
  std::string lastModified;
  std::string etag;
  bool empty() const { return lastModified.empty() && etag.empty(); }
};
// The headers of a request that asks for the file only when it changed
// since the copy with these validators ("" when there are none).
std::string ConditionalHeaders(const TValidators& kept);
struct TNetResult {
  TNetFail fail = TNetFail::None;
  std::string message; // empty exactly on success
  std::string reason;  // what the system said, when the message does not say it; for logs
  std::string cause;   // NetFailReason (also in the message), for texts that add it
  uint32_t status = 0; // the HTTP status, 0 when none came
  TLimitHit limit = TLimitHit::None;
  std::string retryAfter; // the Retry-After header, and the answer's Date
  std::string date;
  TValidators validators; // of the file received
  bool ok() const { return fail == TNetFail::None; }
};

// --- Resuming a cut transfer ---------------------------------------------

// A cut transfer is resumed this often within one run, after a pause of
// ResumePauseMs(attempt) (1, 2, 4, 8, 16 s).
constexpr int kResumeAttempts = 5;
uint32_t ResumePauseMs(int attempt, uint32_t firstMs = 1000);
// The connection was cut (read error, short body, stalled): what arrived
// is worth keeping.
bool IsCut(const TNetResult& result);
// The request headers for the rest of a partial file of offset bytes,
// only if it is still the file of the validator (an ETag or a date).
std::string RangeHeaders(uint64_t offset, const std::string& validator);
// "bytes first-last/total"; false for anything else (or an unknown total).
bool ParseContentRange(const std::string& text, uint64_t& first, uint64_t& last, uint64_t& total);
enum class TResume {
  Append, // 206 with the range asked for: the rest follows
  Fresh,  // 200: the whole file follows (the server ignores ranges, or it changed)
  Retry,  // 416, or a range that does not fit: ask again without one
};
TResume JudgeResume(uint32_t status, const std::string& contentRange, uint64_t offset,
                    uint64_t& total);

// What happened to one transfer once the loop ended.
struct TransferFacts {
  std::string url;
  uint32_t status = 200;            // HTTP status; 0 when unknown
  uint64_t length = kUnknownLength; // Content-Length
  uint64_t received = 0;
  bool htmlBody = false; // status >= 400 and the body is an HTML page
  bool readFailed = false;
  std::string readError; // the system's or the server's reason, may be empty
  bool writeFailed = false;
  std::string writePath;
  bool aborted = false;
  TLimitHit limit = TLimitHit::None;
  std::string limitText; // LimitText of limit
};
struct TransferVerdict {
  TNetFail fail = TNetFail::None;
  std::string message; // empty: the data arrived complete
  bool complete = false;
};
// An abort wins, then a limit; an error status never counts as a good
// download; a read or write error or a transfer short of a known length is
// an error; one without a length that ended cleanly is complete.
TransferVerdict JudgeTransfer(const TransferFacts& facts);

// What came of a request before any byte of its body.
struct TAnswerFacts {
  std::string url;
  bool library = true; // the internet library and a worker were there
  bool aborted = false;
  TLimitHit limit = TLimitHit::None; // hit before the body
  std::string limitText;             // LimitText of limit
  bool answered = false;
  std::string cause;   // why the request could not be made, when it could not
  uint32_t status = 0; // 0: no status line
  uint64_t length = kUnknownLength;
  bool htmlBody = false;    // status >= 400 and the body is an HTML page
  bool conditional = false; // the request named a copy the caller keeps
};
// The ladder of outcomes before the body: no library, an abort or a limit,
// no answer, no status line (a cut connection), 304 for a kept copy, an
// error status, an empty file. TNetFail::None: receive the body.
TransferVerdict JudgeAnswer(const TAnswerFacts& facts);
// What the answer says of the transfer, before its body.
TransferFacts FactsOf(const TAnswerFacts& answer);

// A proxy's sign-in is asked for this often in one download, at most.
constexpr int kSignInAsks = 3;
// What follows a transfer: the one retry policy of a download.
enum class TNextAttempt {
  Done,      // the result stands
  AskSignIn, // ask the user for the proxy's sign-in, then again
  Resume,    // after a pause, again for the rest (or the whole, without a partial)
};
struct TAttempts {
  int cuts = 0;        // resumes so far
  int asks = 0;        // sign-ins asked for so far
  int maxCuts = 0;     // resumes allowed (0: none, as for a file kept in memory)
  bool canAsk = false; // someone is there to ask
};
TNextAttempt NextAttempt(const TNetResult& result, const TAttempts& so);

// Receives the body of a download: into memory, into a file, or wherever
// the caller wants it.
class IDownloadSink {
public:
  virtual ~IDownloadSink() = default;
  // The body is about to arrive: its length (kUnknownLength when the server
  // sent none) and the DOS date-time the server gives the file. False when
  // nothing can be received (Where() names what failed).
  virtual bool Open(uint64_t length, uint32_t dosDateTime) = 0;
  virtual bool Write(const char* data, size_t n) = 0;
  // Every byte written is kept (a file is flushed and closed).
  virtual bool Flush() = 0;
  // The whole body of received bytes arrived: make it the result. The
  // error text, empty on success.
  virtual std::string Commit(uint64_t received, const std::string& fileName) = 0;
  // Where the body goes, for an error message.
  virtual std::string Where() const = 0;
  // The transfer failed: nothing of it is kept.
  virtual void Discard() = 0;
  // Resuming, where the sink can. A partial body of an earlier transfer:
  // its size and the validator of the answer it came from.
  virtual bool Partial(uint64_t& offset, std::string& validator) {
    (void)offset, (void)validator;
    return false;
  }
  // Go on with the partial; false when the answer (length, date) is not
  // the partial's file.
  virtual bool Resume(uint64_t length, uint32_t dosDateTime, uint64_t offset) {
    (void)length, (void)dosDateTime, (void)offset;
    return false;
  }
  // The partial is of no use any more.
  virtual void DropPartial() {}
  // The validator of the answer being received, kept for a resume.
  virtual void KeepValidator(const std::string& validator) { (void)validator; }
  // The transfer was cut: keep what arrived for a later resume.
  virtual void KeepPartial() { Discard(); }
};

// The body into a string.
class TMemorySink : public IDownloadSink {
public:
  explicit TMemorySink(std::string& data) : data_(data) { data_.clear(); }
  bool Open(uint64_t, uint32_t) override { return true; }
  bool Write(const char* data, size_t n) override {
    data_.append(data, n);
    return true;
  }
  bool Flush() override { return true; }
  std::string Commit(uint64_t, const std::string&) override { return ""; }
  std::string Where() const override { return "memory"; }
  void Discard() override { std::string().swap(data_); }

private:
  std::string& data_;
};

// --- Windows build only --------------------------------------------------

// The body into target. It is written into a temporary file beside the
// target (DownloadTempPath; what earlier transfers left there is deleted
// first), and only a complete transfer replaces the target.
class TFileSink : public IDownloadSink {
public:
  explicit TFileSink(const std::string& target);
  ~TFileSink() override;
  TFileSink(const TFileSink&) = delete;
  TFileSink& operator=(const TFileSink&) = delete;
  bool Open(uint64_t length, uint32_t dosDateTime) override;
  bool Write(const char* data, size_t n) override;
  bool Flush() override;
  std::string Commit(uint64_t received, const std::string& fileName) override;
  std::string Where() const override { return tempPath_; }
  void Discard() override;
  bool Partial(uint64_t& offset, std::string& validator) override;
  bool Resume(uint64_t length, uint32_t dosDateTime, uint64_t offset) override;
  void DropPartial() override;
  void KeepValidator(const std::string& validator) override;
  void KeepPartial() override;

private:
  bool WriteOut();
  bool WriteBlock(const char* data, size_t n);
  std::string target_;
  std::string tempPath_;
  std::string partialPath_; // a partial file found beside the target
  bool validatorKept_ = false;
  std::unique_ptr<ScopedHandle> file_; // none once closed
  std::string buffer_;
};

// The internet library reports a connection; otherwise error holds the
// system's error text.
bool IsInternetConnected(std::string& error);
// Every call below that goes over the network runs it on a worker thread
// and waits pumping the caller's messages: the caller's windows keep
// answering, whatever the server does, and a limit or the abort flag ends
// the wait at once (a call the system cannot cancel is left to end on its
// own thread). Tests shorten the time limits with the environment variable
// VELSTUB_NET_LIMITS ("connect,stall,total" in milliseconds).

// The content length of the URL, -1 when it cannot be had (within the
// connect limit).
int64_t HTTP_GetFileSize(const std::string& url);
// Downloads url into the sink with one request. showWindow: a window to
// show when the transfer starts (nullptr: none). progress may be nullptr.
// prime: the URL is opened once (a HEAD request) first.
// ifChanged: validators of a copy the caller keeps; a 304 answer then ends
// in TNetFail::NotModified.
TNetResult HTTP_Download(void* showWindow, const std::string& url, IDownloadSink& sink,
                         IProgressListener* progress, const TTransferLimits& limits,
                         bool prime = false, const TValidators& ifChanged = {});
// HTTP_Download into target (a TFileSink), primed unless told otherwise.
TNetResult HTTP_DownloadFile_Incremental(void* showWindow, const std::string& url,
                                         const std::string& target, IProgressListener* progress,
                                         const TTransferLimits& limits = LargeFileLimits(),
                                         bool prime = true);
// The HTML page test on the data, or on the first 1000 bytes of a file.
bool IsHtmlPage(const std::string& path, const std::string& data);
std::string Check404Page(const std::string& path, const std::string& data, const std::string& url,
                         bool iisHint, const std::string& def);
// Proxy sign-in. A proxy that answers 407 is sent the user name and
// password typed in for it, kept in memory for the rest of the process
// (never written anywhere). Only a caller that allows it asks the user: up
// to kSignInAsks times per download (refused: the proxy refused the last
// one), on the calling thread. The ask fills in user (shown as typed
// before) and password; false when the user declined.
using TAskSignIn = std::function<bool(bool refused, std::string& user, std::string& password)>;
// How to ask from now on; an empty one: never ask (a silent setup, an
// automatic probe).
void SetProxySignIn(TAskSignIn ask);
// A worker of a transfer given up is still inside the library.
bool TransferWorkersRunning();
// Releases the internet library (at the end of the main window).
void UnloadInternetLibrary();
