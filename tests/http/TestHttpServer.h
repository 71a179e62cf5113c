#pragma once

// A small HTTP/1.1 server for the Windows tests. It listens on 127.0.0.1 only,
// on a port the system picks, and serves fixed routes with a few fault modes.
// Each connection gets its own thread and one response ("Connection: close").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testhttp {

enum class Mode {
  File,            // 200, Content-Length, the body
  NotFoundHtml,    // 404 text/html; an empty body gives a default 404 page
  ServerErrorText, // 500 text/plain with the body
  NoContentLength, // 200 without Content-Length: the body, then the connection closes
  CutShort,        // 200 with the full Content-Length, only cutAt bytes (0 = half), then close
  Slow,            // 200 with Content-Length, slowChunk bytes every slowDelayMs ms
  Silent,          // reads the request, then sends nothing until the server stops
  Stall,           // 200 with Content-Length, cutAt bytes (0: none), then nothing until the stop
  Resumable,       // File that honours "Range: bytes=N-" (206) with If-Range, and the faults below
  Hangup,          // reads the request, then closes the connection without a byte of answer
};

// Every member has an initializer, so {.body = ..., .mode = ...} leaves the
// rest out without a missing-initializer warning.
struct Route {
  std::string body{};
  Mode mode = Mode::File;
  std::string lastModified{}; // sent as Last-Modified when not empty (an HTTP date)
  size_t cutAt = 0;           // CutShort: bytes sent (0 = half)
  uint64_t announced = 0;     // File, CutShort: Content-Length sent instead of the body's size
  size_t slowChunk = 64;
  unsigned slowDelayMs = 100;
  uint64_t fill = 0;     // File, NoContentLength: a body of this many 'x' instead of body
  unsigned status = 0;   // File: this status line's code instead of 200 (503, 429, ...)
  std::string headers{}; // File: more header lines, each ending in "\r\n"
  std::string etag{};    // sent as ETag; with lastModified, what a conditional GET compares
  // Resumable: the k-th GET of the path ends the connection once the body
  // reached cuts[k] (an offset in the file); later GETs send to the end.
  std::vector<uint64_t> cuts{};
  size_t hangupFrom = 0;    // from this GET on (1: the second), the connection closes unanswered
  bool ignoreRange = false; // answers every GET with the whole file (200)
  bool rangeUnsatisfiable = false; // answers a range request with 416
  std::string changedBody{};       // from the second GET on: this file, with changedEtag
  std::string changedEtag{};
};

class Server {
public:
  Server();  // starts listening; Ok() is false when it could not
  ~Server(); // closes every connection and joins the threads, quickly even mid-transfer
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool Ok() const;
  unsigned short Port() const;
  std::string Url(const std::string& path) const;      // "http://127.0.0.1:<port>" + path
  std::string HostPath(const std::string& path) const; // "127.0.0.1:<port>" + path

  // path as in the request line ("/dl/Setup.exe"); replaces an earlier route
  // and starts its counts (BodyBytesSent, Ranges, the k-th GET) afresh.
  // A request whose target has a query ("?...") falls back to the route of
  // the target without it.
  void Serve(const std::string& path, Route route);

  // Request log, in arrival order: method + " " + target ("GET /dl/Setup.exe").
  // Requests that could not be parsed are not logged.
  std::vector<std::string> Requests() const;
  // Requests of any method whose target is exactly path.
  size_t RequestCount(const std::string& path) const;
  // Conditional requests answered with 304 Not Modified.
  size_t NotModifiedCount() const;
  // Body bytes sent for the path, over all its requests; and the Range
  // headers of its requests in order ("" for none).
  uint64_t BodyBytesSent(const std::string& path) const;
  std::vector<std::string> Ranges(const std::string& path) const;
  void ClearLog();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// An address on 127.0.0.1 where nobody listens: the port of a server that
// has stopped.
std::string UnservedUrl(const std::string& path);

} // namespace testhttp
