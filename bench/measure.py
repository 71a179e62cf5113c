#!/usr/bin/env python3
"""Runs the prepared setups under Wine and prints the figures.

Called by bench/run.sh, which builds the setups in build/bench/ and keeps the
prefix's wineserver warm. Every run is pinned to one CPU.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

CPU = "1"
TIMEOUT = 300  # seconds; a hung setup must not hang the benchmark


def winpath(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


class Runner:
    def __init__(self, root, out, code, server_log=None):
        self.root = root
        self.server_log = server_log
        self.winrun = os.path.join(root, "scripts", "winrun")
        self.veltrace = os.path.join(out, "veltrace.exe")
        self.code = code

    def run(self, args, poll_exe=None, wine=True):
        """Runs one program to its end: (seconds, exit status, stdout, peak kB)."""
        cmd = ["taskset", "-c", CPU] + ([self.winrun] if wine else []) + args
        peak = 0
        start = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             start_new_session=True, text=True, errors="replace")
        if poll_exe:
            peak = poll_peak(p, os.path.basename(poll_exe))
        try:
            out, _ = p.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            out, _ = p.communicate()
            print("  ! %s did not end within %d s; killed" % (args[0], TIMEOUT))
            return None
        return time.perf_counter() - start, p.returncode, out, peak

    def stub_traced(self, exe):
        """The stub under veltrace: its own extraction time and the exit code."""
        r = self.run([self.veltrace, "--timeout", str(TIMEOUT), winpath(exe), "/hide"])
        if r is None:
            return None
        m = re.search(r"UnCompressTime:\s*(\d+)\s*MS", r[2])
        if not m:
            print("  ! no UnCompressTime line in the trace of %s (exit %d); trace tail:" % (exe, r[1]))
            for line in r[2].splitlines()[-8:]:
                print("      " + line)
            return None
        return int(m.group(1)) / 1000.0, r[1]

    def served(self):
        """Bytes the file server has sent so far (0 without its log)."""
        try:
            with open(self.server_log) as f:
                return sum(int(line.split()[-1]) for line in f if line.strip())
        except (OSError, TypeError, ValueError):
            return 0

    def stub_download(self, exe):
        """The download stub under veltrace: (transfer s, bytes, whole-run s,
        exit code, bytes the server sent during the run)."""
        clear_url_cache()
        before = self.served()
        r = self.run([self.veltrace, "--timeout", str(TIMEOUT), winpath(exe), "/hide"])
        if r is None:
            return None
        sent = self.served() - before
        m = re.search(r"==== Downloaded \S+: (\d+) bytes in blocks of \d+, range \d+, (\d+) ms", r[2])
        if not m:
            print("  ! no Downloaded line in the trace of %s (exit %d); trace tail:" % (exe, r[1]))
            for line in r[2].splitlines()[-8:]:
                print("      " + line)
            return None
        return int(m.group(2)) / 1000.0, int(m.group(1)), r[0], r[1], sent

    def curl(self, url, target):
        """curl writing a file, as the stub does: (transfer s, bytes), or None."""
        r = self.run(["curl", "-s", "-o", target, "-w", "%{time_total} %{size_download}", url],
                     wine=False)
        try:
            os.remove(target)
        except OSError:
            pass
        if r is None or r[1] != 0:
            print("  ! curl failed (%s)" % ("timed out" if r is None else "exit %d" % r[1]))
            return None
        t, n = r[2].split()
        return float(t), int(n)

    def floor(self, exe):
        """The floor program's own time for its file loop (seconds), or None."""
        r = self.run([exe])
        m = re.search(r"FloorTime:\s*([\d.]+) MS, \d+ files, 0 failed", r[2]) if r else None
        if not m:
            print("  ! the floor program failed: %s" % (r[2].strip() if r else "timed out"))
            return None
        return float(m.group(1)) / 1000.0

    def bare(self, exe, switch):
        r = self.run([exe, switch])
        return None if r is None else (r[0], r[1])


def clear_url_cache():
    """Empties the prefix's WinINet cache: the stub's downloads land there as
    well, and each run should start as the first download on a machine."""
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        return
    for d in glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Local/Microsoft/Windows/INetCache")):
        shutil.rmtree(d, ignore_errors=True)


def poll_peak(p, exe_name, interval=0.005):
    """Highest VmHWM (kB) of the Wine process running exe_name; a high-water
    mark, so a long run can be polled less often."""
    want = exe_name.lower()
    peak = 0
    pids = set()
    while p.poll() is None:
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            if pid not in pids:
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        argv0 = f.read().split(b"\0")[0].decode("latin-1").lower()
                except OSError:
                    continue
                # Wine's process keeps the program as its argv[0]; the launchers
                # (taskset, winrun, wine) carry it only as an argument.
                if re.split(r"[\\/]", argv0)[-1] == want:
                    pids.add(pid)
                else:
                    continue
            try:
                with open("/proc/%s/status" % pid) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            peak = max(peak, int(line.split()[1]))
            except OSError:
                pass
        time.sleep(interval)
    return peak


def med(xs):
    return statistics.median(xs) if xs else float("nan")


def fmt_s(x):
    return "%.3f s" % x


def floor(runner, vel_exe, floor_exe, rounds):
    """The stub's extraction of the 2,000 files against the floor program's
    four calls per file (bench/floor.c), alternating, in the same prefix on
    the same CPU."""
    print("\n== 2,000 files of 4 KiB against the floor: %d rounds, alternating stub and floor, "
          "pinned to CPU %s" % (rounds, CPU))
    runner.stub_traced(vel_exe)
    runner.floor(floor_exe)
    ext, low = [], []
    for i in range(rounds):
        a = runner.stub_traced(vel_exe)
        b = runner.floor(floor_exe)
        if a:
            ext.append(a[0])
        if b is not None:
            low.append(b)
        print("  round %d: stub extraction %s, floor %s" % (
            i + 1, fmt_s(a[0]) if a else "-", fmt_s(b) if b is not None else "-"))
    e, f = med(ext), med(low)
    ratio = e / f if f else float("nan")
    print("  extraction  stub UnCompressTime median %s   floor median %s   stub/floor %.2fx   "
          "goal <= 1.2x: %s" % (fmt_s(e), fmt_s(f), ratio, "met" if ratio <= 1.2 else "NOT met"))
    return {"ext": e, "floor": f}


def timing(runner, name, vel_exe, nsis_exe, rounds, goal, ref, times_goal=None):
    print("\n== %s: %d rounds, alternating stub and NSIS, pinned to CPU %s" % (name, rounds, CPU))
    # One unmeasured run each: page cache and Wine's DLLs warm for both.
    runner.stub_traced(vel_exe)
    runner.bare(nsis_exe, "/S")
    ext, vel_whole, nsis_whole = [], [], []
    codes = set()
    for i in range(rounds):
        a = runner.stub_traced(vel_exe)
        b1 = runner.bare(nsis_exe, "/S")
        c = runner.bare(vel_exe, "/hide")
        b2 = runner.bare(nsis_exe, "/S")
        if a:
            ext.append(a[0])
            codes.add(("stub", a[1]))
        if c:
            vel_whole.append(c[0])
            codes.add(("stub", c[1]))
        for b in (b1, b2):
            if b:
                nsis_whole.append(b[0])
                codes.add(("nsis", b[1]))
        print("  round %d: stub extraction %s, stub whole %s, NSIS whole %s %s" % (
            i + 1, fmt_s(a[0]) if a else "-", fmt_s(c[0]) if c else "-",
            fmt_s(b1[0]) if b1 else "-", fmt_s(b2[0]) if b2 else "-"))
    want = runner.code & 0xFF  # Wine's Unix exit status keeps the low byte
    bad = sorted(c for c in codes if c[1] != want)
    if bad:
        print("  ! exit codes other than %d: %s" % (want, bad))
    e, vw, nw = med(ext), med(vel_whole), med(nsis_whole)
    print("  extraction  stub UnCompressTime median %s   NSIS whole run median %s   "
          "NSIS/stub %.1fx   goal <= %.1f s: %s" % (
              fmt_s(e), fmt_s(nw), nw / e if e else float("nan"), goal,
              "met" if e <= goal else "NOT met"))
    if times_goal:
        print("  NSIS/stub   %.2fx   goal >= %gx: %s" % (
            nw / e if e else float("nan"), times_goal,
            "met" if e and nw / e >= times_goal else "NOT met"))
    print("  reference   %s" % ref)
    print("  whole run   stub median %s   NSIS median %s   stub/NSIS %.2fx "
          "(the stub's fixed one-second pauses included)" % (
              fmt_s(vw), fmt_s(nw), vw / nw if nw else float("nan")))
    return {"ext": e, "stub_whole": vw, "nsis_whole": nw}


def memory(runner, big_exe, tiny_exe, rounds):
    print("\n== peak memory of the stub (VmHWM of its Wine process), %d rounds" % rounds)
    big, tiny = [], []
    for _ in range(rounds):
        for exe, into in ((tiny_exe, tiny), (big_exe, big)):
            r = runner.run([exe, "/hide"], poll_exe=exe)
            if r and r[1] != runner.code & 0xFF:
                print("  ! %s ended with %d" % (os.path.basename(exe), r[1]))
            if r and r[3]:
                into.append(r[3])
    return peak_difference(tiny, big, "200 MB file:")


def peak_difference(tiny, big, big_label):
    """Prints the peaks of both cases and their difference (MB); None without figures."""
    if not big or not tiny:
        print("  ! no figures (the stub process was not seen)")
        return None
    b, t = max(big), max(tiny)
    print("  %-17s peak %6.1f MB  (runs: %s kB)" % ("1 MB package:", t / 1024, ", ".join(map(str, tiny))))
    print("  %-17s peak %6.1f MB  (runs: %s kB)" % (big_label, b / 1024, ", ".join(map(str, big))))
    d = (b - t) / 1024
    print("  %-17s %+6.1f MB   goal <= 8 MB above the small case: %s" % (
        "difference", d, "met" if d <= 8 else "NOT met"))
    return d


def mb_s(nbytes, seconds):
    return nbytes / 1048576 / seconds if seconds else float("nan")


def download(runner, stub_exe, tiny_exe, url, size, workdir, rounds, mem_rounds):
    print("\n== download of %d bytes over loopback: %d rounds, alternating stub and curl, "
          "pinned to CPU %s" % (size, rounds, CPU))
    target = os.path.join(workdir, "curl-download.tmp")
    # One unmeasured run each: page cache, Wine's DLLs and the server warm.
    runner.stub_download(stub_exe)
    runner.curl(url, target)
    stub, stub_whole, curl, sent = [], [], [], []
    want = runner.code & 0xFF
    for i in range(rounds):
        a = runner.stub_download(stub_exe)
        c = runner.curl(url, target)
        if a:
            if a[1] != size:
                print("  ! the stub got %d bytes, not %d" % (a[1], size))
            if a[3] != want:
                print("  ! the stub ended with %d" % a[3])
            stub.append(a[0])
            stub_whole.append(a[2])
            sent.append(a[4])
        if c:
            if c[1] != size:
                print("  ! curl got %d bytes, not %d" % (c[1], size))
            curl.append(c[0])
        print("  round %d: stub %s (%s), whole run %s, server sent %s; curl %s (%s)" % (
            i + 1, fmt_s(a[0]) if a else "-", "%.1f MB/s" % mb_s(size, a[0]) if a else "-",
            fmt_s(a[2]) if a else "-", "%.2fx the file" % (a[4] / size) if a else "-",
            fmt_s(c[0]) if c else "-", "%.1f MB/s" % mb_s(size, c[0]) if c else "-"))
    s, w, c = med(stub), med(stub_whole), med(curl)
    print("  transfer    stub median %s (%.1f MB/s)   curl median %s (%.1f MB/s)   curl/stub throughput %.2fx" % (
        fmt_s(s), mb_s(size, s), fmt_s(c), mb_s(size, c), s / c if c else float("nan")))
    print("  whole run   stub median %s (under veltrace: transfer, token check, extraction, "
          "engine, clean-up, the fixed pauses)" % fmt_s(w))
    if sent and max(sent) > size:
        print("  ! the server sent up to %.2fx the file's bytes during one stub run: it was "
              "fetched more than once" % (max(sent) / size))

    print("\n== peak memory of the download stub (VmHWM of its Wine process), %d rounds" % mem_rounds)
    big, tiny = [], []
    for _ in range(mem_rounds):
        for exe, into in ((tiny_exe, tiny), (stub_exe, big)):
            clear_url_cache()
            r = runner.run([exe, "/hide"], poll_exe=exe)
            if r and r[1] != want:
                print("  ! %s ended with %d" % (os.path.basename(exe), r[1]))
            if r and r[3]:
                into.append(r[3])
    d = peak_difference(tiny, big, "download stub:")
    if d is None:
        return None
    return {"stub": s, "curl": c, "stub_whole": w, "mem_diff": d}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", help="folder of the programs (default ROOT/out)")
    ap.add_argument("--dir", required=True)
    ap.add_argument("--url", help="address of the served setup file (download part)")
    ap.add_argument("--server-log", help="the file server's log of bytes sent")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--mem-rounds", type=int, default=3)
    ap.add_argument("--code", type=int, default=7)
    ap.add_argument("--only", choices=["timing", "memory", "download"], default=None)
    a = ap.parse_args()
    runner = Runner(a.root, a.out or os.path.join(a.root, "out"), a.code, a.server_log)
    d = a.dir
    goals = []
    if a.only in (None, "timing"):
        m = timing(runner, "40 MiB mixed payload", d + "/vel-mixed.exe", d + "/nsis-mixed.exe",
                   a.rounds, 0.2, "NSIS 3.08 under Wine, pinned, on a quiet machine: 0.48 s; "
                   "native inflate-and-write: 0.09 s", times_goal=3)
        timing(runner, "2,000 files of 4 KiB", d + "/vel-small.exe", d + "/nsis-small.exe", a.rounds, 0.6,
               "NSIS 3.08 under Wine, pinned, on a quiet machine: 1.28 s; native inflate-and-write: 0.07 s")
        f = floor(runner, d + "/vel-small.exe", d + "/floor.exe", a.rounds)
        r = m["nsis_whole"] / m["ext"] if m["ext"] else float("nan")
        goals.append("40 MiB extraction: stub %s vs NSIS whole run %s: %.2fx   goal >= 3x: %s" % (
            fmt_s(m["ext"]), fmt_s(m["nsis_whole"]), r, "met" if r >= 3 else "NOT met"))
        r = f["ext"] / f["floor"] if f["floor"] else float("nan")
        goals.append("2,000 files of 4 KiB: stub %s vs the floor %s: %.2fx   goal <= 1.2x: %s" % (
            fmt_s(f["ext"]), fmt_s(f["floor"]), r, "met" if r <= 1.2 else "NOT met"))
    if a.only in (None, "memory"):
        memory(runner, d + "/vel-big.exe", d + "/vel-tiny.exe", a.mem_rounds)
    if a.only in (None, "download"):
        if not a.url:
            ap.error("the download part needs --url")
        download(runner, d + "/vel-download.exe", d + "/vel-tiny.exe", a.url,
                 os.path.getsize(d + "/www/BigSetup.exe"), d, a.rounds, a.mem_rounds)
    if goals:
        print("\n== extraction against the goals (medians of %d rounds, both sides in this run)" % a.rounds)
        for g in goals:
            print("  " + g)


if __name__ == "__main__":
    sys.exit(main())
