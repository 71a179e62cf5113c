#!/usr/bin/env python3
"""Checks that the source folders form layers that point one way: a file
includes headers of its own folder or of folders below it, never above.
The builder sees only the package format and the helpers under it."""
import pathlib
import re
import sys

LAYERS = ["support", "net", "package", "ui", "setup", "folders", "autoupdate", "stub"]
# Folders outside the layers and the highest layer each may include.
CLIENTS = {"tools/velpack": "package"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def check(root):
    rank = {name: i for i, name in enumerate(LAYERS)}
    faults = []
    folders = [(name, rank[name]) for name in LAYERS]
    folders += [(folder, rank[top]) for folder, top in CLIENTS.items()]
    for folder, own in folders:
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for header in INCLUDE.findall(path.read_text(errors="replace")):
                top = header.split("/", 1)[0]
                if top in rank and rank[top] > own:
                    faults.append(f"{path.relative_to(root)} includes {header}")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = check(root)
    for f in faults:
        print("layer fault:", f)
    if faults:
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
