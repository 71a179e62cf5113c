// The transfer through WinINet. The library is bound at run time from the
// system folder: it is not among the libraries Windows always takes from
// there, and a setup runs from a downloads folder.
#include "net/InetHTTP.h"

#include "net/DownloadAbort.h"
#include "support/BytesRate.h"
#include "support/Files.h"
#include "support/SysLib.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "support/Process.h"
#include "support/ProgressListener.h"
#include "support/ScopedHandle.h"

#include <windows.h>

#include <wininet.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using GetConnectedStateFn = BOOL(WINAPI*)(LPDWORD, DWORD);
using CloseHandleFn = BOOL(WINAPI*)(HINTERNET);
using OpenFn = HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
using OpenUrlFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
using QueryInfoFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
using ReadFileFn = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);
using SetOptionFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);
using LastResponseFn = BOOL(WINAPI*)(LPDWORD, LPSTR, LPDWORD);
using CrackUrlFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPURL_COMPONENTSA);
using ConnectFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD, DWORD,
                                     DWORD_PTR);
using OpenRequestFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD,
                                         DWORD_PTR);
using SendRequestFn = BOOL(WINAPI*)(HINTERNET, LPCSTR, DWORD, LPVOID, DWORD);

// The library and its functions, bound on first use. A missing library or
// name makes the call fail quietly.
struct WinInet {
  bool tried = false;
  HMODULE module = nullptr;
  GetConnectedStateFn getConnectedState = nullptr;
  CloseHandleFn closeHandle = nullptr;
  OpenFn open = nullptr;
  OpenUrlFn openUrl = nullptr;
  QueryInfoFn queryInfo = nullptr;
  ReadFileFn readFile = nullptr;
  SetOptionFn setOption = nullptr;
  LastResponseFn lastResponse = nullptr;
  CrackUrlFn crackUrl = nullptr;
  ConnectFn connect = nullptr;
  OpenRequestFn openRequest = nullptr;
  SendRequestFn sendRequest = nullptr;
};
WinInet g_inet;

const WinInet& Inet() {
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
    g_inet.setOption = BindProc<SetOptionFn>(m, "InternetSetOptionA");
    g_inet.lastResponse = BindProc<LastResponseFn>(m, "InternetGetLastResponseInfoA");
    g_inet.crackUrl = BindProc<CrackUrlFn>(m, "InternetCrackUrlA");
    g_inet.connect = BindProc<ConnectFn>(m, "InternetConnectA");
    g_inet.openRequest = BindProc<OpenRequestFn>(m, "HttpOpenRequestA");
    g_inet.sendRequest = BindProc<SendRequestFn>(m, "HttpSendRequestA");
  }
  return g_inet;
}

// An internet handle, closed when it goes.
class InetHandle {
public:
  explicit InetHandle(HINTERNET h = nullptr) : h_(h) {}
  ~InetHandle() { Close(); }
  InetHandle(const InetHandle&) = delete;
  InetHandle& operator=(const InetHandle&) = delete;
  void Close() {
    if (h_ && Inet().closeHandle) Inet().closeHandle(h_);
    h_ = nullptr;
  }
  void Reset(HINTERNET h) {
    Close();
    h_ = h;
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

private:
  HINTERNET h_;
};

HINTERNET OpenInternet(const char* agent) {
  if (!Inet().open) return nullptr;
  return Inet().open(agent, INTERNET_OPEN_TYPE_PRECONFIG, "", nullptr, 0);
}

HINTERNET OpenUrl(HINTERNET inet, const std::string& url, DWORD flags) {
  if (!inet || !Inet().openUrl) return nullptr;
  return Inet().openUrl(inet, url.c_str(), nullptr, 0, flags, 0);
}

// The download request: always from the server, never from the cache, and
// no copy written into the cache either (it would stay there, as big as the
// setup file, after the download is deleted).
HINTERNET OpenUrlRequest(HINTERNET inet, const std::string& url) {
  return OpenUrl(inet, RequestUrl(url), INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE);
}

// A HEAD request for an http or https URL, sent: the answer's headers
// without its body. Closing a GET request unread makes the library read the
// whole body first, so a priming request or a size query would cost a
// whole download.
struct HeadRequest {
  InetHandle connection;
  InetHandle request;
  bool sent = false;
};
void OpenHead(HINTERNET inet, const std::string& url, HeadRequest& head) {
  const WinInet& api = Inet();
  if (!inet || !api.crackUrl || !api.connect || !api.openRequest || !api.sendRequest) return;
  char host[256], path[2048], extra[2048];
  URL_COMPONENTSA uc{};
  uc.dwStructSize = sizeof uc;
  uc.lpszHostName = host;
  uc.dwHostNameLength = sizeof host;
  uc.lpszUrlPath = path;
  uc.dwUrlPathLength = sizeof path;
  uc.lpszExtraInfo = extra;
  uc.dwExtraInfoLength = sizeof extra;
  if (!api.crackUrl(url.c_str(), 0, 0, &uc)) return;
  const bool secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
  if (!secure && uc.nScheme != INTERNET_SCHEME_HTTP) return;
  const std::string object = std::string(path) + extra;
  head.connection.Reset(
      api.connect(inet, host, uc.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!head.connection) return;
  const DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | (secure ? INTERNET_FLAG_SECURE : 0);
  head.request.Reset(api.openRequest(head.connection.get(), "HEAD", object.c_str(), nullptr,
                                     nullptr, nullptr, flags, 0));
  head.sent = head.request && api.sendRequest(head.request.get(), nullptr, 0, nullptr, 0);
}

void SetTimeouts(HINTERNET inet) {
  if (!Inet().setOption) return;
  DWORD ms = 180000;
  for (DWORD option :
       {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
        INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
        INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT})
    Inet().setOption(inet, option, &ms, sizeof ms);
}

bool QueryNumber(HINTERNET req, DWORD what, DWORD& value) {
  if (!Inet().queryInfo) return false;
  DWORD len = sizeof value;
  return Inet().queryInfo(req, what | HTTP_QUERY_FLAG_NUMBER, &value, &len, nullptr) != 0;
}

// As text: the number form is 32 bits and cannot hold a length of 4 GiB.
bool QueryContentLength(HINTERNET req, uint64_t& length) {
  if (!Inet().queryInfo) return false;
  char text[32] = {};
  DWORD len = sizeof text - 1;
  if (!Inet().queryInfo(req, HTTP_QUERY_CONTENT_LENGTH, text, &len, nullptr)) return false;
  return ParseContentLength(std::string(text, std::min<DWORD>(len, sizeof text - 1)), length);
}

uint32_t LastModifiedDos(HINTERNET req) {
  if (!Inet().queryInfo) return 0;
  SYSTEMTIME st{};
  DWORD len = sizeof st;
  if (!Inet().queryInfo(req, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &len,
                        nullptr))
    return 0;
  FILETIME ft;
  WORD date = 0, time = 0;
  if (!SystemTimeToFileTime(&st, &ft) || !FileTimeToDosDateTime(&ft, &date, &time)) return 0;
  return (uint32_t(date) << 16) | time;
}

// The reason of a failed read: the library's own text for its error codes,
// else the server's last response.
std::string ReadErrorText(DWORD code) {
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

// Up to max bytes of the body, for a look at an error page.
std::string ReadHead(HINTERNET req, size_t max) {
  std::string head;
  char buf[1024];
  while (head.size() < max) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(sizeof buf, max - head.size()));
    if (!Inet().readFile || !Inet().readFile(req, buf, want, &got) || got == 0) break;
    head.append(buf, got);
  }
  return head;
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

bool TFileSink::Open(uint64_t length, uint32_t dosDateTime) {
  // An interrupted earlier transfer is thrown away, never resumed.
  tempPath_ = DownloadTempPath(target_, length, dosDateTime);
  DeleteLeftovers(target_);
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

std::string TFileSink::Commit(uint64_t received, const std::string& fileName) {
  // Only a whole file replaces the target.
  if (FileSizeByName(tempPath_) != static_cast<int64_t>(received))
    return Cat({fileName, " --- Error downloading file (cannot write ", tempPath_, ")"});
  DeleteFileForced(target_);
  if (!MoveFileA(tempPath_.c_str(), target_.c_str()))
    return Cat({fileName, " --- Error downloading file (cannot replace ", target_, ")"});
  return "";
}

bool IsInternetConnected(std::string& error) {
  error.clear();
  DWORD flags = 0;
  if (Inet().getConnectedState && Inet().getConnectedState(&flags, 0)) return true;
  error = LastErrorText();
  return false;
}

void PrimeUrl(const std::string& url) {
  InetHandle inet(OpenInternet("HTTP_Connect_2"));
  HeadRequest head;
  OpenHead(inet.get(), url, head);
}

int64_t HTTP_GetFileSize(const std::string& url) {
  // No priming request first: it would be the very HEAD that follows.
  InetHandle inet(OpenInternet("HTTP_Connect_2"));
  if (!inet) return -1;
  uint64_t length = 0;
  DWORD status = 0;
  bool known = false;
  {
    HeadRequest head;
    OpenHead(inet.get(), url, head);
    known = head.sent && QueryNumber(head.request.get(), HTTP_QUERY_STATUS_CODE, status) &&
            status < 400 && QueryContentLength(head.request.get(), length);
  }
  if (!known) {
    // A server that does not answer HEAD: the length of a plain request.
    InetHandle req(OpenUrl(inet.get(), url, 0));
    if (!req) return -1;
    known = QueryContentLength(req.get(), length);
  }
  const int64_t size = known && length <= uint64_t(INT64_MAX) ? int64_t(length) : -1;
  DebugWriteln({"HTTP_GetFileSize=", std::to_string(size), "  ", url});
  return size;
}

TNetResult HTTP_Download(void* showWindow, const std::string& url, IDownloadSink& sink,
                         IProgressListener* progress) {
  TNetResult result;
  std::string& message = result.message;
  const std::string pid = DebugPid();
  const std::string fileName = UrlFileName(url);
  TransferFacts facts;
  facts.url = url;

  InetHandle inet(OpenInternet("HTTP_Connect_3"));
  if (!inet) {
    result.fail = TNetFail::NoLibrary;
    message = "Unable to initialize \"WinINet.dll\"";
  } else {
    SetTimeouts(inet.get());
    InetHandle req(OpenUrlRequest(inet.get(), url));
    uint64_t length = kUnknownLength;
    DWORD status = 0;
    if (req && !QueryContentLength(req.get(), length)) length = kUnknownLength;
    if (req && !QueryNumber(req.get(), HTTP_QUERY_STATUS_CODE, status)) status = 0;
    facts.length = length;
    facts.status = status;
    if (!req) {
      result.fail = TNetFail::Unreachable;
      message = "Unable to open Internet Connection: " + url;
    } else if (status >= 400) {
      // The body is a page about the error, never the file: nothing is
      // written and the target stays as it is.
      facts.htmlBody = IsHtmlText(ReadHead(req.get(), 1000));
      const TransferVerdict verdict = JudgeTransfer(facts);
      result.fail = verdict.fail;
      message = verdict.message;
    } else if (length == 0) {
      result.fail = TNetFail::Empty;
      message = url + " --- File Not Found !";
    } else {
      const uint32_t dosTime = LastModifiedDos(req.get());
      HWND wnd = static_cast<HWND>(showWindow);
      if (reinterpret_cast<uintptr_t>(wnd) > 10) {
        ShowWindow(wnd, SW_SHOW);
        UpdateWindow(wnd);
      }
      const bool opened = sink.Open(length, dosTime);
      const uint32_t block = DownloadBlockSize(length);
      const uint64_t rangeMax = DownloadRangeMax(length, block);
      if (progress) {
        progress->Start(rangeMax, 1);
        progress->Caption(fileName);
      }
      TBytesRate rate = TBytesRate::ForTotal(length);
      // Large files are read eight blocks at a time (fewer calls into the
      // library); the bar still moves one step per block.
      const DWORD readSize = block == 8192 ? 8 * 8192 : block;
      std::vector<char> buf(readSize);
      const DWORD startTick = GetTickCount();
      uint64_t done = 0, stepped = 0;
      DWORD got = 0;
      if (!opened) {
        facts.writeFailed = true;
        facts.writePath = sink.Where();
      } else {
        do {
          // Pending messages are dispatched (at most every few ms): the
          // window stays live and a close request reaches the abort flag.
          if (progress)
            progress->Pump();
          else
            PumpMessagesThrottled();
          got = 0;
          const BOOL ok = Inet().readFile && Inet().readFile(req.get(), buf.data(), readSize, &got);
          const DWORD code = ok ? 0 : GetLastError();
          if (ok && got > 0) {
            done += got;
            if (!sink.Write(buf.data(), got)) {
              facts.writeFailed = true;
              facts.writePath = sink.Where();
              break;
            }
          }
          if (!ok) {
            got = 0;
            facts.readFailed = true;
            facts.readError = ReadErrorText(code);
          }
          if (ok && got > 0 && progress) {
            const int64_t total = length == kUnknownLength ? int64_t(done) : int64_t(length);
            const std::string text = rate.ProgressText(total, static_cast<int64_t>(done), got);
            for (const uint64_t due = (done + block - 1) / block; stepped < due; ++stepped)
              progress->Step(text);
          }
        } while (got != 0 && !DownloadAborted());
        if (progress) progress->Flush();
      }
      facts.received = done;
      facts.aborted = DownloadAborted();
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
  }
  if (!message.empty()) DebugWriteln({pid, " HTTP_DownloadFile_Incremental: ", message});
  return result;
}

TNetResult HTTP_DownloadFile_Incremental(void* showWindow, const std::string& url,
                                         const std::string& target, IProgressListener* progress,
                                         std::string* data) {
  PrimeUrl(url);
  if (!target.empty()) {
    TFileSink file(target);
    return HTTP_Download(showWindow, url, file, progress);
  }
  std::string ignored;
  TMemorySink memory(data ? *data : ignored);
  return HTTP_Download(showWindow, url, memory, progress);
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

void UnloadInternetLibrary() {
  if (g_inet.module) FreeLibrary(g_inet.module);
  g_inet = WinInet();
}
