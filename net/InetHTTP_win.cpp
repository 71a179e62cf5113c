// The transfer through WinINet. The library is bound at run time from the
// system folder: it is not among the libraries Windows always takes from
// there, and a setup runs from a downloads folder.
#include "net/InetHTTP.h"

#include "net/DownloadAbort.h"
#include "net/WinInet_win.h"
#include "support/BytesRate.h"
#include "support/Files.h"
#include "support/SysLib.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "support/VDebugPlatform.h"
#include "support/Process.h"
#include "support/ProgressListener.h"
#include "support/ScopedHandle.h"
#include "ui/VMsgBox.h"

#include <windows.h>

#include <wininet.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
WinInet g_inet;
} // namespace

WinInet& WinInetApi() {
  if (!g_inet.tried) {
    g_inet.tried = true;
    g_inet.module = LoadSystemLibrary("WinINet.dll");
    HMODULE m = g_inet.module;
    g_inet.getConnectedState = BindProc<GetConnectedStateFn>(m, "InternetGetConnectedState");
    g_inet.closeHandle = BindProc<CloseHandleFn>(m, "InternetCloseHandle");
    g_inet.open = BindProc<OpenFn>(m, "InternetOpenA");
    g_inet.openUrl = BindProc<OpenUrlFn>(m, "InternetOpenUrlA");
    g_inet.queryInfo = BindProc<QueryInfoFn>(m, "HttpQueryInfoA");
    g_inet.readFile = BindProc<ReadFileFn>(m, "InternetReadFile");
    g_inet.dataAvailable = BindProc<DataAvailableFn>(m, "InternetQueryDataAvailable");
    g_inet.setOption = BindProc<SetOptionFn>(m, "InternetSetOptionA");
    g_inet.lastResponse = BindProc<LastResponseFn>(m, "InternetGetLastResponseInfoA");
    g_inet.crackUrl = BindProc<CrackUrlFn>(m, "InternetCrackUrlA");
    g_inet.connect = BindProc<ConnectFn>(m, "InternetConnectA");
    g_inet.openRequest = BindProc<OpenRequestFn>(m, "HttpOpenRequestA");
    g_inet.sendRequest = BindProc<SendRequestFn>(m, "HttpSendRequestA");
  }
  return g_inet;
}

namespace {

const WinInet& Inet() {
  return WinInetApi();
}

// A proxy's sign-in, as the user typed it: for this process only.
struct SignIn {
  std::string user, password;
};
SignIn g_signIn;
const TProxyPrompt* g_prompt = nullptr;

// The reason of a failed read: the library's own text for its error codes,
// else the server's last response.
std::string ReadErrorText(DWORD code) {
  const std::string own = NetFailReason(TNetFail::Read, code, 0);
  if (!own.empty()) return own;
  if (code != 0) {
    const std::string text = SystemErrorText(code, Inet().module);
    if (!text.empty()) return text;
  }
  if (Inet().lastResponse) {
    char buf[512];
    DWORD err = 0;
    DWORD len = sizeof buf;
    if (Inet().lastResponse(&err, buf, &len) && len > 0 && len < sizeof buf)
      return Trim(std::string(buf, len));
  }
  return code != 0 ? "error " + std::to_string(code) : "";
}

// Deletes what earlier transfers left (target.*) but not the target, which
// may only go once a whole new file is there. A target without a file name
// would make the mask match a folder's dot-files.
void DeleteLeftovers(const std::string& target) {
  const std::string name = ExtractFileName(target);
  if (!name.empty()) DeleteFiles(target + ".*", true, name);
}

} // namespace

TFileSink::TFileSink(const std::string& target) : target_(target) {}

TFileSink::~TFileSink() {
  Flush();
}

// The file that keeps a partial file's validator.
std::string ValidatorPath(const std::string& temp) {
  return temp + ".v";
}

bool TFileSink::Partial(uint64_t& offset, std::string& validator) {
  // target.N with its target.N.v: what a cut transfer left.
  const std::string name = ExtractFileName(target_);
  if (name.empty()) return false;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((target_ + ".*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::string folder = target_.substr(0, target_.size() - name.size());
  do {
    const std::string path = folder + fd.cFileName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY || EndsWith(".v", path, true)) continue;
    const std::string kept = ReadFileToString(ValidatorPath(path), 1024);
    const int64_t size = FileSizeByName(path);
    if (!kept.empty() && size > 0) {
      partialPath_ = path;
      offset = static_cast<uint64_t>(size);
      validator = kept;
      break;
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return !partialPath_.empty();
}

bool TFileSink::Resume(uint64_t length, uint32_t dosDateTime, uint64_t offset) {
  // The answer's length and date name the file: the partial must be it.
  tempPath_ = DownloadTempPath(target_, length, dosDateTime);
  if (partialPath_.empty() || !SameTextTrimmed(tempPath_, partialPath_) ||
      FileSizeByName(tempPath_) != static_cast<int64_t>(offset))
    return false;
  file_ = std::make_unique<ScopedHandle>(CreateFileA(tempPath_.c_str(), GENERIC_WRITE,
                                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER zero{};
  if (*file_ && SetFilePointerEx(file_->Get(), zero, nullptr, FILE_END)) {
    validatorKept_ = true;
    return true;
  }
  file_.reset();
  return false;
}

void TFileSink::DropPartial() {
  if (partialPath_.empty()) return;
  DeleteFileForced(partialPath_);
  DeleteFileForced(ValidatorPath(partialPath_));
  partialPath_.clear();
}

void TFileSink::KeepValidator(const std::string& validator) {
  validatorKept_ =
      !validator.empty() && WriteStringToFile(ValidatorPath(tempPath_), validator, 0, false);
}

void TFileSink::KeepPartial() {
  // Without a validator no later answer can be trusted to continue it.
  if (!validatorKept_) {
    Discard();
    return;
  }
  Flush();
}

bool TFileSink::Open(uint64_t length, uint32_t dosDateTime) {
  // What earlier transfers left is thrown away: this answer is the whole
  // file (a resume goes through Resume).
  tempPath_ = DownloadTempPath(target_, length, dosDateTime);
  DeleteLeftovers(target_);
  partialPath_.clear();
  file_ = std::make_unique<ScopedHandle>(CreateFileA(tempPath_.c_str(), GENERIC_WRITE,
                                                     FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (*file_) return true;
  file_.reset();
  return false;
}

bool TFileSink::Write(const char* data, size_t n) {
  // Blocks are gathered: one system call per 256 KB instead of per block.
  constexpr size_t kGather = 256 * 1024;
  if (!file_) return false;
  buffer_.append(data, n);
  return buffer_.size() < kGather || WriteOut();
}

bool TFileSink::WriteOut() {
  if (!file_) return false;
  if (buffer_.empty()) return true;
  DWORD written = 0;
  const bool ok = WriteFile(file_->Get(), buffer_.data(), static_cast<DWORD>(buffer_.size()),
                            &written, nullptr) &&
                  written == buffer_.size();
  buffer_.clear();
  return ok;
}

bool TFileSink::Flush() {
  if (!file_) return false;
  bool ok = WriteOut();
  if (!file_->Close()) ok = false;
  file_.reset();
  return ok;
}

void TFileSink::Discard() {
  Flush();
  if (tempPath_.empty()) return;
  DeleteFileForced(tempPath_);
  DeleteFileForced(ValidatorPath(tempPath_));
}

std::string TFileSink::Commit(uint64_t received, const std::string& fileName) {
  // Only a whole file replaces the target.
  if (FileSizeByName(tempPath_) != static_cast<int64_t>(received))
    return Cat({fileName, " --- Error downloading file (cannot write ", tempPath_, ")"});
  DeleteFileForced(target_);
  if (!MoveFileA(tempPath_.c_str(), target_.c_str()))
    return Cat({fileName, " --- Error downloading file (cannot replace ", target_, ")"});
  DeleteFileForced(ValidatorPath(tempPath_));
  return "";
}

bool IsInternetConnected(std::string& error) {
  error.clear();
  DWORD flags = 0;
  if (Inet().getConnectedState && Inet().getConnectedState(&flags, 0)) return true;
  error = LastErrorText();
  return false;
}

namespace {

// --- Transfers on a worker thread ----------------------------------------
//
// The worker makes the blocking calls and only moves bytes: the thread that
// waits for it keeps pumping its messages, writes the body where it goes,
// shows progress and keeps the limits. Giving up never waits for the
// worker: Windows ends a blocking call when its handle is closed, Wine does
// not, and then the call ends on the worker's own thread when the server
// lets it.

enum class JobKind { Get, Size };

// The answer's status and headers, as the worker read them.
struct Answer {
  DWORD status = 0;
  uint64_t length = kUnknownLength;
  uint32_t dosTime = 0;
  std::string head; // the start of an error page
  std::string retryAfter, date, contentRange;
  TValidators validators;
};

// What the worker and the waiting thread share. Each holds a reference; the
// last one out frees it, so a worker that wakes late writes nowhere but
// here.
//
// Every internet handle the worker opens is held here, and only the worker
// closes one, with a single exception: a cancel closes the handle whose
// call is running (Windows ends a blocking call that way). The worker opens
// one chain at a time (internet, connection, request) and calls only on
// the deepest handle, so that close takes no handle the worker still
// holds; a handle a cancelled call returns went with its parent. The
// library hands a freed handle number out again: a late worker must never
// close or use one it no longer owns.
struct NetJob {
  LONG refs = 2;
  CRITICAL_SECTION cs;
  HANDLE wake = nullptr;                             // auto reset: the worker has news
  HANDLE go = nullptr;                               // manual reset: read the body, or stop
  CONDITION_VARIABLE room = CONDITION_VARIABLE_INIT; // the waiter took the bytes
  // Set before the worker starts.
  JobKind kind = JobKind::Get;
  std::string url;
  TTransferLimits limits;
  bool prime = false;
  std::string headers; // of the request
  SignIn signIn;
  DWORD readSize = 8192;
  // Under cs from here on.
  bool cancel = false;
  bool cutInCall = false; // the cancel closes the handle of a running call, cut
  bool cutClosed = false;
  HINTERNET cut = nullptr;
  CONDITION_VARIABLE closed = CONDITION_VARIABLE_INIT; // cut is closed
  bool readBody = false;
  HINTERNET inet = nullptr, conn = nullptr, req = nullptr;
  HINTERNET inCall = nullptr; // the handle of the library call running
  bool answered = false;
  bool finished = false;
  bool noLibrary = false;
  DWORD openError = 0;
  Answer answer;
  std::string bytes; // received, not taken yet
  bool readFailed = false;
  std::string readError;
  int64_t size = -1; // JobKind::Size

  NetJob() {
    InitializeCriticalSection(&cs);
    wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~NetJob() {
    for (HANDLE h : {wake, go})
      if (h) CloseHandle(h);
    DeleteCriticalSection(&cs);
  }
  NetJob(const NetJob&) = delete;
  NetJob& operator=(const NetJob&) = delete;
};

using Slot = HINTERNET NetJob::*;

// At most this much waits for the waiting thread: a fast server and a slow
// disk never fill memory.
constexpr size_t kMaxQueued = 256 * 1024;

class JobLock {
public:
  explicit JobLock(NetJob& j) : cs_(j.cs) { EnterCriticalSection(&cs_); }
  ~JobLock() { LeaveCriticalSection(&cs_); }
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;

private:
  CRITICAL_SECTION& cs_;
};

// Workers that have not ended: the library stays loaded while one may
// still be inside it.
volatile LONG g_liveWorkers = 0;

void Release(NetJob* j) {
  if (InterlockedDecrement(&j->refs) == 0) delete j;
}

void CloseInet(HINTERNET h) {
  if (h && Inet().closeHandle) Inet().closeHandle(h);
}

bool EnterCall(NetJob& j, HINTERNET h) {
  JobLock lock(j);
  if (j.cancel) return false;
  j.inCall = h;
  return true;
}

bool LeaveCall(NetJob& j) {
  JobLock lock(j);
  j.inCall = nullptr;
  return !j.cancel;
}

// Runs call, a library call on h, unless the job was cancelled; the job
// knows meanwhile that a call on h runs. False once the job is cancelled:
// then the worker stops.
template <class Call> bool LibCall(NetJob& j, HINTERNET h, Call call) {
  if (!EnterCall(j, h)) return false;
  call();
  return LeaveCall(j);
}

// Hands a new handle to the job. False when the job was cancelled: the
// handle is closed then, unless the cancel closed its parent during the
// call that made it (it went with the parent).
bool Keep(NetJob& j, Slot slot, HINTERNET h) {
  bool close;
  {
    JobLock lock(j);
    if (!j.cancel) {
      j.*slot = h;
      return true;
    }
    close = !j.cutInCall;
  }
  if (close) CloseInet(h);
  return false;
}

// The worker closes a handle it holds (a cancel cannot take it any more),
// once the handle a cancel closes is closed: a parent closed first would
// take that one with it, and its number could be another's by then.
void Drop(NetJob& j, Slot slot) {
  HINTERNET h;
  {
    JobLock lock(j);
    while (j.cutInCall && !j.cutClosed)
      SleepConditionVariableCS(&j.closed, &j.cs, INFINITE);
    h = j.*slot;
    j.*slot = nullptr;
  }
  CloseInet(h);
}

DWORD WINAPI CloseProc(void* param) {
  NetJob* j = static_cast<NetJob*>(param);
  CloseInet(j->cut);
  {
    JobLock lock(*j);
    j->cutClosed = true;
  }
  WakeAllConditionVariable(&j->closed);
  Release(j);
  InterlockedDecrement(&g_liveWorkers);
  return 0;
}

// Closing a request can take long: the library may first read what is left
// of the body (Wine does, even 200 MB of it), and Wine closes a handle only
// once its call returned. It is done on a thread of its own, never on the
// thread that gave up waiting.
void CloseLater(NetJob& j) {
  InterlockedIncrement(&g_liveWorkers);
  InterlockedIncrement(&j.refs);
  HANDLE t =
      CreateThread(nullptr, 64 * 1024, &CloseProc, &j, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (t) {
    CloseHandle(t);
    return;
  }
  CloseProc(&j);
}

// The waiter gives up: the handle of a running call is closed (Windows
// cancels the call that way); the worker stops before its next call and
// closes the rest.
void Cancel(NetJob& j) {
  bool cut;
  {
    JobLock lock(j);
    if (j.cancel) return;
    j.cancel = true;
    j.cut = j.inCall;
    j.inCall = nullptr;
    j.cutInCall = j.cut != nullptr;
    for (Slot slot : {&NetJob::req, &NetJob::conn, &NetJob::inet})
      if (j.*slot == j.cut) j.*slot = nullptr;
    cut = j.cutInCall;
  }
  SetEvent(j.go);
  WakeAllConditionVariable(&j.room);
  if (cut) CloseLater(j);
}

void Report(NetJob& j) {
  SetEvent(j.wake);
}

// --- The worker's calls into the library ----------------------------------
// Each goes through LibCall; false: cancelled, or the call failed.

// Why the request could not be opened or sent (0: it could).
void NoteOpenError(NetJob& j, DWORD error) {
  JobLock lock(j);
  j.openError = error;
}

bool OpenUrl(NetJob& j, const std::string& url, DWORD flags, const std::string& headers = "") {
  HINTERNET got = nullptr;
  if (!Inet().openUrl) return false;
  const HINTERNET inet = j.inet;
  DWORD error = 0;
  const bool going = LibCall(j, inet, [&] {
    got = Inet().openUrl(inet, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                         static_cast<DWORD>(headers.size()), flags, 0);
    error = got ? 0 : GetLastError();
  });
  NoteOpenError(j, error);
  return Keep(j, &NetJob::req, got) && going && got;
}

bool Query(NetJob& j, DWORD what, void* buf, DWORD& len) {
  BOOL ok = FALSE;
  const HINTERNET req = j.req;
  return Inet().queryInfo &&
         LibCall(j, req, [&] { ok = Inet().queryInfo(req, what, buf, &len, nullptr); }) && ok;
}

bool QueryNumber(NetJob& j, DWORD what, DWORD& value) {
  DWORD len = sizeof value;
  return Query(j, what | HTTP_QUERY_FLAG_NUMBER, &value, len);
}

// A header's value as the server sent it ("" when it sent none).
std::string QueryText(NetJob& j, DWORD what) {
  char text[1024] = {};
  DWORD len = sizeof text - 1;
  if (!Query(j, what, text, len)) return "";
  return std::string(text, std::min<DWORD>(len, sizeof text - 1));
}

// As text: the number form is 32 bits and cannot hold a length of 4 GiB.
bool QueryContentLength(NetJob& j, uint64_t& length) {
  char text[32] = {};
  DWORD len = sizeof text - 1;
  return Query(j, HTTP_QUERY_CONTENT_LENGTH, text, len) &&
         ParseContentLength(std::string(text, std::min<DWORD>(len, sizeof text - 1)), length);
}

uint32_t LastModifiedDos(NetJob& j) {
  SYSTEMTIME st{};
  DWORD len = sizeof st;
  if (!Query(j, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, len)) return 0;
  FILETIME ft;
  WORD date = 0, time = 0;
  if (!SystemTimeToFileTime(&st, &ft) || !FileTimeToDosDateTime(&ft, &date, &time)) return 0;
  return (uint32_t(date) << 16) | time;
}

// One read of up to want bytes; got 0 at the end of the body.
bool Read(NetJob& j, char* buf, DWORD want, DWORD& got, DWORD& code) {
  BOOL ok = FALSE;
  const HINTERNET req = j.req;
  got = 0;
  code = 0;
  if (!LibCall(j, req, [&] {
        ok = Inet().readFile && Inet().readFile(req, buf, want, &got);
        if (!ok) code = GetLastError();
      }))
    return false;
  return ok;
}

// Up to max bytes of the body, for a look at an error page.
std::string ReadHead(NetJob& j, size_t max) {
  std::string head;
  char buf[1024];
  while (head.size() < max) {
    DWORD got = 0, code = 0;
    const DWORD want = static_cast<DWORD>(std::min(sizeof buf, max - head.size()));
    if (!Read(j, buf, want, got, code) || got == 0) break;
    head.append(buf, got);
  }
  return head;
}

// A request for an http or https URL made by hand and sent. A HEAD request
// brings the answer's headers without its body: closing a GET request
// unread makes the library read the whole body first, so a priming request
// or a size query would cost a whole download. A GET is made so when it
// carries a proxy sign-in: the library takes one from the request only.
// The connection and the request are the job's (conn, req); true when it
// was sent.
bool OpenHead(NetJob& j, const char* verb = "HEAD", DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE,
              const std::string& headers = "") {
  const WinInet& api = Inet();
  if (!api.crackUrl || !api.connect || !api.openRequest || !api.sendRequest) return false;
  char host[256], path[2048], extra[2048];
  URL_COMPONENTSA uc{};
  uc.dwStructSize = sizeof uc;
  uc.lpszHostName = host;
  uc.dwHostNameLength = sizeof host;
  uc.lpszUrlPath = path;
  uc.dwUrlPathLength = sizeof path;
  uc.lpszExtraInfo = extra;
  uc.dwExtraInfoLength = sizeof extra;
  if (!api.crackUrl(j.url.c_str(), 0, 0, &uc)) return false;
  const bool secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
  if (!secure && uc.nScheme != INTERNET_SCHEME_HTTP) return false;
  const std::string object = std::string(path) + extra;
  HINTERNET made = nullptr;
  const HINTERNET inet = j.inet;
  const bool going = LibCall(j, inet, [&] {
    made = api.connect(inet, host, uc.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  });
  if (!Keep(j, &NetJob::conn, made) || !going || !made) return false;
  made = nullptr;
  const HINTERNET conn = j.conn;
  const bool opened = LibCall(j, conn, [&] {
    made = api.openRequest(conn, verb, object.c_str(), nullptr, nullptr, nullptr,
                           flags | (secure ? INTERNET_FLAG_SECURE : 0), 0);
  });
  if (!Keep(j, &NetJob::req, made) || !opened || !made) return false;
  const HINTERNET req = j.req;
  const SignIn& signIn = j.signIn;
  if (!signIn.user.empty() && api.setOption) {
    for (auto [option, text] : {std::pair{INTERNET_OPTION_PROXY_USERNAME, &signIn.user},
                                std::pair{INTERNET_OPTION_PROXY_PASSWORD, &signIn.password}})
      if (!LibCall(j, req, [&] {
            api.setOption(req, option, const_cast<char*>(text->c_str()),
                          static_cast<DWORD>(text->size()));
          }))
        return false;
  }
  BOOL sent = FALSE;
  DWORD error = 0;
  const bool asked = LibCall(j, req, [&] {
    sent = api.sendRequest(req, headers.empty() ? nullptr : headers.c_str(),
                           static_cast<DWORD>(headers.size()), nullptr, 0);
    error = sent ? 0 : GetLastError();
  });
  NoteOpenError(j, error);
  return asked && sent;
}

// The request and connection of a request made by hand, closed.
void DropRequest(NetJob& j) {
  Drop(j, &NetJob::req);
  Drop(j, &NetJob::conn);
}

// The system's own time-outs, as far as it honours them (Windows does; Wine
// takes them and waits all the same): the waiting thread keeps the limits.
bool SetTimeouts(NetJob& j) {
  if (!Inet().setOption) return true;
  const HINTERNET inet = j.inet;
  DWORD connect = j.limits.connectMs;
  DWORD ms = j.limits.stallMs;
  return LibCall(j, inet, [&] {
    Inet().setOption(inet, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
    for (DWORD option : {INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT})
      Inet().setOption(inet, option, &ms, sizeof ms);
  });
}

int64_t QuerySize(NetJob& j) {
  uint64_t length = 0;
  DWORD status = 0;
  bool known = OpenHead(j) && QueryNumber(j, HTTP_QUERY_STATUS_CODE, status) && status < 400 &&
               QueryContentLength(j, length);
  DropRequest(j);
  if (!known) {
    // A server that does not answer HEAD: the length of a plain request.
    // An error page's length (a 404, a proxy's 407) is not the file's.
    if (!OpenUrl(j, j.url, 0)) return -1;
    known = !(QueryNumber(j, HTTP_QUERY_STATUS_CODE, status) && status >= 400) &&
            QueryContentLength(j, length);
    Drop(j, &NetJob::req);
  }
  return known && length <= uint64_t(INT64_MAX) ? int64_t(length) : -1;
}

void ReadBody(NetJob& j) {
  std::vector<char> buf(j.readSize);
  const HINTERNET req = j.req;
  for (;;) {
    // A read waits until its whole buffer is full: while bytes trickle in
    // (less than the library's own buffer of 8 KB is there) it asks only for
    // what is there, so that they count as bytes coming; a fast stream is
    // read in whole blocks.
    DWORD available = 0;
    DWORD want = j.readSize;
    BOOL any = FALSE;
    if (!LibCall(j, req, [&] {
          any = Inet().dataAvailable && Inet().dataAvailable(req, &available, 0, 0);
        }))
      return;
    if (any && available > 0 && available < 8192) want = std::min(want, available);
    DWORD got = 0, code = 0;
    const bool ok = Read(j, buf.data(), want, got, code);
    const std::string why = ok ? "" : ReadErrorText(code);
    JobLock lock(j);
    if (j.cancel) return;
    if (!ok) {
      j.readFailed = true;
      j.readError = why;
      return;
    }
    if (got == 0) return;
    // The waiter is woken when bytes come to an empty queue; more bytes it
    // takes on its way (every wake-up is a round trip to the system).
    const bool wasEmpty = j.bytes.empty();
    j.bytes.append(buf.data(), got);
    if (wasEmpty) Report(j);
    while (j.bytes.size() >= kMaxQueued && !j.cancel)
      SleepConditionVariableCS(&j.room, &j.cs, INFINITE);
    if (j.cancel) return;
  }
}

// The request of the download: always from the server, never from the
// cache, and no copy written into the cache either (it would stay there, as
// big as the setup file, after the download is deleted).
bool OpenGet(NetJob& j) {
  constexpr DWORD kFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (j.signIn.user.empty()) return OpenUrl(j, RequestUrl(j.url), kFlags, j.headers);
  return OpenHead(j, "GET", kFlags, j.headers);
}

Answer ReadAnswer(NetJob& j) {
  Answer a;
  if (!QueryContentLength(j, a.length)) a.length = kUnknownLength;
  if (!QueryNumber(j, HTTP_QUERY_STATUS_CODE, a.status)) a.status = 0;
  a.dosTime = LastModifiedDos(j);
  // The body of an error status is a page about the error, never the file.
  if (a.status >= 400) a.head = ReadHead(j, 1000);
  a.retryAfter = QueryText(j, HTTP_QUERY_RETRY_AFTER);
  a.date = QueryText(j, HTTP_QUERY_DATE);
  a.contentRange = QueryText(j, HTTP_QUERY_CONTENT_RANGE);
  a.validators = {QueryText(j, HTTP_QUERY_LAST_MODIFIED), QueryText(j, HTTP_QUERY_ETAG)};
  return a;
}

void RunJob(NetJob& j) {
  HINTERNET inet = Inet().open
                       ? Inet().open("HTTP_Connect_3", INTERNET_OPEN_TYPE_PRECONFIG, "", nullptr, 0)
                       : nullptr;
  if (!inet) {
    JobLock lock(j);
    j.noLibrary = true;
    return;
  }
  if (!Keep(j, &NetJob::inet, inet) || !SetTimeouts(j)) return;
  if (j.kind == JobKind::Size) {
    const int64_t size = QuerySize(j);
    JobLock lock(j);
    j.size = size;
    j.answered = true;
    return;
  }
  if (j.prime) {
    OpenHead(j);
    DropRequest(j);
  }
  if (!OpenGet(j)) return;
  const Answer a = ReadAnswer(j);
  {
    JobLock lock(j);
    if (j.cancel) return;
    j.answer = a;
    j.answered = true;
  }
  Report(j);
  WaitForSingleObject(j.go, INFINITE);
  {
    JobLock lock(j);
    if (j.cancel || !j.readBody) return;
  }
  ReadBody(j);
}

DWORD WINAPI JobProc(void* param) {
  NetJob* j = static_cast<NetJob*>(param);
  RunJob(*j);
  // Children before parents: none goes with another.
  for (Slot slot : {&NetJob::req, &NetJob::conn, &NetJob::inet})
    Drop(*j, slot);
  {
    JobLock lock(*j);
    j->finished = true;
  }
  Report(*j);
  Release(j);
  InterlockedDecrement(&g_liveWorkers);
  return 0;
}

// The limits in force: the caller's, or shorter ones a test asked for.
TTransferLimits Effective(TTransferLimits limits) {
  std::string text;
  if (ReadEnvironment("VELSTUB_NET_LIMITS", text)) ShortenLimits(text, limits);
  return limits;
}

// A started job; nullptr when no thread could be made.
NetJob* StartJob(JobKind kind, const std::string& url, const TTransferLimits& limits, bool prime,
                 DWORD readSize, const std::string& headers = "") {
  Inet(); // bound here, on the calling thread, once
  NetJob* j = new NetJob;
  j->kind = kind;
  j->url = url;
  j->limits = limits;
  j->prime = prime;
  j->headers = headers;
  j->signIn = g_signIn;
  j->readSize = readSize;
  // A small stack: a worker left behind on a stalled call costs little.
  InterlockedIncrement(&g_liveWorkers);
  HANDLE t = j->wake && j->go ? CreateThread(nullptr, 256 * 1024, &JobProc, j,
                                             STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)
                              : nullptr;
  if (!t) {
    InterlockedDecrement(&g_liveWorkers);
    delete j;
    return nullptr;
  }
  CloseHandle(t);
  return j;
}

// The waiting thread's reference.
class JobRef {
public:
  explicit JobRef(NetJob* j) : j_(j) {}
  ~JobRef() {
    if (!j_) return;
    Cancel(*j_);
    Release(j_);
  }
  JobRef(const JobRef&) = delete;
  JobRef& operator=(const JobRef&) = delete;
  NetJob* operator->() const { return j_; }
  NetJob& operator*() const { return *j_; }
  explicit operator bool() const { return j_ != nullptr; }

private:
  NetJob* j_;
};

// Dispatches the thread's pending messages (at most every few ms), through
// the progress listener when there is one.
void Pump(IProgressListener* progress) {
  if (progress)
    progress->Pump();
  else
    PumpMessagesThrottled();
}

// Waits for at most ms (or until wake, when given, is set), then pumps.
void WaitPumping(HANDLE wake, IProgressListener* progress, uint32_t ms) {
  MsgWaitForMultipleObjects(wake ? 1 : 0, &wake, FALSE, ms, QS_ALLINPUT);
  Pump(progress);
}

// Bytes per read: eight blocks of the largest size.
constexpr DWORD kReadSize = 8 * 8192;

// How often the waiter looks at the abort flag, at most.
constexpr uint32_t kLookMs = 50;

// The abort flag, or the end of the program: a quit posted while a
// transfer waits is put back for the main loop, which only gets it once
// the transfer has ended.
bool Stopped() {
  MSG m;
  return DownloadAborted() || PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
}

// Waits until the worker answered (or finished). The limit that ended the
// wait, TLimitHit::None otherwise; aborted when the flag was set.
TLimitHit WaitForAnswer(NetJob& j, TTransferWatch& watch, IProgressListener* progress,
                        bool& aborted) {
  for (;;) {
    {
      JobLock lock(j);
      if (j.answered || j.finished) return TLimitHit::None;
    }
    if (Stopped()) {
      aborted = true;
      return TLimitHit::None;
    }
    const uint32_t now = GetTickCount();
    const TLimitHit hit = watch.Check(now);
    if (hit != TLimitHit::None) return hit;
    WaitPumping(j.wake, progress, watch.WaitMs(now, kLookMs));
  }
}

} // namespace

int64_t HTTP_GetFileSize(const std::string& url) {
  const TTransferLimits limits = Effective(LargeFileLimits());
  JobRef job(StartJob(JobKind::Size, url, limits, false, 0));
  int64_t size = -1;
  if (job) {
    TTransferWatch watch(limits, GetTickCount());
    bool aborted = false;
    const TLimitHit hit = WaitForAnswer(*job, watch, nullptr, aborted);
    JobLock lock(*job);
    if (job->answered) size = job->size;
    if (hit != TLimitHit::None)
      DebugWriteln({"HTTP_GetFileSize: ", LimitText(hit, limits, 0), "  ", url});
  }
  DebugWriteln({"HTTP_GetFileSize=", std::to_string(size), "  ", url});
  return size;
}

namespace {

TNetResult DownloadOnce(void* showWindow, const std::string& url, IDownloadSink& sink,
                        IProgressListener* progress, const TTransferLimits& wanted, bool prime,
                        const TValidators& ifChanged) {
  TNetResult result;
  std::string& message = result.message;
  const std::string pid = DebugPid();
  const std::string fileName = UrlFileName(url);
  const TTransferLimits limits = Effective(wanted);
  TransferFacts facts;
  facts.url = url;
  const DWORD startTick = GetTickCount();
  TTransferWatch watch(limits, startTick);
  // A partial file of a cut transfer: only the rest is asked for, and only
  // if the server's file is still the one it came from.
  uint64_t offset = 0;
  std::string validator;
  const std::string range =
      sink.Partial(offset, validator) ? RangeHeaders(offset, validator) : std::string();
  // Large files are read eight blocks at a time (fewer calls into the
  // library); the bar still moves one step per block. The block size is
  // known once the length is: the reads take the largest.
  JobRef job(Inet().open ? StartJob(JobKind::Get, RequestUrl(url), limits, prime, kReadSize,
                                    ConditionalHeaders(ifChanged) + range)
                         : nullptr);
  bool aborted = false;
  const TLimitHit early = job ? WaitForAnswer(*job, watch, progress, aborted) : TLimitHit::None;
  bool answered = false;
  Answer answer;
  if (job) {
    JobLock lock(*job);
    answered = job->answered;
    answer = job->answer;
    if (!answered) {
      if (job->noLibrary)
        result.fail = TNetFail::NoLibrary;
      else if (job->openError) {
        result.cause = ReadErrorText(job->openError);
        result.reason = "error " + std::to_string(job->openError);
      }
    }
  }
  facts.length = answer.length;
  facts.status = answer.status;
  facts.htmlBody = IsHtmlText(answer.head);
  result.status = answer.status;
  result.retryAfter = answer.retryAfter;
  result.date = answer.date;
  result.validators = answer.validators;
  const std::string& contentRange = answer.contentRange;
  // The answer to a range request: the rest, the whole file, or nothing
  // that fits the partial (then once more without a range: the partial is
  // gone, so the next request asks for no range).
  const auto startOver = [&] {
    sink.DropPartial();
    return DownloadOnce(showWindow, url, sink, progress, wanted, false, ifChanged);
  };
  uint64_t resumeAt = 0;
  // No status line: the connection closed before the server said a word.
  // That is a cut connection, neither a file nor a refused range.
  const bool unanswered = answered && facts.status == 0;
  // A proxy that wants a sign-in has not answered for the file yet.
  if (answered && !unanswered && !range.empty() && facts.status != 407) {
    uint64_t total = 0;
    const TResume how = JudgeResume(facts.status, contentRange, offset, total);
    if (how == TResume::Retry) {
      DebugWriteln({pid, " ==== resume refused (HTTP ", std::to_string(facts.status), " ",
                    contentRange, "): from the start"});
      return startOver();
    }
    if (how == TResume::Append) {
      facts.length = total;
      resumeAt = offset;
      DebugWriteln({pid, " ==== resuming at ", std::to_string(offset), " of ",
                    std::to_string(total), ": ", url});
    }
  }
  const uint64_t length = facts.length;
  if (answered) watch.Answered(GetTickCount(), length);
  const TLimitHit announced = watch.Check(GetTickCount());
  if (!job || result.fail == TNetFail::NoLibrary) {
    result.fail = TNetFail::NoLibrary;
    message = "Unable to initialize \"WinINet.dll\"";
  } else if (aborted || early != TLimitHit::None || announced == TLimitHit::TooLarge) {
    facts.aborted = aborted;
    facts.limit = early != TLimitHit::None ? early : announced;
    facts.limitText = LimitText(facts.limit, limits, 0);
    const TransferVerdict verdict = JudgeTransfer(facts);
    result.fail = verdict.fail;
    message = verdict.message;
  } else if (!answered) {
    result.fail = TNetFail::Unreachable;
    message = "Unable to open Internet Connection: " + url;
    if (!result.cause.empty()) message += " (" + result.cause + ")";
  } else if (unanswered) {
    facts.readFailed = true;
    facts.readError = "no answer from the server";
    const TransferVerdict verdict = JudgeTransfer(facts);
    result.fail = verdict.fail;
    message = verdict.message;
  } else if (facts.status == 304 && !ifChanged.empty()) {
    result.fail = TNetFail::NotModified;
    message = url + " --- not modified since the copy kept";
  } else if (facts.status >= 400) {
    // Nothing is written and the target stays as it is.
    const TransferVerdict verdict = JudgeTransfer(facts);
    result.fail = verdict.fail;
    message = verdict.message;
  } else if (length == 0) {
    result.fail = TNetFail::Empty;
    message = url + " --- File Not Found !";
  } else {
    const uint32_t dosTime = answer.dosTime;
    HWND wnd = static_cast<HWND>(showWindow);
    if (reinterpret_cast<uintptr_t>(wnd) > 10) {
      ShowWindow(wnd, SW_SHOW);
      UpdateWindow(wnd);
    }
    bool opened;
    if (resumeAt > 0 && !sink.Resume(length, dosTime, resumeAt)) {
      // Not the partial's file after all: start over with a fresh answer.
      return startOver();
    }
    if (resumeAt > 0) {
      opened = true;
    } else {
      opened = sink.Open(length, dosTime);
      // ETag, else the date: what a later range request is made on.
      if (opened)
        sink.KeepValidator(result.validators.etag.empty() ? result.validators.lastModified
                                                          : result.validators.etag);
    }
    const uint32_t block = DownloadBlockSize(length);
    const uint64_t rangeMax = DownloadRangeMax(length, block);
    // A resumed file's bar starts where the file stands.
    uint64_t done = resumeAt, stepped = resumeAt / block;
    if (progress) {
      progress->Start(rangeMax, 1 + stepped);
      progress->Caption(fileName);
    }
    TBytesRate rate = TBytesRate::ForTotal(length);
    if (!opened) {
      facts.writeFailed = true;
      facts.writePath = sink.Where();
    } else {
      {
        JobLock lock(*job);
        job->readBody = true;
      }
      SetEvent(job->go);
      // What arrived is taken in pieces of one read: the bar steps, and an
      // abort or a limit is seen, as often as when the reads were here.
      const auto take = [&](const char* data, size_t n) {
        const uint32_t now = GetTickCount();
        watch.Received(now, n);
        done += n;
        if (watch.Check(now) == TLimitHit::TooLarge) {
          facts.limit = TLimitHit::TooLarge;
          return false;
        }
        if (!sink.Write(data, n)) {
          facts.writeFailed = true;
          facts.writePath = sink.Where();
          return false;
        }
        if (progress) {
          const int64_t total = length == kUnknownLength ? int64_t(done) : int64_t(length);
          const std::string text =
              rate.ProgressText(total, static_cast<int64_t>(done), static_cast<uint32_t>(n));
          for (const uint64_t due = (done + block - 1) / block; stepped < due; ++stepped)
            progress->Step(text);
        }
        if (DownloadAborted()) {
          facts.aborted = true;
          return false;
        }
        return true;
      };
      std::string bytes;
      uint32_t lastLook = GetTickCount();
      for (bool going = true; going;) {
        bool finished, wasFull;
        {
          JobLock lock(*job);
          wasFull = job->bytes.size() >= kMaxQueued;
          bytes.swap(job->bytes);
          finished = job->finished;
          facts.readFailed = job->readFailed;
          facts.readError = job->readError;
        }
        if (wasFull) WakeConditionVariable(&job->room);
        const bool took = !bytes.empty();
        for (size_t at = 0; going && at < bytes.size(); at += kReadSize)
          going = take(bytes.data() + at, std::min<size_t>(kReadSize, bytes.size() - at));
        bytes.clear();
        if (!going || finished) break;
        const uint32_t now = GetTickCount();
        // While bytes flow the loop does not wait; it still looks for the
        // end of the program, the limits and messages every few ms.
        if ((!took || now - lastLook >= kLookMs) && Stopped()) {
          facts.aborted = true;
          break;
        }
        facts.limit = watch.Check(now);
        if (facts.limit != TLimitHit::None) break;
        if (took) {
          if (now - lastLook >= kLookMs) lastLook = now;
          Pump(progress);
        } else {
          lastLook = now;
          WaitPumping(job->wake, progress, watch.WaitMs(now, kLookMs));
        }
      }
      if (progress) progress->Flush();
    }
    facts.received = done;
    if (facts.limit != TLimitHit::None) facts.limitText = LimitText(facts.limit, limits, done);
    if (opened && !sink.Flush() && !facts.writeFailed) {
      facts.writeFailed = true;
      facts.writePath = sink.Where();
    }
    const TransferVerdict verdict = JudgeTransfer(facts);
    result.fail = verdict.fail;
    message = verdict.message;
    if (verdict.complete) {
      message = sink.Commit(done, fileName);
      if (!message.empty()) result.fail = TNetFail::Write;
    }
    if (message.empty())
      DebugWriteln({pid, " ==== Downloaded ", url, ": ", std::to_string(done),
                    " bytes in blocks of ", std::to_string(block), ", range ",
                    std::to_string(rangeMax), ", ", std::to_string(GetTickCount() - startTick),
                    " ms"});
  }
  result.limit = facts.limit;
  if (!message.empty() && result.cause.empty())
    result.cause = result.fail == TNetFail::Limit  ? facts.limitText
                   : result.fail == TNetFail::Read ? facts.readError
                                                   : NetFailReason(result.fail, 0, facts.status);
  if (!message.empty()) {
    // A cut transfer keeps what arrived, to go on from there.
    if (IsCut(result))
      sink.KeepPartial();
    else
      sink.Discard();
    DebugWriteln({pid, " HTTP_DownloadFile_Incremental: ", message,
                  result.reason.empty() ? "" : " (" + result.reason + ")"});
  }
  return result;
}

// The proxy's sign-in, asked for on this thread (the window's): at most
// once per download.
bool AskProxySignIn(const std::string& user) {
  if (!g_prompt) return false;
  const TProxyPrompt& p = *g_prompt;
  SignIn typed{user, ""};
  if (!MsgBoxSignIn(p.text, p.caption, p.buttons, p.charset, p.userLabel, p.passwordLabel,
                    typed.user, typed.password))
    return false;
  g_signIn = typed;
  return true;
}

} // namespace

void SetProxyPrompt(const TProxyPrompt* prompt) {
  g_prompt = prompt;
}

TNetResult HTTP_Download(void* showWindow, const std::string& url, IDownloadSink& sink,
                         IProgressListener* progress, const TTransferLimits& limits, bool prime,
                         const TValidators& ifChanged) {
  for (bool asked = false;;) {
    const bool signedIn = !g_signIn.user.empty();
    TNetResult r = DownloadOnce(showWindow, url, sink, progress, limits, prime, ifChanged);
    if (r.fail != TNetFail::HttpStatus || r.status != 407) return r;
    // The user is asked once; a sign-in the proxy refuses is not sent again.
    const bool ask = !asked && g_prompt;
    const std::string user = g_signIn.user;
    if (signedIn) g_signIn = SignIn();
    if (ask && AskProxySignIn(user)) {
      asked = true;
      prime = false;
      continue;
    }
    r.fail = signedIn ? TNetFail::ProxyRefused : TNetFail::ProxySignIn;
    r.cause = NetFailReason(r.fail, 0, 407);
    r.message =
        Cat({url, " --- ", r.cause, ask || signedIn ? "" : "; not asked in the background"});
    DebugWriteln({DebugPid(), " HTTP_DownloadFile_Incremental: ", r.message});
    return r;
  }
}

TNetResult HTTP_DownloadFile_Incremental(void* showWindow, const std::string& url,
                                         const std::string& target, IProgressListener* progress,
                                         const TTransferLimits& limits, bool prime) {
  for (int attempt = 0;; ++attempt) {
    TNetResult got;
    {
      TFileSink file(target);
      got = HTTP_Download(showWindow, url, file, progress, limits, prime && attempt == 0);
    }
    if (!IsCut(got) || attempt == kResumeAttempts) return got;
    // A cut connection: a pause that grows, then the rest of the file.
    const uint32_t pause = ResumePauseMs(attempt, Effective(limits).resumePauseMs);
    DebugWriteln({DebugPid(), " ==== cut; resuming in ", std::to_string(pause), " ms: ", url});
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < pause) {
      WaitPumping(nullptr, progress, kLookMs);
      if (Stopped()) return got;
    }
  }
}

namespace {
// The data, or the first 1000 bytes of the file when there is one.
std::string PageHead(const std::string& path, const std::string& data) {
  if (path.empty() || !FileExistsA(path)) return data;
  const int64_t size = FileSizeByName(path);
  return ReadFileToString(path, std::min<int64_t>(size, 1000));
}
} // namespace

bool IsHtmlPage(const std::string& path, const std::string& data) {
  return IsHtmlText(PageHead(path, data));
}

std::string Check404Page(const std::string& path, const std::string& data, const std::string& url,
                         bool iisHint, const std::string& def) {
  return Check404Text(PageHead(path, data), data, url, iisHint, def);
}

bool TransferWorkersRunning() {
  return g_liveWorkers > 0;
}

void UnloadInternetLibrary() {
  // A worker left on a call the system did not cancel would return into a
  // library that is gone: it stays until the process ends.
  if (g_liveWorkers > 0) return;
  if (g_inet.module) FreeLibrary(g_inet.module);
  g_inet = WinInet();
}
