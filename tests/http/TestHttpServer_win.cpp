#include "http/TestHttpServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace testhttp {

namespace {

// A header block that grows past this size without its blank line is answered with 400.
constexpr size_t kMaxHeader = 64 * 1024;
// Caps each send() call, which keeps the int cast in Send lossless, and sizes the 'x' buffer used
// for fill bodies.
constexpr size_t kSendPiece = 64 * 1024;
// After the response, unread request bytes are drained for at most this long
// so that closing does not reset the connection under the client's feet.
constexpr DWORD kDrainMs = 1000;

// Used when a NotFoundHtml route has an empty body.
const char kDefault404Page[] =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
    "<p>The requested URL was not found on this server.</p></body></html>";

// Holds the critical section for the lifetime of a scope, so early returns and exceptions still
// leave it.
class Lock {
public:
  explicit Lock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
  ~Lock() { LeaveCriticalSection(&cs_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

private:
  CRITICAL_SECTION& cs_;
};

// Case-insensitive prefix test; false when s is shorter than the prefix.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = strlen(prefix);
  return s.size() >= n && _strnicmp(s.c_str(), prefix, n) == 0;
}

struct Request {
  std::string method;
  std::string target;
};

// Parses the request line of a complete header block; false for garbage.
bool ParseRequestLine(const std::string& head, Request& req) {
  // With no newline, eol is npos and the whole head is taken as the line.
  size_t eol = head.find('\n');
  std::string line = head.substr(0, eol);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const size_t sp1 = line.find(' ');
  if (sp1 == std::string::npos) return false;
  const size_t sp2 = line.find(' ', sp1 + 1);
  // Exactly two spaces are allowed, so "GET /a b HTTP/1.1" is rejected.
  if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos) return false;
  req.method = line.substr(0, sp1);
  req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string version = line.substr(sp2 + 1);
  if (req.method.empty() || req.target.empty()) return false;
  // The method must be upper-case letters only; "get" is rejected.
  for (char c : req.method)
    if (c < 'A' || c > 'Z') return false;
  for (unsigned char c : req.target)
    if (c <= ' ' || c >= 0x7F) return false;
  // The version must be "HTTP/" plus digit, dot, digit, e.g. "HTTP/1.1"; "HTTP/10.0" fails on its
  // length.
  if (version.size() != 8 || version.compare(0, 5, "HTTP/") != 0 || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9')
    return false;
  // A request through a proxy names the whole URL; keep only its path.
  if (StartsWithNoCase(req.target, "http://")) {
    const size_t slash = req.target.find('/', 7);
    req.target = slash == std::string::npos ? "/" : req.target.substr(slash);
  }
  return req.target[0] == '/';
}

// The value of a request header ("" when there is none).
std::string HeaderValue(const std::string& head, const char* name) {
  // Starts after the first newline, so the request line is never taken for a header.
  size_t at = head.find("\n");
  while (at != std::string::npos && at + 1 < head.size()) {
    const size_t start = at + 1;
    const size_t end = head.find('\n', start);
    std::string line =
        head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    // The colon must sit right after the name, so asking for "Range" does not match "Ranges:" or
    // "Range :". Only leading spaces of the value are skipped.
    if (colon != std::string::npos && colon == strlen(name) && StartsWithNoCase(line, name)) {
      const size_t v = line.find_first_not_of(' ', colon + 1);
      return v == std::string::npos ? "" : line.substr(v);
    }
    at = end;
  }
  return "";
}

// End of the header block (after the blank line), or npos while incomplete.
size_t HeaderEnd(const std::string& buf) {
  // Both terminators are searched because some clients end lines with bare LF.
  const size_t crlf = buf.find("\r\n\r\n");
  const size_t lf = buf.find("\n\n");
  size_t end = std::string::npos;
  if (crlf != std::string::npos) end = crlf + 4;
  // The earlier terminator wins. Example: "GET / HTTP/1.1\n\n" has no CRLF pair and lf is 14, so
  // the head ends at 16.
  if (lf != std::string::npos && (end == std::string::npos || lf + 2 < end)) end = lf + 2;
  return end;
}

} // namespace

// State shared by the accept thread, the connection threads and the public methods. Every map and
// counter is touched only under cs.
struct Server::Impl {
  bool wsaStarted = false;
  SOCKET listener = INVALID_SOCKET;
  unsigned short port = 0;
  HANDLE stopEvent = nullptr; // manual reset: set once, seen by every thread
  HANDLE acceptThread = nullptr;
  CRITICAL_SECTION cs;
  // Routes are held by shared_ptr so a connection keeps serving the Route it found even if Serve
  // replaces it meanwhile.
  std::map<std::string, std::shared_ptr<const Route>> routes;
  std::vector<std::string> log;
  size_t notModified = 0;
  std::map<std::string, size_t> gets;        // GETs per path
  std::map<std::string, uint64_t> bodyBytes; // body bytes sent per path
  // Range header per request of a Resumable path, HEAD requests included; "" for a request without
  // one.
  std::map<std::string, std::vector<std::string>> ranges;
  // Handles of the connection threads, pruned in Accepted and joined in the destructor.
  std::vector<HANDLE> connThreads;

  bool Stopping() const { return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

  // Example: "/dl/a?x=1" with no exact route falls back to "/dl/a". A miss gives nullptr.
  std::shared_ptr<const Route> Find(const std::string& target) {
    Lock lock(cs);
    auto it = routes.find(target);
    if (it == routes.end()) {
      const size_t q = target.find('?');
      if (q != std::string::npos) it = routes.find(target.substr(0, q));
    }
    return it == routes.end() ? nullptr : it->second;
  }

  static DWORD WINAPI AcceptProc(void* param);
  void AcceptLoop();
  void Accepted(SOCKET s);
};

namespace {

// One accepted connection; its thread owns the socket and the event.
struct Conn {
  Server::Impl* server;
  SOCKET s;
  WSAEVENT ev;

  // Waits until the socket may have news; false when the server stops or
  // the time runs out.
  // A network event can get lost when the accepted socket changes from the
  // listener's event to its own (seen under load), so the wait is also a
  // poll: callers simply try again.
  bool Wait(DWORD ms = INFINITE) {
    HANDLE handles[2] = {server->stopEvent, ev};
    // The wait is capped at 50 ms, and a timeout with a longer budget returns true, so callers
    // retry their socket call as a poll.
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, std::min<DWORD>(ms, 50));
    if (r == WAIT_OBJECT_0 + 1) {
      WSANETWORKEVENTS ne;
      WSAEnumNetworkEvents(s, ev, &ne); // resets ev
      return true;
    }
    // False on the stop event, on a wait failure, or on a timeout when ms was at most 50.
    return r == WAIT_TIMEOUT && ms > 50;
  }

  // Sends everything, in pieces; false when the client went away or the
  // server stops.
  bool Send(const char* data, size_t len) {
    size_t off = 0;
    while (off < len) {
      // WSAEventSelect made the socket non-blocking, so send may take only part of a piece or
      // report WSAEWOULDBLOCK.
      const int piece = static_cast<int>(std::min(len - off, kSendPiece));
      const int n = send(s, data + off, piece, 0);
      if (n > 0) {
        off += static_cast<size_t>(n);
        continue;
      }
      // Would-block waits for the socket to be writable and retries. A zero return or any other
      // error means the client is gone.
      if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        if (!Wait()) return false;
        continue;
      }
      return false;
    }
    return true;
  }
  bool Send(const std::string& text) { return Send(text.data(), text.size()); }

  // Reads up to the blank line after the headers. 1: head holds them;
  // 0: the client closed or the server stops; -1: too large.
  int ReadHead(std::string& head) {
    // Bytes that arrive after the blank line in the same recv are dropped with buf; request bodies
    // are never read.
    std::string buf;
    char tmp[4096];
    for (;;) {
      const size_t end = HeaderEnd(buf);
      if (end != std::string::npos) {
        head = buf.substr(0, end);
        return 1;
      }
      // The size is checked before each recv, so buf can pass kMaxHeader by up to one 4096-byte
      // read before -1 is returned.
      if (buf.size() > kMaxHeader) return -1;
      const int n = recv(s, tmp, sizeof tmp, 0);
      if (n > 0) {
        buf.append(tmp, static_cast<size_t>(n));
      } else if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        if (!Wait()) return 0;
      } else {
        return 0;
      }
    }
  }

  // Sends FIN, then swallows whatever the client still sends until it
  // closes, so the close is orderly rather than a reset.
  void Close() {
    // Only sending is shut down, so the client gets FIN while its remaining bytes are still read.
    shutdown(s, SD_SEND);
    const DWORD start = GetTickCount();
    char tmp[4096];
    for (;;) {
      const int n = recv(s, tmp, sizeof tmp, 0);
      // Ends when the client closes (0) or on a real error. Data or would-block keep draining.
      if (n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) break;
      const DWORD spent = GetTickCount() - start;
      if (spent >= kDrainMs) break;
      // Waits only the remaining drain time. A wait longer than 50 ms polls and loops back, where
      // the elapsed time is checked again.
      if (n < 0 && !Wait(kDrainMs - spent)) break;
    }
    closesocket(s);
    WSACloseEvent(ev);
  }

  // Content-Length is always the body's size, even for HEAD, where the body is not sent.
  void Respond(const std::string& status, const std::string& type, const std::string& body,
               bool head) {
    std::string h = "HTTP/1.1 " + status + "\r\n";
    h += "Content-Type: " + type + "\r\n";
    h += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    h += "Connection: close\r\n\r\n";
    if (Send(h) && !head) Send(body);
  }

  // A file that can be fetched in parts, with the faults a resume must
  // survive.
  void ServeResumable(const Route& r, bool head, const std::string& request,
                      const std::string& path) {
    const std::string range = HeaderValue(request, "Range");
    const std::string ifRange = HeaderValue(request, "If-Range");
    size_t k = 0;
    {
      Lock lock(server->cs);
      // Only GETs advance the k-th GET count; a HEAD reuses the current count and sees k as 0.
      if (!head) k = server->gets[path]++;
      server->ranges[path].push_back(range);
    }
    // Example: hangupFrom 1 gives the first GET (k 0) an answer and closes every later GET without
    // a byte.
    if (r.hangupFrom > 0 && k >= r.hangupFrom) return;
    // The changed file applies only when changedEtag is set and this is not the first GET.
    const bool changed = k > 0 && !r.changedEtag.empty();
    const std::string& body = changed ? r.changedBody : r.body;
    const std::string etag = changed ? r.changedEtag : r.etag;
    uint64_t from = 0;
    bool partial = false;
    // A Range is honoured only when If-Range is absent or equals the current ETag; a stale
    // If-Range gets the whole file with 200.
    if (!range.empty() && !r.ignoreRange && (ifRange.empty() || ifRange == etag)) {
      if (r.rangeUnsatisfiable) {
        Send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
             std::to_string(body.size()) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      // The start offset is read after '='; any end offset in the header is ignored.
      from = std::strtoull(range.c_str() + range.find('=') + 1, nullptr, 10);
      // A start at or past the end of the body falls back to a 200 with the whole file.
      partial = from < body.size();
    }
    std::string h = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    // Resets from so a Range that was not honoured still sends from byte 0.
    if (!partial) from = 0;
    h += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
    if (!etag.empty()) h += "ETag: " + etag + "\r\n";
    if (partial)
      h += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
           "/" + std::to_string(body.size()) + "\r\n";
    h += "Content-Length: " + std::to_string(body.size() - from) + "\r\nConnection: close\r\n\r\n";
    if (!Send(h) || head) return;
    uint64_t end = body.size();
    // Example: a 1000-byte body with cuts {400}: the first GET announces 1000 but sends 400. The
    // second GET with "bytes=400-" has k 1, gets 206 "bytes 400-999/1000" and all 600 bytes.
    // BodyBytesSent is then 1000.
    if (k < r.cuts.size() && r.cuts[k] > from) end = std::min<uint64_t>(end, r.cuts[k]);
    const size_t n = static_cast<size_t>(end - from);
    // Bytes are counted only when the whole send succeeded; a broken send counts nothing.
    if (Send(body.data() + from, n)) {
      Lock lock(server->cs);
      server->bodyBytes[path] += n;
    }
  }

  void ServeRoute(const Route& r, bool head, const std::string& request, const std::string& path) {
    if (r.mode == Mode::Resumable) {
      ServeResumable(r, head, request, path);
      return;
    }
    const std::string& body = r.body;
    const std::string ifNoneMatch = HeaderValue(request, "If-None-Match");
    const std::string ifModified = HeaderValue(request, "If-Modified-Since");
    // If-None-Match wins: If-Modified-Since is consulted only when no If-None-Match was sent. Both
    // are exact string compares, not date compares. This check runs before the mode, so any
    // non-Resumable mode can answer 304.
    if ((!r.etag.empty() && ifNoneMatch == r.etag) ||
        (ifNoneMatch.empty() && !r.lastModified.empty() && ifModified == r.lastModified)) {
      {
        Lock lock(server->cs);
        ++server->notModified;
      }
      Send("HTTP/1.1 304 Not Modified\r\n" + (r.etag.empty() ? "" : "ETag: " + r.etag + "\r\n") +
           "Connection: close\r\n\r\n");
      return;
    }
    if (r.mode == Mode::NotFoundHtml) {
      Respond("404 Not Found", "text/html", body.empty() ? kDefault404Page : body, head);
      return;
    }
    if (r.mode == Mode::ServerErrorText) {
      Respond("500 Internal Server Error", "text/plain", body, head);
      return;
    }
    // Silent and Hangup send nothing. Proc then closes the socket: for Silent only once the stop
    // event is set, for Hangup at once.
    if (r.mode == Mode::Silent) {
      WaitForSingleObject(server->stopEvent, INFINITE);
      return;
    }
    if (r.mode == Mode::Hangup) return;
    // fill replaces the body entirely; body is then ignored.
    const uint64_t size = r.fill ? r.fill : body.size();
    // A custom status code always gets the reason phrase "Status".
    std::string h = r.status ? "HTTP/1.1 " + std::to_string(r.status) + " Status\r\n"
                             : std::string("HTTP/1.1 200 OK\r\n");
    h += "Content-Type: application/octet-stream\r\n" + r.headers;
    if (!r.etag.empty()) h += "ETag: " + r.etag + "\r\n";
    if (r.mode != Mode::NoContentLength)
      h += "Content-Length: " + std::to_string(r.announced ? r.announced : size) + "\r\n";
    if (!r.lastModified.empty()) h += "Last-Modified: " + r.lastModified + "\r\n";
    h += "Connection: close\r\n\r\n";
    if (!Send(h) || head) return;

    if (r.fill) {
      const std::string piece(kSendPiece, 'x');
      for (uint64_t left = r.fill; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        if (!Send(piece.data(), n)) return;
        left -= n;
      }
    } else if (r.mode == Mode::Stall) {
      // cutAt is clamped to the body size; 0 sends the headers only before the stall.
      Send(body.data(), std::min(r.cutAt, body.size()));
      WaitForSingleObject(server->stopEvent, INFINITE);
    } else if (r.mode == Mode::CutShort) {
      // Example: a 101-byte body with cutAt 0 sends 50 bytes under a Content-Length of 101.
      const size_t cut = r.cutAt ? std::min(r.cutAt, body.size()) : body.size() / 2;
      Send(body.data(), cut);
    } else if (r.mode == Mode::Slow) {
      // slowChunk 0 is treated as 1 so the loop advances.
      const size_t chunk = std::max<size_t>(r.slowChunk, 1);
      for (size_t off = 0; off < body.size(); off += chunk) {
        if (!Send(body.data() + off, std::min(chunk, body.size() - off))) return;
        // No delay follows the last chunk. Example: 150 bytes in chunks of 64 send 64, wait, 64,
        // wait, 22. A stop during a delay ends the body early.
        if (off + chunk < body.size() &&
            WaitForSingleObject(server->stopEvent, r.slowDelayMs) == WAIT_OBJECT_0)
          return;
      }
    } else {
      Send(body);
    }
  }

  // Serves exactly one request per connection; Proc closes the socket afterwards.
  void Run() {
    std::string head;
    const int got = ReadHead(head);
    // An oversized header block and an unparsable request line both get 400 and are not logged.
    if (got == -1) {
      Respond("400 Bad Request", "text/plain", "bad request", false);
      return;
    }
    if (got == 0) return;
    Request req;
    if (!ParseRequestLine(head, req)) {
      Respond("400 Bad Request", "text/plain", "bad request", false);
      return;
    }
    {
      Lock lock(server->cs);
      // Logged before the method check, so rejected methods still appear in Requests and
      // RequestCount.
      server->log.push_back(req.method + " " + req.target);
    }
    const bool isHead = req.method == "HEAD";
    // The Content-Length of 18 matches "method not allowed".
    if (req.method != "GET" && !isHead) {
      Send("HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Type: text/plain\r\n"
           "Content-Length: 18\r\nConnection: close\r\n\r\nmethod not allowed");
      return;
    }
    // The route is shared, not copied: bodies may be tens of megabytes.
    const std::shared_ptr<const Route> route = server->Find(req.target);
    if (!route) {
      Respond("404 Not Found", "text/plain", "not found", isHead);
      return;
    }
    // The whole header block is passed on so conditional and Range headers can be read from it.
    ServeRoute(*route, isHead, head, req.target);
  }

  // Thread entry for one connection. Close and delete run even when Run throws, so the socket and
  // event are always released.
  static DWORD WINAPI Proc(void* param) {
    Conn* c = static_cast<Conn*>(param);
    try {
      c->Run();
    } catch (...) {
      // Out of memory at worst; the connection just ends.
    }
    c->Close();
    delete c;
    return 0;
  }
};

} // namespace

DWORD WINAPI Server::Impl::AcceptProc(void* param) {
  static_cast<Impl*>(param)->AcceptLoop();
  return 0;
}

// Returns only when the stop event is set; the destructor joins this thread before touching
// connThreads.
void Server::Impl::AcceptLoop() {
  WSAEVENT ev = WSACreateEvent();
  if (ev == WSA_INVALID_EVENT) return;
  // This also makes the listener non-blocking, so accept reports WSAEWOULDBLOCK instead of
  // waiting.
  WSAEventSelect(listener, ev, FD_ACCEPT);
  HANDLE handles[2] = {stopEvent, ev};
  for (;;) {
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      Accepted(s);
      continue;
    }
    // Would block, or a connection reset before it was taken: wait for the next.
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE,
                                           WSAGetLastError() == WSAEWOULDBLOCK ? INFINITE : 10);
    if (r == WAIT_OBJECT_0) break;
    WSANETWORKEVENTS ne;
    WSAEnumNetworkEvents(listener, ev, &ne);
  }
  WSACloseEvent(ev);
}

void Server::Impl::Accepted(SOCKET s) {
  // The Conn is owned by its thread from CreateThread on; on any earlier failure it is freed here.
  Conn* c = new Conn{this, s, WSACreateEvent()};
  // The accepted socket inherits the listener's event; give it its own.
  if (c->ev == WSA_INVALID_EVENT || WSAEventSelect(s, c->ev, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    if (c->ev != WSA_INVALID_EVENT) WSACloseEvent(c->ev);
    closesocket(s);
    delete c;
    return;
  }
  BOOL noDelay = TRUE; // slow pieces go out when written, not after an ACK
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  // If the thread cannot start, the connection is closed without an answer.
  HANDLE t = CreateThread(nullptr, 0, &Conn::Proc, c, 0, nullptr);
  if (!t) {
    c->Close();
    delete c;
    return;
  }
  // The lock guards connThreads against the destructor's reading it only after this thread has
  // ended.
  Lock lock(cs);
  // Forget the threads that have ended, so a long test does not pile them up.
  auto ended = [](HANDLE h) {
    if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(h);
    return true;
  };
  connThreads.erase(std::remove_if(connThreads.begin(), connThreads.end(), ended),
                    connThreads.end());
  connThreads.push_back(t);
}

// Each failure returns early with port 0, so Ok() reports it. The destructor copes with every
// partial state.
Server::Server() : impl_(new Impl) {
  Impl& m = *impl_;
  InitializeCriticalSection(&m.cs);
  // Manual reset, so once set it stays signalled for every waiting thread.
  m.stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  WSADATA wsa;
  m.wsaStarted = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  if (!m.wsaStarted || !m.stopEvent) return;

  m.listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (m.listener == INVALID_SOCKET) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  int len = sizeof addr;
  if (bind(m.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(m.listener, SOMAXCONN) != 0 ||
      getsockname(m.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    closesocket(m.listener);
    m.listener = INVALID_SOCKET;
    return;
  }
  m.port = ntohs(addr.sin_port);
  m.acceptThread = CreateThread(nullptr, 0, &Impl::AcceptProc, &m, 0, nullptr);
  if (!m.acceptThread) {
    closesocket(m.listener);
    m.listener = INVALID_SOCKET;
    m.port = 0;
  }
}

// Order matters: setting the stop event first ends the accept loop, so no thread joins connThreads
// while it is walked, and ends every connection's waits.
Server::~Server() {
  Impl& m = *impl_;
  if (m.stopEvent) SetEvent(m.stopEvent);
  if (m.acceptThread) {
    WaitForSingleObject(m.acceptThread, INFINITE);
    CloseHandle(m.acceptThread);
  }
  // Closed only after the accept thread has ended, so accept never runs on a closed socket.
  if (m.listener != INVALID_SOCKET) closesocket(m.listener);
  // No thread is added any more; each one sees the stop event and ends.
  for (HANDLE t : m.connThreads) {
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  if (m.stopEvent) CloseHandle(m.stopEvent);
  DeleteCriticalSection(&m.cs);
  if (m.wsaStarted) WSACleanup();
}

// True only when the listener is bound and the accept thread runs; a failed thread start resets
// port to 0.
bool Server::Ok() const {
  return impl_->port != 0;
}

unsigned short Server::Port() const {
  return impl_->port;
}

std::string Server::Url(const std::string& path) const {
  return "http://" + HostPath(path);
}

std::string Server::HostPath(const std::string& path) const {
  return "127.0.0.1:" + std::to_string(impl_->port) + path;
}

// The log and NotModifiedCount are not reset by a new route.
void Server::Serve(const std::string& path, Route route) {
  // Built before taking the lock so the possibly large body moves outside the critical section.
  auto shared = std::make_shared<const Route>(std::move(route));
  Lock lock(impl_->cs);
  impl_->routes[path] = std::move(shared);
  // A new route starts its counts afresh.
  impl_->gets.erase(path);
  impl_->bodyBytes.erase(path);
  impl_->ranges.erase(path);
}

std::vector<std::string> Server::Requests() const {
  Lock lock(impl_->cs);
  return impl_->log;
}

// Counts requests of any method. A target with a query ("/a?x") does not count toward "/a".
size_t Server::RequestCount(const std::string& path) const {
  Lock lock(impl_->cs);
  size_t n = 0;
  for (const std::string& entry : impl_->log) {
    const size_t sp = entry.find(' ');
    // Every log entry holds a space, so sp is never npos; the part after it is the target.
    if (entry.compare(sp + 1, std::string::npos, path) == 0) ++n;
  }
  return n;
}

uint64_t Server::BodyBytesSent(const std::string& path) const {
  Lock lock(impl_->cs);
  auto it = impl_->bodyBytes.find(path);
  return it == impl_->bodyBytes.end() ? 0 : it->second;
}

std::vector<std::string> Server::Ranges(const std::string& path) const {
  Lock lock(impl_->cs);
  auto it = impl_->ranges.find(path);
  return it == impl_->ranges.end() ? std::vector<std::string>() : it->second;
}

size_t Server::NotModifiedCount() const {
  Lock lock(impl_->cs);
  return impl_->notModified;
}

// Clears only the request log; per-path counts and NotModifiedCount stay.
void Server::ClearLog() {
  Lock lock(impl_->cs);
  impl_->log.clear();
}

// The temporary server takes a port and releases it when destroyed at the end of this function, so
// the URL names a port with no listener behind it.
std::string UnservedUrl(const std::string& path) {
  Server gone;
  return gone.Url(path);
}

} // namespace testhttp
