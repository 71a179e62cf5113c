#!/usr/bin/env python3
"""Writes the benchmark payloads. Same seed, same bytes, so runs compare.

  gen_payload.py mixed DIR   40 MiB: half random, half log-like text, one 12 MiB file
  gen_payload.py small DIR   2,000 files of 4 KiB
  gen_payload.py big DIR     one 200 MB file (memory run)
  gen_payload.py tiny DIR    1 MB (memory baseline)
"""
import os
import random
import sys

MIB = 1024 * 1024
LEVELS = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
WORDS = ("request served cache miss hit user session opened closed retry "
         "timeout connection pool worker queue job finished started file "
         "written read bytes checksum ok failed update agent setup").split()


def log_text(rng, size):
    """Log lines that compress the way real logs do (about 4:1 with zlib)."""
    out = []
    n = 0
    t = 1_700_000_000
    while n < size:
        t += rng.randint(0, 3)
        line = "%d.%03d [%s] %-6s pid=%d %s %s id=%08x took=%dms\n" % (
            t, rng.randint(0, 999), "worker-%d" % rng.randint(1, 16),
            rng.choice(LEVELS), rng.randint(1000, 9999),
            " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 9))),
            "/srv/app/%s/%s.dat" % (rng.choice(WORDS), rng.choice(WORDS)),
            rng.getrandbits(32), rng.randint(0, 5000))
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]


def random_bytes(rng, size):
    return rng.randbytes(size)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def mixed(d, rng):
    # 20 MiB random: the 12 MiB file and four of 2 MiB; 20 MiB text: ten of 2 MiB.
    write(os.path.join(d, "big.dat"), random_bytes(rng, 12 * MIB))
    for i in range(4):
        write(os.path.join(d, "blob%d.bin" % i), random_bytes(rng, 2 * MIB))
    for i in range(10):
        write(os.path.join(d, "app%d.log" % i), log_text(rng, 2 * MIB))


def small(d, rng):
    # Half text, half random, like the mixed payload.
    for i in range(2000):
        data = log_text(rng, 4096) if i % 2 == 0 else random_bytes(rng, 4096)
        write(os.path.join(d, "f%04d.dat" % i), data)


def big(d, rng):
    # Half random, half text, in 1 MiB blocks, 200,000,000 bytes in one file.
    total = 200_000_000
    text = log_text(rng, MIB)
    with open(os.path.join(d, "huge.dat"), "wb") as f:
        n = 0
        i = 0
        while n < total:
            block = random_bytes(rng, MIB) if i % 2 else text
            block = block[: total - n]
            f.write(block)
            n += len(block)
            i += 1


def tiny(d, rng):
    write(os.path.join(d, "one.dat"), random_bytes(rng, MIB // 2) + log_text(rng, MIB // 2))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("mixed", "small", "big", "tiny"):
        sys.exit(__doc__)
    kind, d = sys.argv[1], sys.argv[2]
    os.makedirs(d, exist_ok=True)
    for name in os.listdir(d):
        os.remove(os.path.join(d, name))
    rng = random.Random("velkor-bench-" + kind)
    globals()[kind](d, rng)


if __name__ == "__main__":
    main()
