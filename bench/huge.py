#!/usr/bin/env python3
"""A package above 4 GiB, from payload to the engine's exit code.

Called by `bench/run.sh huge`, which has built the fake engine, written
package.ini and started the prefix's wineserver. Needs about 9.5 GB in DIR
at its peak (two 4.5 GB copies: payload and package, then package and
extracted files); deletes all of it at the end, also on failure.

  1. payload: one file of --random bytes that zlib cannot shrink (a 64 MiB
     random block, rotated differently for every chunk, so no two 5 MiB
     pieces are alike) and --text bytes of log lines (about 4:1);
  2. velpack build, inspect and extract, natively, each under /usr/bin/time
     (wall time, peak RSS); the extracted pieces are joined and compared
     with the payload, then deleted;
  3. the stub under Wine (veltrace, pinned to CPU 1, its window on the
     display): its own "UnCompressTime", the wall time of the whole run, the
     peak VmHWM of its Wine process, and the exit code it passes on; the
     same for a 1 MB package as the memory baseline.
"""
import argparse
import glob
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

import gen_payload
from measure import CPU, poll_peak, winpath

MIB = 1024 * 1024
GIB = 1024 * MIB
CHUNK = 64 * MIB


def write_random(path, size, seed):
    block = random.Random(seed).randbytes(CHUNK)
    done = 0
    k = 0
    with open(path, "wb") as f:
        while done < size:
            # 4099 is odd and prime: every chunk starts elsewhere in the block.
            r = (k * 4099 * 4096 + k) % CHUNK
            data = block[r:] + block[:r]
            n = min(CHUNK, size - done)
            f.write(data[:n])
            done += n
            k += 1


def write_text(path, size, seed):
    text = gen_payload.log_text(random.Random(seed), 8 * MIB)
    done = 0
    with open(path, "wb") as f:
        while done < size:
            n = min(len(text), size - done)
            f.write(text[:n])
            done += n


def timed(cmd, log):
    """Runs a native command under /usr/bin/time: (seconds, peak RSS kB, exit status)."""
    tfile = log + ".time"
    with open(log, "wb") as out:
        rc = subprocess.call(["/usr/bin/time", "-f", "%e %M", "-o", tfile] + cmd, stdout=out,
                             stderr=subprocess.STDOUT)
    with open(tfile) as f:
        last = f.read().strip().splitlines()[-1].split()
    return float(last[0]), int(last[1]), rc


def file_digest(paths):
    h = hashlib.sha1()
    for p in paths:
        with open(p, "rb") as f:
            while True:
                b = f.read(8 * MIB)
                if not b:
                    break
                h.update(b)
    return h.hexdigest()


def pieces(folder, name):
    """The extracted pieces of a file in order: name, name.00002, ..."""
    out = [os.path.join(folder, name)]
    n = 2
    while os.path.exists(os.path.join(folder, "%s.%05d" % (name, n))):
        out.append(os.path.join(folder, "%s.%05d" % (name, n)))
        n += 1
    return out


def run_stub(root, out, exe, timeout):
    """The stub under veltrace, pinned: (wall s, exit code, trace, peak kB)."""
    cmd = ["taskset", "-c", CPU, os.path.join(root, "scripts", "winrun"),
           os.path.join(out, "veltrace.exe"), "--timeout", str(timeout), winpath(exe)]
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         start_new_session=True, text=True, errors="replace")
    peak = poll_peak(p, os.path.basename(exe), interval=0.1)
    try:
        trace, _ = p.communicate(timeout=timeout + 60)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        trace, _ = p.communicate()
    wall = time.perf_counter() - start
    m = re.search(r"veltrace: exit code (\d+)", trace)
    code = int(m.group(1)) if m else None
    return wall, code, trace, peak


def trace_value(trace, pattern):
    m = re.search(pattern, trace)
    return m.group(1) if m else "?"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--code", type=int, default=7)
    ap.add_argument("--random", type=int, default=4_450_000_000)
    ap.add_argument("--text", type=int, default=200 * MIB)
    ap.add_argument("--timeout", type=int, default=1800)
    a = ap.parse_args()
    velpack = os.path.join(a.out, "velpack")
    stub = os.path.join(a.out, "velstub.exe")
    work = os.path.join(a.dir, "huge")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []
    try:
        payload = os.path.join(work, "payload")
        os.makedirs(payload)
        t = time.perf_counter()
        write_random(os.path.join(payload, "huge.bin"), a.random, 1)
        write_text(os.path.join(payload, "logs.txt"), a.text, 2)
        total = a.random + a.text
        print("== payload: huge.bin %d bytes (random), logs.txt %d bytes (text), %.1f s to write"
              % (a.random, a.text, time.perf_counter() - t))
        digest = file_digest([os.path.join(payload, "huge.bin")])

        print("== velpack, natively (wall time, peak RSS)")
        pkg = os.path.join(work, "Huge.exe")
        s, rss, rc = timed([velpack, "build", "--def", os.path.join(a.dir, "package.ini"),
                            "--stub", stub, "--seed", "1", "--out", pkg, payload,
                            os.path.join(a.dir, "engine.exe")], os.path.join(work, "build.log"))
        if rc != 0 or not os.path.exists(pkg):
            print(open(os.path.join(work, "build.log")).read())
            raise SystemExit("velpack build failed")
        size = os.path.getsize(pkg)
        print("  build    %7.1f s  %6.1f MB  package %d bytes (%.2f GiB) from %d bytes"
              % (s, rss / 1024, size, size / GIB, total + os.path.getsize(os.path.join(a.dir, "engine.exe"))))
        # The payload is not needed again: its digest is kept.
        shutil.rmtree(payload)

        log = os.path.join(work, "inspect.log")
        s, rss, rc = timed([velpack, "inspect", pkg], log)
        text = open(log, errors="replace").read()
        records = len(re.findall(r"^  \d+  \d{4}-", text, re.M))
        print("  inspect  %7.1f s  %6.1f MB  exit %d, %d records, %s" % (
            s, rss / 1024, rc, records, trace_value(text, r"Flags +(0x\w+[^\n]*)")))
        print("           %s" % trace_value(text, r"(space needed[^\n]*)"))
        print("           %s" % trace_value(text, r"(CRC tag:[^\n]*)"))
        if rc != 0 or "SpaceInKiB" not in text:
            failures.append("inspect")

        folder = os.path.join(work, "extracted")
        log = os.path.join(work, "extract.log")
        s, rss, rc = timed([velpack, "extract", pkg, folder], log)
        text = open(log, errors="replace").read()
        launch = trace_value(text, r"launch: ([^\n]*)")
        joined = pieces(folder, "huge.bin")
        same = file_digest(joined) == digest
        print("  extract  %7.1f s  %6.1f MB  exit %d, launch %s; huge.bin in %d pieces, %s"
              % (s, rss / 1024, rc, launch, len(joined), "same bytes" if same else "DIFFERENT"))
        if rc != 0 or not same or launch != "engine.exe*/exit=%d" % a.code:
            failures.append("extract")
        shutil.rmtree(folder)

        print("== the stub under Wine %s, pinned to CPU %s, window shown" % (
            subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip(), CPU))
        wall, code, trace, peak = run_stub(a.root, a.out, pkg, a.timeout)
        ms = trace_value(trace, r"UnCompressTime:\s*(\d+)\s*MS")
        print("  %s, FileLen=%s" % (trace_value(trace, r"(FileInfo\.FilesCount=\d+)"),
                                   trace_value(trace, r"FileLen=(\d+)")))
        print("  extraction (UnCompressTime) %s ms%s" % (
            ms, " = %.0f MB/s" % (total / MIB / (int(ms) / 1000)) if ms.isdigit() and int(ms) else ""))
        print("  whole run %.1f s, peak VmHWM %.1f MB, exit code %s (expected %d)"
              % (wall, peak / 1024, code, a.code))
        if code != a.code:
            failures.append("stub exit code %s" % code)
            for line in trace.splitlines()[-12:]:
                print("    " + line)

        tiny = os.path.join(work, "tiny")
        os.makedirs(tiny)
        with open(os.path.join(tiny, "tiny.bin"), "wb") as f:
            f.write(random.Random(3).randbytes(MIB))
        small = os.path.join(work, "Tiny.exe")
        subprocess.check_call([velpack, "build", "--def", os.path.join(a.dir, "package.ini"),
                               "--stub", stub, "--seed", "1", "--out", small, tiny,
                               os.path.join(a.dir, "engine.exe")], stdout=subprocess.DEVNULL)
        _, tcode, _, tpeak = run_stub(a.root, a.out, small, 300)
        print("  1 MB package for comparison: peak VmHWM %.1f MB (exit code %s); difference %+.1f MB"
              % (tpeak / 1024, tcode, (peak - tpeak) / 1024))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        # The stub deletes its temporary folder; a run that was killed may not.
        prefix = os.environ.get("WINEPREFIX")
        if prefix:
            for d in glob.glob(os.path.join(prefix, "drive_c/users/*/Temp/SETUP_*")):
                shutil.rmtree(d, ignore_errors=True)
        print("== deleted %s and any SETUP_ folder left in the prefix's Temp" % work)
    if failures:
        print("FAILED: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
