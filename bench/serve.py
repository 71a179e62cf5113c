#!/usr/bin/env python3
"""A small static file server for the download benchmark, on loopback only.

  serve.py FOLDER [--port-file FILE] [--log FILE] [--rate BYTES_PER_SECOND]

Binds 127.0.0.1 on a port the system chooses, prints "port N" and writes N
to FILE once it listens. The log gets one line per body sent: the path and
the bytes that went out, so a client that fetches a file twice shows. GET and HEAD of the folder's files (no
subfolders), with Content-Length and Last-Modified; bodies go out with
sendfile, so the server is never the bottleneck. One thread per connection:
a client that drops a request half-way never holds up the next one.
--rate sends bodies at about that many bytes a second instead (the demo uses
it so the download's progress can be seen).
"""
import argparse
import email.utils
import http.server
import os
import stat
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "benchserve"
    folder = "."
    log = None
    rate = 0
    log_lock = threading.Lock()

    def log_message(self, fmt, *args):
        pass  # one line per request would cost more than the request

    def _open(self):
        name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
        # A plain name of the folder, nothing above or below it.
        if not name or "/" in name or "\\" in name or name in (".", ".."):
            return None, None
        path = os.path.join(self.folder, name)
        try:
            f = open(path, "rb")
        except OSError:
            return None, None
        st = os.fstat(f.fileno())
        if not stat.S_ISREG(st.st_mode):
            f.close()
            return None, None
        return f, st

    def _head(self, st):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(st.st_size))
        self.send_header("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True))
        self.end_headers()

    def _missing(self):
        body = b"<html><body><h1>404 Not Found</h1></body></html>\n"
        self.send_response(404)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return body

    def do_HEAD(self):
        f, st = self._open()
        if f is None:
            self._missing()
            return
        with f:
            self._head(st)

    def do_GET(self):
        f, st = self._open()
        if f is None:
            self.wfile.write(self._missing())
            return
        with f:
            self._head(st)
            self.wfile.flush()
            try:
                if self.rate:
                    self._send_slowly(f)
                else:
                    self.connection.sendfile(f)
            except OSError:
                # The client went away (a probe that reads only the headers).
                self.close_connection = True
            if self.log:
                # After an error the file position still tells what went out.
                with self.log_lock:
                    self.log.write("%s %d\n" % (self.path, f.tell()))
                    self.log.flush()


    def _send_slowly(self, f):
        chunk = max(1, self.rate // 20)
        while True:
            data = f.read(chunk)
            if not data:
                return
            self.wfile.write(data)
            self.wfile.flush()
            time.sleep(0.05)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 16

    def handle_error(self, request, client_address):
        pass  # a dropped connection is normal here


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--port-file")
    ap.add_argument("--log")
    ap.add_argument("--rate", type=int, default=0)
    a = ap.parse_args()
    Handler.rate = max(0, a.rate)
    Handler.folder = os.path.realpath(a.folder)
    if a.log:
        Handler.log = open(a.log, "a")
    srv = Server(("127.0.0.1", 0), Handler)
    port = srv.server_address[1]
    if a.port_file:
        tmp = a.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, a.port_file)  # readers never see half a number
    print("port %d" % port, flush=True)
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
