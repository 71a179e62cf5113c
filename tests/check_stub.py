#!/usr/bin/env python3
"""Checks the built stub: header layout, resources and import table."""
import re
import struct
import subprocess
import sys
import xml.dom.minidom

ALLOWED = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
           "comctl32.dll", "ole32.dll", "msvcrt.dll"}
failures = []


def check(cond, msg):
    if not cond:
        failures.append(msg)


def sections(data, pe):
    nsect = struct.unpack_from("<H", data, pe + 6)[0]
    optsize = struct.unpack_from("<H", data, pe + 20)[0]
    base = pe + 24 + optsize
    out = []
    for i in range(nsect):
        name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, base + 40 * i)
        out.append((name.rstrip(b"\0").decode(), va, max(vsize, rawsize), rawptr))
    return out


def rva_to_off(secs, rva):
    for _, va, size, raw in secs:
        if va <= rva < va + size:
            return raw + rva - va
    raise ValueError("rva 0x%x outside every section" % rva)


def resource_entries(data, secs, rsrc_rva):
    """Top level: type -> list of names/ids."""
    root = rva_to_off(secs, rsrc_rva)

    def entries(off):
        named, ids = struct.unpack_from("<HH", data, off + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, off + 16 + 8 * i)
            if name & 0x80000000:
                p = root + (name & 0x7FFFFFFF)
                n = struct.unpack_from("<H", data, p)[0]
                key = data[p + 2:p + 2 + 2 * n].decode("utf-16-le")
            else:
                key = name
            yield key, target

    result = {}
    for typ, target in entries(root):
        if target & 0x80000000:
            result[typ] = [k for k, _ in entries(root + (target & 0x7FFFFFFF))]
    return result


def manifest_of(data):
    """The bytes of RT_MANIFEST 1 (first language), found independently of velpack."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    secs = sections(data, pe)
    rsrc_rva = struct.unpack_from("<I", data, pe + 24 + 96 + 2 * 8)[0]
    root = rva_to_off(secs, rsrc_rva)

    def find(off, want):
        named, ids = struct.unpack_from("<HH", data, off + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, off + 16 + 8 * i)
            if want is None or name == want:
                return target
        raise ValueError("no resource entry %r" % want)

    names = find(root, 24) & 0x7FFFFFFF
    langs = find(root + names, 1) & 0x7FFFFFFF
    entry = root + find(root + langs, None)
    rva, size = struct.unpack_from("<II", data, entry)
    off = rva_to_off(secs, rva)
    return data[off:off + size]


def print_manifest(path):
    """--manifest FILE: prints the manifest of FILE; fails unless it is well-formed XML."""
    text = manifest_of(open(path, "rb").read())
    xml.dom.minidom.parseString(text)
    sys.stdout.write(text.decode("utf-8") + "\n")


def main(path):
    data = open(path, "rb").read()
    check(data[:2] == b"MZ", "no MZ signature")
    check(struct.unpack_from("<I", data, 0x3C)[0] == 0x100, "e_lfanew is not 0x100")
    check(data[0x100:0x104] == b"PE\0\0", "no PE signature at 0x100")
    check(data[0xF8:0x100] == bytes(8), "bytes 0xF8..0xFF are not zero")
    pe = 0x100
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    check(magic == 0x10B, "not a 32-bit image")
    secs = sections(data, pe)
    # Data directory 2: resources.
    rsrc_rva = struct.unpack_from("<I", data, pe + 24 + 96 + 2 * 8)[0]
    res = resource_entries(data, secs, rsrc_rva) if rsrc_rva else {}
    check("MAINICON" in [str(x).upper() for x in res.get(14, [])], "no group icon MainIcon")
    check(16 in res, "no VERSIONINFO")
    check(1 in res.get(24, []), "no application manifest (RT_MANIFEST 1)")
    if 1 in res.get(24, []):
        manifest = manifest_of(data)
        try:
            xml.dom.minidom.parseString(manifest)
        except Exception as e:  # noqa: BLE001 - any parse error fails the check
            check(False, "the manifest is not well-formed XML: %s" % e)
        # velpack writes the package's level into these blanks.
        check(re.search(rb'level="asInvoker" {12,}uiAccess', manifest) is not None,
              "the manifest's level lacks the blanks velpack writes the level into")

    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", path], capture_output=True,
                         text=True, check=True).stdout
    dlls = sorted({l.split("DLL Name:")[1].strip().lower() for l in out.splitlines()
                   if "DLL Name:" in l})
    extra = [d for d in dlls if d not in ALLOWED]
    check(not extra, "imports DLLs that may be planted beside the stub: %s" % extra)
    print("imports: %s" % ", ".join(dlls))
    print("size: %d bytes" % len(data))
    if failures:
        for f in failures:
            print("FAIL: " + f)
        sys.exit(1)
    print("stub layout OK")


if __name__ == "__main__":
    if sys.argv[1] == "--manifest":
        print_manifest(sys.argv[2])
    else:
        main(sys.argv[1])
