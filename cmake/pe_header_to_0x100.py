#!/usr/bin/env python3
"""Moves the PE header of a linked executable to file offset 0x100.

The stub keeps the 64-bit package-end pointer in the eight bytes 0xF8..0xFF,
right in front of the PE header, so the header must start at 0x100. GNU ld
puts it at 0x80. The DOS stub program stays where it is; the
headers still fit in SizeOfHeaders or the script fails the build.
"""
import struct
import sys

TARGET = 0x100


def fail(msg):
    sys.stderr.write("pe_header_to_0x100: %s\n" % msg)
    sys.exit(1)


def main(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:2] != b"MZ":
        fail("%s: not an MZ executable" % path)
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    if data[lfanew:lfanew + 4] != b"PE\0\0":
        fail("%s: no PE signature at 0x%x" % (path, lfanew))
    if lfanew != TARGET:
        nsect = struct.unpack_from("<H", data, lfanew + 6)[0]
        optsize = struct.unpack_from("<H", data, lfanew + 20)[0]
        hdr_len = 4 + 20 + optsize + 40 * nsect
        size_of_headers = struct.unpack_from("<I", data, lfanew + 24 + 60)[0]
        if TARGET + hdr_len > size_of_headers:
            fail("%s: headers (%d bytes) do not fit below 0x%x" % (path, hdr_len, size_of_headers))
        # Nothing but zero padding may lie where the moved header lands.
        if any(data[lfanew + hdr_len:TARGET + hdr_len]):
            fail("%s: bytes after the header are in use" % path)
        header = bytes(data[lfanew:lfanew + hdr_len])
        data[lfanew:size_of_headers] = bytes(size_of_headers - lfanew)
        data[TARGET:TARGET + hdr_len] = header
        struct.pack_into("<I", data, 0x3C, TARGET)
        # The optional-header checksum is not checked for user-mode programs.
        struct.pack_into("<I", data, TARGET + 24 + 64, 0)
    if any(data[0xF8:0x100]):
        fail("%s: bytes 0xF8..0xFF are not zero" % path)
    with open(path, "wb") as f:
        f.write(data)
    print("velstub: %d bytes, PE header at 0x%x" % (len(data), TARGET))


if __name__ == "__main__":
    main(sys.argv[1])
