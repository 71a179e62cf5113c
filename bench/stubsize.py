#!/usr/bin/env python3
"""Size of velstub.exe and what takes the space.

Links the stub once more from the Windows build tree, unstripped and with a
link map, into build/bench/ (the real out/velstub.exe is not touched), then
sums the input sections of the map per object file or archive member.
"""
import argparse
import collections
import os
import re
import shlex
import subprocess
import sys

OBJDUMP = "i686-w64-mingw32-objdump"


def link_with_map(wintree, out_exe, map_path):
    cmds = subprocess.run(["ninja", "-t", "commands", "velstub"], cwd=wintree, check=True,
                          capture_output=True, text=True).stdout.strip().splitlines()
    link = None
    for part in cmds[-1].split("&&"):
        part = part.strip()
        if " -o " in part and "velstub.exe" in part:
            link = shlex.split(part)
    if not link:
        raise RuntimeError("no link command for velstub in " + wintree)
    args = []
    skip = False
    for a in link:
        if skip:
            args.append(out_exe)
            skip = False
        elif a == "-o":
            args.append(a)
            skip = True
        elif a == "-s" or a.startswith("-Wl,--out-implib"):
            continue  # keep the symbols; write no import library into the tree
        else:
            args.append(a)
    args.append("-Wl,-Map=" + map_path)
    subprocess.run(args, cwd=wintree, check=True)


def section_sizes(exe):
    """(name, size in the file) of each PE section, and the file size."""
    out = subprocess.run([OBJDUMP, "-h", exe], check=True, capture_output=True, text=True).stdout
    secs = []
    for line in out.splitlines():
        m = re.match(r"\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", line)
        if m:
            secs.append((m.group(1), int(m.group(2), 16)))
    return secs


INPUT = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
WRAPPED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
OUTPUT = re.compile(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+")


def short(path):
    """"dir/libfoo.a(bar.o)" -> "libfoo.a(bar.o)"; objects keep their last two parts."""
    m = re.match(r"(.*?)([^/]+\.a)\((.*)\)$", path)
    if m:
        return m.group(2) + "(" + m.group(3) + ")"
    parts = path.split("/")
    return "/".join(parts[-2:]) if len(parts) > 1 else path


def parse_map(map_path):
    """Bytes per input file, leaving out .bss and debug sections."""
    per_file = collections.Counter()
    in_map = False
    out_sec = ""
    pending = None
    with open(map_path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not in_map:
                in_map = line.startswith("Linker script and memory map")
                continue
            m = OUTPUT.match(line)
            if m:
                out_sec = m.group(1)
                pending = None
                continue
            if out_sec in (".bss",) or out_sec.startswith(".debug"):
                continue
            m = INPUT.match(line)
            if m:
                name, size, src = m.group(1), int(m.group(3), 16), m.group(4)
                pending = None
            elif pending is not None:
                w = WRAPPED.match(line)
                if not w:
                    pending = None
                    continue
                name, size, src = pending, int(w.group(2), 16), w.group(3)
                pending = None
            else:
                w = re.match(r"^ (\.\S+|COMMON)$", line)
                pending = w.group(1) if w else None
                continue
            if name.startswith(".bss") or name == "COMMON" or name == "*fill*" or size == 0:
                continue
            if src.startswith("0x") or src.startswith("load address"):
                continue
            per_file[short(src.strip())] += size
    return per_file


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--top", type=int, default=10)
    a = ap.parse_args()
    stub = os.path.join(a.root, "out", "velstub.exe")
    size = os.path.getsize(stub)
    print("\n== size of out/velstub.exe: %d bytes (%.1f KB)   goal <= 64 KB: %s" % (
        size, size / 1024, "met" if size <= 64 * 1024 else "NOT met"))
    print("  for comparison: NSIS 3.08 stub header 91 KB")
    print("  PE sections (bytes): " + ", ".join("%s %d" % s for s in section_sizes(stub)))

    map_path = os.path.join(a.dir, "velstub.map")
    exe = os.path.join(a.dir, "velstub-map.exe")
    try:
        link_with_map(os.path.join(a.root, "build", "win"), exe, map_path)
    except (subprocess.CalledProcessError, RuntimeError, OSError) as e:
        print("  ! could not link the stub with a map: %s" % e)
        return 1
    per_file = parse_map(map_path)
    total = sum(per_file.values())
    print("  relinked with a map (%s): %d bytes in sections, .bss left out" % (
        os.path.relpath(map_path, a.root), total))
    print("  top %d objects and archive members:" % a.top)
    for name, n in per_file.most_common(a.top):
        print("    %8d  %5.1f%%  %s" % (n, 100.0 * n / total, name))
    per_lib = collections.Counter()
    for name, n in per_file.items():
        lib = name.split("(")[0] if "(" in name else "(objects of the stub)"
        per_lib[lib] += n
    print("  per archive:")
    for name, n in per_lib.most_common(12):
        print("    %8d  %5.1f%%  %s" % (n, 100.0 * n / total, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
