#!/usr/bin/env python3
"""Size of velstub.exe, its budget, and what takes the space.

Links the stub once more from the Windows build tree, unstripped and with a
link map, into build/bench/ (the real out/velstub.exe is not touched), then
sums the input sections of the map per object file or archive member. The
stub is link-time optimised into one object: its functions and variables
(a section each) go back to the module that defines them, found with nm in
the libraries' fat objects or, for a local function that those inlined, in
the module's source. Compares the figures with bench/stubsize-baseline.txt.
"""
import argparse
import collections
import os
import re
import shlex
import subprocess
import sys

OBJDUMP = "i686-w64-mingw32-objdump"
NM = "i686-w64-mingw32-nm"
BUDGET = 256 * 1024  # the stub with everything in it, agent included
STUB_KEY = "(out/velstub.exe)"
GROWTH = 64  # bytes a module may move by alignment alone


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
    return args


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
    """(input section, bytes, input file) of the map, leaving out .bss and debug sections."""
    found = []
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
            found.append((name, size, src.strip()))
    return found


def symbol_owners(wintree, link):
    """Which project objects define each function or variable, from the fat
    objects' machine code: symbol -> set of "libfoo.a(bar.o)"."""
    inputs = [a for a in link if a.endswith((".a", ".obj")) and not a.startswith("-")
              and not a.startswith("/")]
    owners = collections.defaultdict(set)
    out = subprocess.run([NM, "--defined-only", "-A"] + inputs, cwd=wintree, check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        # "libfoo.a:bar.o:00000000 T _sym" or "dir/bar.obj:00000000 T _sym"
        where, _, rest = line.rpartition(":")
        parts = rest.split()
        if len(parts) != 3 or parts[1] in "NnUu":
            continue
        lib, _, member = where.partition(":")
        module = short("%s(%s)" % (lib, member)) if member else short(lib)
        owners[plain_symbol(parts[2], nm=True)].add(module)
    return owners


def plain_symbol(sym, nm=False):
    """The name shared by the map's section names and nm: no leading
    underscore of nm's (i686), no stdcall suffix, no suffix of GCC's clones."""
    if nm and sym.startswith("_"):
        sym = sym[1:]
    sym = re.sub(r"@\d+$", "", sym)
    return sym.split(".")[0]


def section_symbol(name):
    """The function or variable of a section of the optimised object:
    ".text$sym", or ".text.unlikely.sym" for the cold part that GCC splits
    off (also .startup, .hot, .exit)."""
    if "$" in name:
        return plain_symbol(name.partition("$")[2])
    m = re.match(r"\.text\.(?:unlikely|startup|hot|exit)\.(.+)$", name)
    return plain_symbol(m.group(1)) if m else ""


ANON = re.compile(r"_GLOBAL__N_1(\d+)")


def local_owner(sym, sources):
    """The module of a function of an unnamed namespace that the fat objects
    inlined (so nm does not know it): the one source file that defines it."""
    m = ANON.search(sym)
    if not m:
        return None
    n = int(m.group(1))
    ident = sym[m.end():m.end() + n]
    pattern = re.compile(r"^(?:(?:\S.*)?\b(?:struct|class|enum)\s+%s\b|\S.*\b%s\(.*[^;]$)" %
                         (re.escape(ident), re.escape(ident)), re.M)
    hits = [mod for mod, text in sources.items() if pattern.search(text)]
    return hits[0] if len(hits) == 1 else None


def module_sources(root, owners):
    """Source text of each project module ("libfoo.a(Bar.cpp.obj)" -> Bar.cpp)."""
    files = {}
    for d, _, names in os.walk(root):
        if "/build" in d or "/." in d or "/tests" in d:
            continue
        for n in names:
            if n.endswith(".cpp"):
                files.setdefault(n, os.path.join(d, n))
    sources = {}
    for mods in owners.values():
        for mod in mods:
            m = re.search(r"([^/(]+\.cpp)\.obj\)?$", mod)
            if m and m.group(1) in files and mod not in sources:
                sources[mod] = open(files[m.group(1)], errors="replace").read()
    return sources


def per_module(found, owners, sources):
    """Bytes per object or archive member. The link-time optimised object is
    split up by function and variable (each has a section of its own) and
    put back to the module that defined it; code inlined elsewhere counts
    for the function it went into."""
    per_file = collections.Counter()
    for name, size, src in found:
        if ".ltrans" not in src:
            per_file[short(src)] += size
            continue
        sym = section_symbol(name)
        # A plain ".rdata" names no symbol (nm's section symbols map to "" too).
        mods = owners.get(sym, set()) if sym else set()
        if sym.startswith("refptr"):
            per_file["(LTO: pointers to imported data)"] += size
        elif sym.startswith(("_sub_I_", "_sub_D_")):
            per_file["(LTO: static constructors and destructors)"] += size
        elif len(mods) == 1:
            per_file[next(iter(mods))] += size
        elif mods:
            per_file["(LTO: inline and template code of several modules)"] += size
        elif local_owner(sym, sources):
            per_file[local_owner(sym, sources)] += size
        elif name.startswith(".eh_frame") or name.startswith(".gcc_except_table"):
            per_file["(LTO: unwind tables)"] += size
        else:
            per_file["(LTO: %s without a module)" % name.partition("$")[0]] += size
    return per_file


def read_baseline(path):
    base = {}
    if os.path.exists(path):
        for line in open(path):
            line = line.strip()
            if line and not line.startswith("#"):
                n, _, module = line.partition(" ")
                base[module.strip()] = int(n)
    return base


def write_baseline(path, size, per_file):
    with open(path, "w") as f:
        f.write("# bytes module: the stub's size by module when it was last recorded\n")
        f.write("# (bench/run.sh size --record rewrites this file)\n")
        f.write("%d %s\n" % (size, STUB_KEY))
        for name, n in sorted(per_file.items(), key=lambda kv: (-kv[1], kv[0])):
            f.write("%d %s\n" % (n, name))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--top", type=int, default=10)
    ap.add_argument("--baseline", help="module -> bytes file (default bench/stubsize-baseline.txt)")
    ap.add_argument("--record", action="store_true", help="rewrite the baseline with this build")
    a = ap.parse_args()
    baseline = a.baseline or os.path.join(a.root, "bench", "stubsize-baseline.txt")
    stub = os.path.join(a.root, "out", "velstub.exe")
    size = os.path.getsize(stub)
    print("\n== size of out/velstub.exe: %d bytes (%.1f KB)" % (size, size / 1024))
    print("  budget %d KB (%d bytes): %s%s" % (
        BUDGET // 1024, BUDGET, "budget met" if size <= BUDGET else "budget NOT met",
        "" if size <= BUDGET else ", %d bytes over" % (size - BUDGET)))
    print("  for comparison: NSIS 3.08 stub header 91 KB")
    print("  PE sections (bytes): " + ", ".join("%s %d" % s for s in section_sizes(stub)))

    os.makedirs(a.dir, exist_ok=True)  # run.sh makes it; a direct call may not have
    map_path = os.path.join(a.dir, "velstub.map")
    exe = os.path.join(a.dir, "velstub-map.exe")
    wintree = os.path.join(a.root, "build", "win")
    try:
        link = link_with_map(wintree, exe, map_path)
        owners = symbol_owners(wintree, link)
    except (subprocess.CalledProcessError, RuntimeError, OSError) as e:
        print("  ! could not link the stub with a map: %s" % e)
        return 1
    per_file = per_module(parse_map(map_path), owners, module_sources(a.root, owners))
    total = sum(per_file.values())
    print("  relinked with a map (%s): %d bytes in sections, .bss left out" % (
        os.path.relpath(map_path, a.root), total))
    print("  top %d modules (objects and archive members):" % a.top)
    for name, n in per_file.most_common(a.top):
        print("    %8d  %5.1f%%  %s" % (n, 100.0 * n / total, name))
    per_lib = collections.Counter()
    for name, n in per_file.items():
        if name.startswith("(LTO"):
            lib = "(LTO: no module)"
        else:
            lib = name.split("(")[0] if "(" in name else "(objects of the stub)"
        per_lib[lib] += n
    print("  per archive:")
    for name, n in per_lib.most_common(12):
        print("    %8d  %5.1f%%  %s" % (n, 100.0 * n / total, name))

    base = read_baseline(baseline)
    rel = os.path.relpath(baseline, a.root)
    if not base:
        print("  no baseline in %s yet (bench/run.sh size --record writes one)" % rel)
    else:
        grew = [(n - base.get(name, 0), name, base.get(name), n) for name, n in per_file.items()
                if n > base.get(name, 0) + GROWTH]
        print("  since the baseline in %s (stub %d bytes): %+d bytes" % (
            rel, base.get(STUB_KEY, 0), size - base.get(STUB_KEY, 0)))
        if not grew:
            print("    no module grew by more than %d bytes" % GROWTH)
        for d, name, was, n in sorted(grew, reverse=True):
            print("    grew %+7d  %s (%s -> %d)" % (d, name, "new" if was is None else was, n))
    if a.record:
        write_baseline(baseline, size, per_file)
        print("  recorded this build as the baseline in %s" % rel)
    return 0


if __name__ == "__main__":
    sys.exit(main())
