#!/usr/bin/env python3
"""Rewrites the large images of a .ico as PNG, keeping every size.

    scripts/icon_png.py stub/velstub.ico [--min 32]

Images at least --min pixels wide (default 32) that are 32-bit DIBs become
PNGs when that is smaller; the rest stay as they are, so running it again
changes nothing. Windows since Vista and Wine read PNG images in icons.
Only python3's zlib is needed.
"""
import argparse
import struct
import sys
import zlib


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp):
    """Each row with the PNG filter that leaves the smallest sum (the usual heuristic)."""
    out = bytearray()
    prev = bytes(len(rows[0]))
    for row in rows:
        best = None
        for ftype in range(5):
            f = bytearray()
            for i, x in enumerate(row):
                a = row[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[ftype]
                f.append((x - pred) & 0xFF)
            score = sum(v if v < 128 else 256 - v for v in f)
            if best is None or score < best[0]:
                best = (score, ftype, f)
        out.append(best[1])
        out += best[2]
        prev = row
    return bytes(out)


def dib_to_png(dib):
    """A 32-bit icon DIB (BGRA rows bottom-up, then the AND mask) as a PNG, or None."""
    hsize, w, h2, planes, bits, compression = struct.unpack("<IiiHHI", dib[:20])
    if bits != 32 or compression != 0 or h2 != 2 * w:
        return None
    h = w
    pixels = dib[hsize:hsize + w * h * 4]
    rows = []
    for y in range(h - 1, -1, -1):
        src = pixels[y * w * 4:(y + 1) * w * 4]
        row = bytearray(w * 4)
        row[0::4], row[1::4], row[2::4], row[3::4] = src[2::4], src[1::4], src[0::4], src[3::4]
        rows.append(bytes(row))
    # An icon with no alpha at all uses its AND mask; keep it as a DIB then.
    if not any(r[3::4].strip(b"\0") for r in rows):
        return None
    idat = zlib.compress(filter_rows(rows, 4), 9)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ico")
    ap.add_argument("--min", type=int, default=32)
    a = ap.parse_args()
    data = open(a.ico, "rb").read()
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind != 1:
        sys.exit("%s: not an icon file" % a.ico)
    entries = []
    for i in range(count):
        w, h, colors, res, planes, bits, size, off = struct.unpack("<BBBBHHII",
                                                                   data[6 + 16 * i:22 + 16 * i])
        img = data[off:off + size]
        width = w or 256
        if width >= a.min and not img.startswith(b"\x89PNG"):
            png = dib_to_png(img)
            if png and len(png) < len(img):
                print("%s: %d px %d -> %d bytes as PNG" % (a.ico, width, len(img), len(png)))
                img = png
        entries.append([w, h, colors, res, planes, bits, img])
    off = 6 + 16 * count
    head = struct.pack("<HHH", 0, 1, count)
    body = b""
    for w, h, colors, res, planes, bits, img in entries:
        head += struct.pack("<BBBBHHII", w, h, colors, res, planes, bits, len(img), off + len(body))
        body += img
    open(a.ico, "wb").write(head + body)
    print("%s: %d -> %d bytes" % (a.ico, len(data), len(head) + len(body)))


if __name__ == "__main__":
    main()
