#!/usr/bin/env python3
"""A company network on 127.0.0.1 for the stub's tests.

Makes a test CA and server certificates with the openssl CLI, then serves
the files of a folder over plain HTTP and over TLS with four certificates
(trusted, expired, for another name, from a CA nobody trusts), and runs a
proxy that asks for Basic sign-in and logs every request it gets.

    corpnet.py WORKDIR    writes WORKDIR/ports when it is ready; runs until
                          it is killed.

Nothing listens anywhere but 127.0.0.1, and the proxy goes nowhere else.
"""
import base64
import http.server
import os
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import urllib.parse

USER, PASSWORD = "velkor", "s3cret"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certs(d):
    # A CA for `openssl ca`, which alone lets us pick dates in the past.
    for ca in ("ca", "rogue"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256",
                "-keyout", f"{ca}.key", "-out", f"{ca}.pem", "-days", "30",
                "-subj", f"/CN=Velkor Test {ca.upper()}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
        os.makedirs(os.path.join(d, ca + ".db"), exist_ok=True)
        open(os.path.join(d, ca + ".db", "index"), "w").close()
        with open(os.path.join(d, ca + ".db", "serial"), "w") as f:
            f.write("1000\n")
    with open(os.path.join(d, "ca.cnf"), "w") as f:
        f.write("""[ca]
default_ca = x
[x]
database = $ENV::CADB/index
serial = $ENV::CADB/serial
new_certs_dir = $ENV::CADB
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
""")
    # name, CA, subject alternative names, dates
    certs = [
        ("good", "ca", "IP:127.0.0.1,DNS:localhost", None),
        ("expired", "ca", "IP:127.0.0.1,DNS:localhost", ("20200101000000Z", "20200201000000Z")),
        ("wrongname", "ca", "DNS:updates.example.org", None),
        ("untrusted", "rogue", "IP:127.0.0.1,DNS:localhost", None),
    ]
    for name, ca, san, dates in certs:
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key",
                "-out", f"{name}.csr", "-subj", f"/CN={san.split(',')[0].split(':')[1]}",
                "-addext", f"subjectAltName={san}",
                "-addext", "extendedKeyUsage=serverAuth", cwd=d)
        when = (["-startdate", dates[0], "-enddate", dates[1]] if dates else ["-days", "30"])
        env = dict(os.environ, CADB=os.path.join(d, ca + ".db"))
        subprocess.run(["openssl", "ca", "-batch", "-config", "ca.cnf", "-cert", f"{ca}.pem",
                        "-keyfile", f"{ca}.key", "-in", f"{name}.csr", "-out", f"{name}.pem",
                        "-notext", *when], cwd=d, env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Files(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(root, context=None):
    handler = lambda *a, **k: Files(*a, directory=root, **k)
    srv = Server(("127.0.0.1", 0), handler)
    if context:
        srv.socket = context.wrap_socket(srv.socket, server_side=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv.server_address[1]


class Proxy(http.server.BaseHTTPRequestHandler):
    """A proxy that wants Basic sign-in; every request is a line of the log:
    the method, the target and whether it carried the right sign-in."""
    protocol_version = "HTTP/1.1"
    log_path = None
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def note(self, verdict):
        with self.lock, open(self.log_path, "a") as f:
            f.write(f"{self.command} {self.path} {verdict}\n")

    def signed_in(self):
        got = self.headers.get("Proxy-Authorization", "")
        want = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
        if got == want:
            return "auth=good"
        return "auth=bad" if got else "auth=none"

    def refuse(self, verdict):
        self.note(verdict)
        body = b"<html><head><title>407</title></head><body>sign in</body></html>"
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="Velkor test proxy"')
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def target(self, netloc):
        host, _, port = netloc.rpartition(":")
        if host not in ("127.0.0.1", "localhost"):
            return None
        return "127.0.0.1", int(port or 80)

    def do_GET(self):
        verdict = self.signed_in()
        if verdict != "auth=good":
            return self.refuse(verdict)
        url = urllib.parse.urlsplit(self.path)
        where = self.target(url.netloc) if url.scheme == "http" else None
        if not where:
            self.note("refused")
            self.send_error(403)
            return
        self.note(verdict)
        with socket.create_connection(where, timeout=30) as up:
            head = f"{self.command} {url.path or '/'}{'?' + url.query if url.query else ''} HTTP/1.0\r\n"
            for k, v in self.headers.items():
                if k.lower() not in ("proxy-authorization", "proxy-connection", "connection"):
                    head += f"{k}: {v}\r\n"
            up.sendall((head + "Connection: close\r\n\r\n").encode())
            answer = b""
            while True:
                chunk = up.recv(65536)
                if not chunk:
                    break
                answer += chunk
        # HTTP/1.0 upstream, closed after: pass it on and close too.
        self.close_connection = True
        self.wfile.write(answer)

    do_HEAD = do_GET

    def do_CONNECT(self):
        verdict = self.signed_in()
        if verdict != "auth=good":
            return self.refuse(verdict)
        where = self.target(self.path)
        if not where:
            self.note("refused")
            self.send_error(403)
            return
        self.note(verdict)
        up = socket.create_connection(where, timeout=30)
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        pair = [self.connection, up]
        try:
            while True:
                ready, _, _ = select.select(pair, [], [], 30)
                if not ready:
                    break
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    (up if s is self.connection else self.connection).sendall(data)
        finally:
            up.close()


def main():
    work = os.path.abspath(sys.argv[1])
    root = os.path.join(work, "www")
    os.makedirs(root, exist_ok=True)
    make_certs(work)
    ports = {"HTTP": serve(root)}
    for name in ("good", "expired", "wrongname", "untrusted"):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(work, name + ".pem"), os.path.join(work, name + ".key"))
        ports[name.upper()] = serve(root, ctx)
    Proxy.log_path = os.path.join(work, "proxy.log")
    open(Proxy.log_path, "w").close()
    proxy = Server(("127.0.0.1", 0), Proxy)
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    ports["PROXY"] = proxy.server_address[1]
    with open(os.path.join(work, "ports.tmp"), "w") as f:
        for k, v in ports.items():
            f.write(f"VEL_CORP_{k}={v}\n")
    os.replace(os.path.join(work, "ports.tmp"), os.path.join(work, "ports"))
    threading.Event().wait()


if __name__ == "__main__":
    main()
