#!/usr/bin/env python3
"""The update agent's cost: what a probe that finds no update asks of the
server, and what an idle agent costs the machine.

Called by bench/run.sh (mode "agent"), which provides the display, the
benchmark's own Wine prefix and its warm wineserver (pinned to CPU 1).

  agent.py --root R --out OUT --dir DIR [--seconds N] [--probes N] [--baseline N]

First (HTTP): an installed agent (Agent.exe with its Info.original) probes a
loopback server of this script every 5 seconds; the server logs every request
with the bytes it received and sent (headers and body). Two cases that find
no update: the INFO file offers the installed version (the decision stops at
the version test), and it offers a newer one with a wrong size (the decision
reaches the size test, which asks the server for the setup file's size).

Then (hostile servers): the INFO file's server misbehaves (never answers,
stalls after the headers, trickles a byte every 2 s, sends 200 MB with or
without a length, answers 503 with Retry-After); the agent runs with its real
limits while asker.exe (bench/asker.c) asks its window what a product asks,
every 100 ms. For each: the window's longest unanswered time, how long the
probe took and the agent log's line on its end, the X_ copy's peak working
set, and what is left in the agent folder.

Last (idle): the agent in test mode (registry values of the prefix) probes a
folder every 5 seconds; for N seconds (default 600) the X_ copy's CPU time and
peak working set are read from /proc, with the prefix's wineserver and
services for comparison.

And the log (--log-seconds, default 180): the agent with its log on, in test
mode, its log filled to just below its 1 MiB limit first; the bytes a probe
adds, what a year of them would add without a bound, and what is on disk at
the end (the log and its .log.1).

Quiet: the agent in normal mode with nothing due (the last probe a minute
ago, a daily interval); its X_ copy's CPU time per hour (goal: below 1 s).

--parts picks what runs (default http,hostile,idle,quiet,log).

Everything it makes goes into DIR/agent/. It prints figures and never fails on
them.
"""
import argparse
import http.server
import os
import re
import shutil
import subprocess
import sys
import threading
import time

CPU = "1"  # where the agent runs, beside the prefix's wineserver (as in run.sh)
TOKEN = "tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl"
REG_KEY = r"HKCU\Software\Orlintec\Velkor\AutoUpdate"
UPDATE_SIZE = 300000  # the setup file offered; only its size is ever asked
TICK = os.sysconf("SC_CLK_TCK")
MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]


def winpath(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def today():
    """The date as the agent writes it (test mode holds for this day only)."""
    t = time.localtime()
    return "%02d-%s-%04d" % (t.tm_mday, MONTHS[t.tm_mon - 1], t.tm_year)


def write_ini(path, sections):
    with open(path, "w", newline="") as f:
        for name, keys in sections:
            f.write("[%s]\r\n" % name)
            for k, v in keys:
                f.write("%s=%s\r\n" % (k, v))


def read_ini_value(path, section, key):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
    except OSError:
        return None
    current = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1].lower()
        elif current == section.lower() and "=" in line:
            k, v = line.split("=", 1)
            if k.strip().lower() == key.lower():
                return v.strip()
    return None


# ---------------------------------------------------------------- the server

class Counting:
    """A file object of the connection that counts the bytes through it."""

    def __init__(self, f):
        self._f = f
        self.n = 0

    def write(self, b):
        r = self._f.write(b)
        self.n += len(b)
        return r

    def read(self, *a):
        b = self._f.read(*a)
        self.n += len(b)
        return b

    def readline(self, *a):
        b = self._f.readline(*a)
        self.n += len(b)
        return b

    def __getattr__(self, name):
        return getattr(self._f, name)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "benchagent"
    files = {}  # path -> body
    log = []  # (time, connection, method, path, status, received, sent)
    lock = threading.Lock()
    connections = 0

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        super().setup()
        self.rfile = Counting(self.rfile)
        self.wfile = Counting(self.wfile)
        with Handler.lock:
            Handler.connections += 1
            self.conn_id = Handler.connections
        self.status = None

    def send_response(self, code, message=None):
        self.status = code
        super().send_response(code, message)

    def handle_one_request(self):
        self.command = None
        r0, s0 = self.rfile.n, self.wfile.n
        super().handle_one_request()
        if self.command:
            try:
                self.wfile.flush()
            except OSError:
                pass
            with Handler.lock:
                Handler.log.append((time.time(), self.conn_id, self.command, self.path,
                                    self.status, self.rfile.n - r0, self.wfile.n - s0))

    def _answer(self, body_too):
        body = self.files.get(self.path.split("?")[0])
        if body is None:
            body = b"<html><body><h1>404 Not Found</h1></body></html>\n"
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
        else:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body_too:
            self.wfile.write(body)

    faults = {}  # path -> a fault mode of the hostile cases

    def _fault(self, mode):
        """Answers as a misbehaving server would; the connection stays until
        the client gives up."""
        try:
            if mode == "silent":
                time.sleep(600)
            elif mode == "503":
                self.send_response(503)
                self.send_header("Retry-After", "3600")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "stall":
                self.send_response(200)
                self.send_header("Content-Length", "5000")
                self.end_headers()
                self.wfile.write(b"[NewSetup]")
                self.wfile.flush()
                time.sleep(600)
            elif mode == "trickle":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                for _ in range(1000):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(2)
            elif mode in ("huge", "huge-nolength"):
                self.send_response(200)
                if mode == "huge":
                    self.send_header("Content-Length", str(200 * 1000 * 1000))
                self.send_header("Connection", "close")
                self.end_headers()
                piece = b"x" * 65536
                for _ in range(200 * 1000 * 1000 // len(piece)):
                    self.wfile.write(piece)
        except OSError:
            pass
        self.close_connection = True

    def do_GET(self):
        mode = self.faults.get(self.path.split("?")[0])
        if mode:
            self._fault(mode)
            return
        self._answer(True)

    def do_HEAD(self):
        self._answer(False)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def start_server():
    srv = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def requests_since(mark):
    with Handler.lock:
        return list(Handler.log[mark:])


def log_mark():
    with Handler.lock:
        return len(Handler.log)


# ------------------------------------------------------------- Wine and /proc

class Wine:
    def __init__(self, root):
        self.winrun = os.path.join(root, "scripts", "winrun")
        self.prefix = os.path.realpath(os.environ["WINEPREFIX"])

    def run(self, args, timeout=120):
        """Runs a Windows program to its end (the X_ copy it starts lives on)."""
        try:
            return subprocess.run(["taskset", "-c", CPU, self.winrun] + args,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            print("  ! %s did not end within %d s" % (args[0], timeout))
            return None

    def reg(self, name, value):
        self.run(["reg", "add", REG_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f"])

    def processes(self):
        """{pid: command line} of every process of this prefix (wineserver too)."""
        want = b"WINEPREFIX=" + self.prefix.encode()
        found = {}
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % name, "rb") as f:
                    env = f.read().split(b"\0")
                if want not in env:
                    continue
                with open("/proc/%s/cmdline" % name, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
            except OSError:
                continue
            found[int(name)] = cmd
        return found

    def find(self, needle, timeout=30):
        """The pid of this prefix's process whose command line holds needle."""
        end = time.time() + timeout
        while time.time() < end:
            for pid, cmd in self.processes().items():
                if needle.lower() in cmd.lower():
                    return pid
            time.sleep(0.2)
        return None


def cpu_seconds(pid):
    """(user s, system s) of a process, all its threads; None once it ended."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) / TICK, int(fields[12]) / TICK


def memory_kb(pid):
    """(VmHWM, VmRSS) in kB, or None."""
    got = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                k, _, v = line.partition(":")
                if k in ("VmHWM", "VmRSS"):
                    got[k] = int(v.split()[0])
    except (OSError, ValueError):
        return None
    return got.get("VmHWM", 0), got.get("VmRSS", 0)


def alive(pid):
    return cpu_seconds(pid) is not None


def short_name(cmd):
    first = cmd.split(" ")[0]
    return re.split(r"[\\/]", first)[-1] or cmd[:30]


def prefix_cpu(wine):
    """{pid: (name, user+system s)} of the prefix's processes."""
    out = {}
    for pid, cmd in wine.processes().items():
        c = cpu_seconds(pid)
        if c is not None:
            out[pid] = (short_name(cmd), c[0] + c[1])
    return out


def cpu_delta(before, after):
    """{name: s} spent between two prefix_cpu() snapshots, per process name."""
    d = {}
    for pid, (name, s) in after.items():
        s0 = before.get(pid, (name, 0.0))[1]
        d[name] = d.get(name, 0.0) + s - s0
    return d


# ----------------------------------------------------------------- the agent

class Bench:
    def __init__(self, a):
        self.a = a
        self.wine = Wine(a.root)
        self.base = os.path.join(a.dir, "agent")
        self.velpack = os.path.join(a.out, "velpack")
        self.stub = os.path.join(a.out, "velstub.exe")
        shutil.rmtree(self.base, ignore_errors=True)
        os.makedirs(self.base)
        self.srv = start_server()
        self.port = self.srv.server_address[1]
        self.location = "http://127.0.0.1:%d/upd" % self.port
        with open(os.path.join(self.base, "note.txt"), "w") as f:
            f.write("the one file the agent package carries\n")

    def package(self, name, agent_log):
        """Agent.exe for this run's server; AgentLog=1 shows the decisions.
        Unsigned on purpose: the bench measures the agent's schedule and
        transfers, not signing."""
        ini = os.path.join(self.base, name + ".ini")
        write_ini(ini, [("Package", [("AutoUpdateProg", "1"), ("AgentLog", "1" if agent_log else "0")]),
                        ("Address", [("UpdateLocation", self.location), ("InfoFile", "Info.txt"),
                                     ("AgentProgram", "Agent.exe"), ("Token", TOKEN),
                                     ("AllowUnsignedUpdates", "1")])])
        exe = os.path.join(self.base, name + ".exe")
        subprocess.run([self.velpack, "build", "--def", ini, "--stub", self.stub, "--seed", "1",
                        "--out", exe, os.path.join(self.base, "note.txt")],
                       check=True, stdout=subprocess.DEVNULL)
        return exe

    def install(self, folder, exe, interval):
        """An installed agent: Agent.exe and its Info.original."""
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(exe, os.path.join(folder, "Agent.exe"))
        write_ini(os.path.join(folder, "Info.original"),
                  [("OriginalSetup", [("VersionOriginal", "2"), ("Stamp", "1"),
                                      ("ProbeSecondsInterval", str(interval)),
                                      ("ProbeSpreadSeconds", "0"),
                                      ("ProbeSecondsLast", "0")])])

    def info(self, version_new):
        """The INFO file: a newer stamp, so the decision gets past the stamp
        test, and a size that is never the setup file's."""
        return ("[NewSetup]\r\nDownloadURL_UPDATE=%s\r\nNameOfUpdateFile=Update.exe\r\n"
                "SizeOfUpdateFile=%d\r\nVersionNew=%d\r\nStamp=2\r\n"
                % (self.location, UPDATE_SIZE // 2, version_new)).encode()

    def start_agent(self, folder):
        agent = os.path.join(folder, "Agent.exe")
        self.wine.run([winpath(agent)])
        pid = self.wine.find(winpath(os.path.join(folder, "X_Agent.exe")))
        if pid is None:
            print("  ! no X_Agent.exe process came up in %s" % folder)
        return pid

    def stop_agent(self, pid):
        """Ends the X_ copy this run started, by its pid. ("Agent.exe /STOP=0"
        does not reach a running copy here: the copy keeps ticking.)"""
        if pid is None:
            return
        try:
            os.kill(pid, 9)
        except OSError:
            return
        end = time.time() + 10
        while alive(pid) and time.time() < end:
            time.sleep(0.1)

    # ------------------------------------------------------------ HTTP probes

    def http_case(self, exe, title, version_new):
        folder = os.path.join(self.base, "http-v%d" % version_new)
        self.install(folder, exe, 5)
        info = self.info(version_new)
        Handler.files = {"/upd/Info.txt": info, "/upd/Update.exe": b"\0" * UPDATE_SIZE}
        log_file = os.path.join(folder, "X_Agent.log")
        mark = log_mark()
        pid = self.start_agent(folder)
        # Every probe ends with its decision in the agent's log.
        decisions = []
        end = time.time() + 30 + 10 * self.a.probes
        while pid and alive(pid) and time.time() < end:
            decisions = decision_lines(log_file)
            if len(decisions) >= self.a.probes:
                break
            time.sleep(0.3)
        self.stop_agent(pid)
        reqs = requests_since(mark)
        decisions = decision_lines(log_file)
        with open(os.path.join(self.base, "server.log"), "a") as f:
            f.write("# %s\n" % title)
            for t, conn, method, path, status, rx, tx in reqs:
                f.write("%.3f conn%d %s %s %s received %d sent %d\n"
                        % (t, conn, method, path, status, rx, tx))
        print("  %s: INFO VersionNew=%d (installed 2), %d bytes" % (title, version_new, len(info)))
        report_probes(reqs, decisions, len(info))

    # ------------------------------------------------------- hostile servers

    def asker(self):
        """bench/asker.c, built once."""
        exe = os.path.join(self.a.dir, "asker.exe")
        src = os.path.join(self.a.root, "bench", "asker.c")
        if not os.path.exists(exe) or os.path.getmtime(src) > os.path.getmtime(exe):
            subprocess.run(["i686-w64-mingw32-gcc", "-Os", "-s", "-Wall", "-o", exe, src, "-luser32"],
                           check=True)
        return exe

    def hostile_case(self, exe, asker, title, mode):
        folder = os.path.join(self.base, "hostile-" + (mode or "normal"))
        self.install(folder, exe, 3600)
        Handler.files = {"/upd/Info.txt": self.info(2)}
        Handler.faults = {"/upd/Info.txt": mode} if mode else {}
        log_file = os.path.join(folder, "X_Agent.log")
        pid = self.start_agent(folder)
        ask = subprocess.Popen(["taskset", "-c", "0", self.wine.winrun, winpath(asker), ".AutoUpdate.X_Agent"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        lines = []
        threading.Thread(target=lambda: lines.extend(ask.stdout), daemon=True).start()
        started = ended = None
        peak = 0
        end = time.time() + 240
        while pid and alive(pid) and time.time() < end:
            text = read_text(log_file)
            now = time.time()
            if started is None and "Download START" in text:
                started = now
            m = memory_kb(pid)
            if m:
                peak = max(peak, m[0])
            if "Download END" in text:
                ended = now
                break
            time.sleep(0.2)
        m = memory_kb(pid) if pid else None
        if m:
            peak = max(peak, m[0])
        self.stop_agent(pid)
        try:
            ask.wait(timeout=30)
        except subprocess.TimeoutExpired:
            ask.kill()
        answer = next((l.strip() for l in reversed(lines) if l.startswith("longest=")), "")
        longest = re.search(r"longest=(\d+)", answer)
        text = read_text(log_file)
        said = re.findall(r"Download FAILED: ([^\r\n]*)", text)
        left = ", ".join("%s %d" % (n, os.path.getsize(os.path.join(folder, n)))
                         for n in sorted(os.listdir(folder))
                         if n.lower().startswith("info.txt"))
        probe = "%.1f s" % (ended - started) if started and ended else "did not end in 240 s"
        print("    %-32s window %6s  probe %-18s peak %5.1f MB  left: %s"
              % (title, "%s ms" % longest.group(1) if longest else "?", probe, peak / 1024, left or "nothing"))
        if said:
            print("    %-32s log: %s" % ("", said[-1]))

    def hostile(self, exe):
        asker = self.asker()
        for title, mode in (("normal", None), ("503, Retry-After: 3600", "503"),
                            ("accepts, never answers", "silent"),
                            ("headers, then the body stalls", "stall"),
                            ("one byte every 2 s", "trickle"),
                            ("200 MB INFO file", "huge"),
                            ("200 MB INFO file, no length", "huge-nolength")):
            self.hostile_case(exe, asker, title, mode)
        Handler.faults = {}

    # ------------------------------------------------------------------- idle

    def test_mode(self, folder, exe):
        """An agent installed in folder, and test mode on for it (the
        prefix's registry): a probe every 5 s from a folder whose INFO file
        offers the installed version. Returns the day and that folder."""
        tests = os.path.join(self.base, "testmode")
        os.makedirs(tests, exist_ok=True)
        with open(os.path.join(tests, "Info.txt"), "wb") as f:
            f.write(self.info(2))
        self.install(folder, exe, 3600)
        date = today()
        self.wine.reg("TestModeDate", date)
        self.wine.reg("TestModeURL", winpath(tests))
        self.wine.reg("TestMode", "1")
        return date, tests

    def idle(self, exe):
        seconds = self.a.seconds
        folder = os.path.join(self.base, "idle")
        date, tests = self.test_mode(folder, exe)
        original = os.path.join(folder, "Info.original")

        baseline = None
        if self.a.baseline > 0:
            # The prefix's own idle cost (wineserver, services) without the agent.
            b0 = prefix_cpu(self.wine)
            time.sleep(self.a.baseline)
            baseline = cpu_delta(b0, prefix_cpu(self.wine))

        mark = log_mark()
        pid = self.start_agent(folder)
        if pid is None:
            self.wine.reg("TestMode", "0")
            return
        t0 = time.time()
        c0 = cpu_seconds(pid)
        p0 = prefix_cpu(self.wine)
        stamps = set()
        minute = {}
        next_note = 60
        while True:
            now = time.time() - t0
            if now >= seconds or not alive(pid):
                break
            last = read_ini_value(original, "OriginalSetup", "ProbeSecondsLast")
            if last and last != "0":
                stamps.add(last)
            if now >= next_note:
                c = cpu_seconds(pid)
                m = memory_kb(pid)
                if c and m:
                    minute[next_note] = (c[0] + c[1], m[1])
                    print("    %4d s: X_ copy CPU %.2f s, RSS %.1f MB, probes %d"
                          % (next_note, c[0] + c[1], m[1] / 1024, len(stamps)), flush=True)
                next_note += 60
            time.sleep(min(1.0, max(0.05, seconds - now)))
        elapsed = time.time() - t0
        c1 = cpu_seconds(pid)
        mem = memory_kb(pid)
        p1 = prefix_cpu(self.wine)
        ended = c1 is None
        last = read_ini_value(original, "OriginalSetup", "ProbeSecondsLast")
        if last and last != "0":
            stamps.add(last)
        self.stop_agent(pid)
        self.wine.reg("TestMode", "0")
        reqs = requests_since(mark)

        print("  test mode (TestModeDate=%s, folder %s), %d s of ticks:" % (date, winpath(tests), round(elapsed)))
        if ended:
            print("  ! the X_ copy ended before the time was up; no figures")
            return
        probes = len(stamps)
        print("    probes: %d (one every 5 s would be %d); HTTP requests to the server: %d"
              % (probes, int(elapsed // 5), len(reqs)))
        user, system = c1[0] - c0[0], c1[1] - c0[1]
        total = user + system
        print("    X_ copy CPU: %.2f s (user %.2f, system %.2f) = %.3f %% of one CPU, %.1f s per hour"
              % (total, user, system, 100 * total / elapsed, 3600 * total / elapsed))
        print("    X_ copy CPU since its start (start-up included): %.2f s" % (c1[0] + c1[1]))
        if 60 in minute and elapsed > 120:
            steady = (c1[0] + c1[1] - minute[60][0]) / (elapsed - 60)
            print("    steady state after the first minute: %.2f s CPU per 10 minutes" % (steady * 600))
        print("    X_ copy peak working set (VmHWM): %.1f MB; RSS at the end %.1f MB%s"
              % (mem[0] / 1024, mem[1] / 1024,
                 ", after 1 minute %.1f MB" % (minute[60][1] / 1024) if 60 in minute else ""))
        during = cpu_delta(p0, p1)
        during.pop(p1.get(pid, ("X_Agent.exe", 0))[0], None)
        rest = sorted(during.items(), key=lambda kv: -kv[1])
        print("    the prefix's other processes over the same %d s (they serve every Wine process):" % round(elapsed))
        for name, s in rest:
            if s <= 0 and name != "wineserver":
                continue
            line = "      %-16s %.2f s" % (name, s)
            if baseline is not None:
                base = baseline.get(name, 0.0) * elapsed / self.a.baseline
                line += "   without the agent (%d s measured, scaled): %.2f s" % (self.a.baseline, base)
            print(line)
        if baseline is not None:
            # "wineserver" or "wineserver32", as the system installed it
            ws = sum(v for k, v in during.items() if k.startswith("wineserver"))
            wb = sum(v for k, v in baseline.items() if k.startswith("wineserver")) * elapsed / self.a.baseline
            print("    wineserver's share for the agent (with minus without): about %.2f s" % (ws - wb))


def agent_seconds_now():
    """The agent's clock: seconds since 30 December 1899, local time."""
    t = time.time()
    return int(t + time.localtime(t).tm_gmtoff) + 25569 * 86400


def quiet(b, exe):
    """Normal mode, a daily interval, the last probe a minute ago: nothing is
    due, the agent only ticks. Its X_ copy's CPU time from /proc over the
    run (after a start-up of 20 s), as seconds per hour, against the goal."""
    seconds = b.a.seconds
    folder = os.path.join(b.base, "quiet")
    b.install(folder, exe, 86400)
    original = os.path.join(folder, "Info.original")
    last = str(agent_seconds_now() - 60)
    write_ini(original, [("OriginalSetup", [("VersionOriginal", "2"), ("Stamp", "1"),
                                            ("ProbeSecondsInterval", "86400"),
                                            ("ProbeSecondsLast", last)])])
    pid = b.start_agent(folder)
    if pid is None:
        return
    time.sleep(20)
    c0, p0, t0 = cpu_seconds(pid), prefix_cpu(b.wine), time.time()
    time.sleep(seconds)
    c1, p1, elapsed = cpu_seconds(pid), prefix_cpu(b.wine), time.time() - t0
    probed = read_ini_value(original, "OriginalSetup", "ProbeSecondsLast") != last
    b.stop_agent(pid)
    if c0 is None or c1 is None:
        print("  ! the X_ copy ended before the time was up; no figures")
        return
    total = (c1[0] - c0[0]) + (c1[1] - c0[1])
    during = cpu_delta(p0, p1)
    ws = sum(v for k, v in during.items() if k.startswith("wineserver"))
    print("    X_ copy CPU over %d s: %.2f s (user %.2f, system %.2f) = %.2f s per hour (goal: below 1)%s"
          % (round(elapsed), total, c1[0] - c0[0], c1[1] - c0[1], 3600 * total / elapsed,
             "; it probed (not expected)" if probed else ""))
    print("    wineserver over the same time (it serves every process of the prefix): %.2f s per hour"
          % (3600 * ws / elapsed))


LOG_LIMIT = 1024 * 1024  # the agent log's limit (support/AgentLog.h)


def log_growth(b, exe):
    seconds = b.a.log_seconds
    folder = os.path.join(b.base, "log")
    b.test_mode(folder, exe)
    log = os.path.join(folder, "X_Agent.log")
    filler = b"".join(b"filler line %06d %s\r\n" % (i, b"." * 60) for i in range(20000))
    prefill = filler[:LOG_LIMIT - 20000]
    with open(log, "wb") as f:
        f.write(prefill)
    pid = b.start_agent(folder)
    if pid is not None:
        time.sleep(seconds)
    b.stop_agent(pid)
    b.wine.reg("TestMode", "0")
    if pid is None:
        return
    old = read_text(log + ".1").encode("latin-1")
    now = read_text(log).encode("latin-1")
    # The filler comes first, in the .1 file once the log was moved aside.
    both = old + now
    written = len(both) - len(prefill) if both.startswith(prefill) else len(both)
    probes = len(decision_lines(log)) + len(decision_lines(log + ".1"))
    print("  agent log in test mode, %d s: %d probes wrote %d bytes (start included), %d bytes a probe"
          % (seconds, probes, written, written // max(probes, 1)))
    if probes:
        per = written / probes
        print("    without a bound that is %.1f MB a year at one probe an hour, %.1f MB a day in test mode"
              % (per * 8760 / 1e6, per * 17280 / 1e6))
    print("    on disk at the end: X_Agent.log %d bytes, X_Agent.log.1 %d bytes%s"
          % (len(now), len(old), " (moved aside once it passed %d)" % LOG_LIMIT if old else ""))


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""


def decision_lines(path):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
    except OSError:
        return []
    return re.findall(r"GetOkToPerformAU = (\d+) - ([^\r\n]*)", text)


def report_probes(reqs, decisions, info_size):
    """Requests split into probes: a probe's requests come within a second or
    two, probes 5 seconds apart."""
    probes = []
    for r in reqs:
        if probes and r[0] - probes[-1][-1][0] < 2.5:
            probes[-1].append(r)
        else:
            probes.append([r])
    codes = sorted(set(d[0] for d in decisions))
    print("    probes: %d, decisions in the agent's log: %d (%s)"
          % (len(probes), len(decisions),
             "; ".join("%s - %s" % (c, next(d[1] for d in decisions if d[0] == c)) for c in codes) or "none"))
    if not probes:
        print("  ! no probe reached the server")
        return
    shapes = {}
    for p in probes:
        shape = " + ".join("%s %s %s" % (r[2], r[3], r[4]) for r in p)
        shapes[shape] = shapes.get(shape, 0) + 1
    for shape, n in shapes.items():
        print("    %d x  %s" % (n, shape))
    sent = [sum(r[6] for r in p) for p in probes]
    received = [sum(r[5] for r in p) for p in probes]
    conns = [len(set(r[1] for r in p)) for p in probes]
    heads = [sum(r[2] == "HEAD" for r in p) for p in probes]
    others = [sum(not (r[2] == "HEAD" or (r[2] == "GET" and r[3] == "/upd/Info.txt")) for r in p)
              for p in probes]
    n = len(probes)
    print("    per probe: %.1f requests (%.1f HEAD), %.1f connections; server sent %s bytes "
          "(INFO body %d), received %s bytes"
          % (sum(len(p) for p in probes) / n, sum(heads) / n, sum(conns) / n, span(sent),
             info_size, span(received)))
    goal = all(h <= 1 for h in heads) and not any(others) and all(
        sum(r[2] == "GET" for r in p) == 1 for p in probes)
    print("    goal (the INFO file plus at most one HEAD): %s" % ("met" if goal else "NOT met"))
    primed = sum(any(r[2] == "HEAD" and r[3] == "/upd/Info.txt" for r in p) for p in probes)
    if primed:
        print("    (%d of %d probes ask for the INFO file with a HEAD before its GET)" % (primed, n))


def span(values):
    lo, hi = min(values), max(values)
    return "%d" % lo if lo == hi else "%d-%d" % (lo, hi)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--seconds", type=int, default=600, help="length of the idle run")
    ap.add_argument("--probes", type=int, default=3, help="probes per HTTP case")
    ap.add_argument("--log-seconds", type=int, default=180, help="length of the log's run")
    ap.add_argument("--parts", default="http,hostile,idle,quiet,log", help="what runs")
    ap.add_argument("--baseline", type=int, default=60,
                    help="seconds the prefix is watched without the agent first (0: not)")
    a = ap.parse_args()
    sys.stdout.reconfigure(line_buffering=True)  # the run is long: lines as they come
    b = Bench(a)
    print("== agent: server http://127.0.0.1:%d/ (in this script, CPU 0), agent on CPU %s"
          % (b.port, CPU))
    b.wine.reg("TestMode", "0")
    parts = a.parts.split(",")
    traced = b.package("agent-log", True)
    if "http" in parts:
        print("  probes over HTTP, a probe every 5 s (ProbeSecondsInterval=5), %d probes per case" % a.probes)
        b.http_case(traced, "no newer version (stops at the version test)", 2)
        b.http_case(traced, "newer version, wrong size (reaches the size test)", 3)
    if "hostile" in parts:
        print("  hostile servers of the INFO file, the agent's real limits (connect 30 s, stall 60 s, "
              "an INFO file 120 s and 64 KiB); a product asks the window every 100 ms:")
        b.hostile(traced)
    if "idle" in parts:
        print("  idle agent (AgentLog=0), %d s%s:" % (a.seconds, ", after %d s of the prefix without it" % a.baseline if a.baseline else ""))
        b.idle(b.package("agent", False))
    if "quiet" in parts:
        print("  quiet agent: normal mode, no probe due (AgentLog=0), %d s:" % a.seconds)
        quiet(b, b.package("agent", False))
    if "log" in parts:
        log_growth(b, traced)
    print("  details: %s/server.log, X_Agent.log in %s/http-v*/" % (b.base, b.base))
    return 0


if __name__ == "__main__":
    sys.exit(main())
