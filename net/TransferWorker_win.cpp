// The worker of a transfer's job: every call into the internet library,
// each made only while the job goes on.
#include "net/TransferJob_win.h"

#include <algorithm>
#include <vector>

namespace netjob {

namespace {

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
  // Each read lands in a buffer of its own that is handed over whole when
  // the queue is empty (the usual case): the bytes are copied only when the
  // waiter is behind.
  std::string buf;
  const HINTERNET req = j.req;
  DWORD size = j.readSize;
  bool fast = false;
  for (;;) {
    // While bytes trickle in (less than the library's own buffer of 8 KB is
    // there) only what is there is asked for, so that they count as bytes
    // coming. The ask costs a read of its own, so it is made only while the
    // last read did not fill its block.
    DWORD available = 0;
    DWORD want = size;
    BOOL any = FALSE;
    if (!fast && !LibCall(j, req, [&] {
          any = Inet().dataAvailable && Inet().dataAvailable(req, &available, 0, 0);
        }))
      return;
    if (any && available > 0 && available < 8192) want = std::min(want, available);
    buf.resize(want);
    DWORD got = 0, code = 0;
    const DWORD before = GetTickCount();
    const bool ok = Read(j, buf.data(), want, got, code);
    const DWORD took = GetTickCount() - before;
    const std::string why = ok ? "" : ReadErrorText(code);
    JobLock lock(j);
    if (j.cancel) return;
    if (!ok) {
      j.readFailed = true;
      j.readError = why;
      return;
    }
    if (got == 0) return;
    fast = got == size;
    size = NextReadSize(size, j.readSize, fast, took);
    buf.resize(got);
    if (j.bytes.empty())
      j.bytes.swap(buf);
    else
      j.bytes.append(buf);
    // Every wake-up is a round trip to the system: the waiter is woken once
    // for what it has not taken yet, and while the stream runs at full speed
    // only when some blocks are there (it looks by itself every kLookMs).
    if (!j.woken && (!fast || j.bytes.size() >= kWakeBytes)) {
      j.woken = true;
      Report(j);
    }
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

} // namespace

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

} // namespace netjob
