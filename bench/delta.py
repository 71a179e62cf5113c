#!/usr/bin/env python3
"""Deltas against full setups: three pairs of setups, our delta beside bsdiff
and xdelta3 (of the setups as files and of their uncompressed content), the
time to make ours, and the time and peak memory of applying it under Wine
against extracting the full setup there.

Called by bench/run.sh delta. Pair (a) needs the stub and example programs
of an older commit built in OLD_OUT (bench/run.sh builds them)."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import Runner, winpath, med  # noqa: E402


def sh(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def timed(args):
    start = time.perf_counter()
    sh(args)
    return time.perf_counter() - start


def text(rng, n):
    words = ["setup", "update", "agent", "version", "file", "delta", "record", "stub", "package",
             "window", "install", "product", "server", "signed", "bytes", "check"]
    out = []
    size = 0
    while size < n:
        w = rng.choice(words)
        out.append(w)
        size += len(w) + 1
    return (" ".join(out))[:n].encode()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def payloads(work, old_out, new_out, root):
    """(name, old folder, new folder, old stub, new stub) of each pair."""
    rng = random.Random(7)
    pairs = []
    # (a) our own programs and examples at two commits.
    for side, out in (("old", old_out), ("new", new_out)):
        d = os.path.join(work, "a", side)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        for f in ("velstub.exe", "examples/Engine.exe", "examples/SampleProduct.exe"):
            shutil.copy(os.path.join(out, f), os.path.join(d, os.path.basename(f)))
        shutil.copy(os.path.join(root, "examples/payload/readme.txt"), d)
        # Engine.exe is the launch target of the definition.
    pairs.append(("(a) our programs, two commits", os.path.join(work, "a", "old"),
                  os.path.join(work, "a", "new"), os.path.join(old_out, "velstub.exe"),
                  os.path.join(new_out, "velstub.exe"), 0.20))
    # (b) 2,000 small files, one changed.
    old, new = os.path.join(work, "b", "old"), os.path.join(work, "b", "new")
    for d in (old, new):
        shutil.rmtree(d, ignore_errors=True)
    for i in range(2000):
        data = text(rng, rng.randint(500, 4000))
        write(os.path.join(old, "f%04d.txt" % i), data)
        if i == 1234:
            data = data[:100] + b"changed" + data[107:]
        write(os.path.join(new, "f%04d.txt" % i), data)
    for d in (old, new):
        shutil.copy(os.path.join(new_out, "examples/Engine.exe"), d)
    stub = os.path.join(new_out, "velstub.exe")
    pairs.append(("(b) 2,000 small files, one changed", old, new, stub, stub, 0.01))
    # (c) 40 MiB: ten 4 MiB files (half text, half random), one changed in
    # a few places.
    old, new = os.path.join(work, "c", "old"), os.path.join(work, "c", "new")
    for d in (old, new):
        shutil.rmtree(d, ignore_errors=True)
    for i in range(10):
        data = text(rng, 4 << 20) if i % 2 == 0 else rng.randbytes(4 << 20)
        write(os.path.join(old, "part%d.bin" % i), data)
        if i == 4:
            b = bytearray(data)
            for at in (1000, 900000, 2000000, 3100000, 4000000):
                b[at:at + 64] = rng.randbytes(64)
            b[2500000:2500000] = b"inserted bytes"
            data = bytes(b)
        write(os.path.join(new, "part%d.bin" % i), data)
    for d in (old, new):
        shutil.copy(os.path.join(new_out, "examples/Engine.exe"), d)
    pairs.append(("(c) 40 MiB, one 4 MiB file changed in places", old, new, stub, stub, 0.05))
    return pairs


def content(velpack, setup, folder):
    """The setup's files uncompressed, as one file (sorted names, sizes)."""
    shutil.rmtree(folder, ignore_errors=True)
    sh([velpack, "extract", setup, folder])
    blob = folder + ".content"
    with open(blob, "wb") as out:
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            out.write(name.encode() + b"\0" + str(len(data)).encode() + b"\0" + data)
    return blob


def tool_size(kind, a, b, target):
    if os.path.exists(target):
        os.remove(target)
    if kind == "bsdiff":
        sh(["bsdiff", a, b, target])
    else:
        sh(["xdelta3", "-9", "-e", "-f", "-s", a, b, target])
    return os.path.getsize(target)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--old-out", required=True)
    ap.add_argument("--old-commit", required=True)
    ap.add_argument("--new-commit", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    velpack = os.path.join(a.out, "velpack")
    velpack_exe = os.path.join(a.out, "velpack.exe")
    work = os.path.join(a.dir, "delta")
    os.makedirs(work, exist_ok=True)
    runner = Runner(a.root, a.out, 0)
    definition = os.path.join(a.root, "examples", "package.ini")
    print("== deltas: pair (a) is %s -> %s of main" % (a.old_commit, a.new_commit))
    print("   apply: velpack.exe apply (the agent's applier) under Wine; full: velpack.exe extract")
    print("   of the full setup under Wine (the stub's extraction code); memory: VmHWM; %d rounds"
          % a.rounds)
    for name, old, new, old_stub, new_stub, goal in payloads(work, a.old_out, a.out, a.root):
        tag = name.split()[0].strip("()")
        sa, sb = os.path.join(work, tag + "-A.exe"), os.path.join(work, tag + "-B.exe")
        sh([velpack, "build", "--def", definition, "--stub", old_stub, "--seed", "1", "--out", sa,
            old])
        sh([velpack, "build", "--def", definition, "--stub", new_stub, "--seed", "2", "--out", sb,
            new])
        full = os.path.getsize(sb)
        d = os.path.join(work, tag + ".vdelta")
        make = timed([velpack, "delta", "--from", "1", "--to", "2", "--out", d, sa, sb])
        ours = os.path.getsize(d)
        ca = content(velpack, sa, os.path.join(work, tag + "-A"))
        cb = content(velpack, sb, os.path.join(work, tag + "-B"))
        sizes = {}
        for kind in ("bsdiff", "xdelta3"):
            sizes[kind] = (tool_size(kind, sa, sb, os.path.join(work, tag + "." + kind)),
                           tool_size(kind, ca, cb, os.path.join(work, tag + ".c." + kind)))
        rebuilt = os.path.join(work, tag + "-R.exe")
        xdir = os.path.join(work, tag + "-X")
        apply_runs, full_runs = [], []
        for _ in range(a.rounds):
            if os.path.exists(rebuilt):
                os.remove(rebuilt)
            shutil.rmtree(xdir, ignore_errors=True)
            r = runner.run([velpack_exe, "apply", "--from", "1", "--to", "2", "--out",
                            winpath(rebuilt), winpath(sa), winpath(d)], poll_exe=velpack_exe)
            if r and r[1] == 0:
                apply_runs.append((r[0], r[3]))
            r = runner.run([velpack_exe, "extract", winpath(sb), winpath(xdir)],
                           poll_exe=velpack_exe)
            if r and r[1] == 0:
                full_runs.append((r[0], r[3]))
        print("\n%s: full setup %d bytes, uncompressed content %d bytes" %
              (name, full, os.path.getsize(cb)))
        print("  ours     %10d bytes  %6.2f %% of the full setup (goal at most %g %%: %s)" %
              (ours, 100.0 * ours / full, goal * 100, "met" if ours <= goal * full else "MISSED"))
        for kind in ("bsdiff", "xdelta3"):
            s, c = sizes[kind]
            print("  %-8s %10d bytes  %6.2f %% (of the setups); %10d bytes  %6.2f %% (of the content)"
                  % (kind, s, 100.0 * s / full, c, 100.0 * c / full))
        print("  make     %.2f s (velpack delta, native)" % make)
        if apply_runs and full_runs:
            at, am = med([x[0] for x in apply_runs]), max(x[1] for x in apply_runs)
            ft, fm = med([x[0] for x in full_runs]), max(x[1] for x in full_runs)
            print("  apply    %.2f s, peak %.1f MB   full extraction %.2f s, peak %.1f MB" %
                  (at, am / 1024, ft, fm / 1024))
            print("           %.2fx the time (goal at most 2x: %s), %+.1f MB (goal at most +16 MB: %s)"
                  % (at / ft, "met" if at <= 2 * ft else "MISSED", (am - fm) / 1024,
                     "met" if am - fm <= 16 * 1024 else "MISSED"))
        else:
            print("  ! apply or extraction under Wine failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
