#!/usr/bin/env python3
"""Every file the README or a page of docs/ links or shows is tracked by
git: a picture that was only ever on one machine shows broken in every
clone.

  check_readme_links.py SOURCE_DIR
"""
import glob
import os
import re
import subprocess
import sys

root = sys.argv[1]
tracked = set(subprocess.run(["git", "-C", root, "ls-files"], check=True, capture_output=True,
                             text=True).stdout.splitlines())
pages = ["README.md"] + sorted(os.path.relpath(p, root) for p in glob.glob(f"{root}/docs/*.md"))
missing = []
for page in pages:
    text = open(f"{root}/{page}", encoding="utf-8").read()
    for link in sorted(set(re.findall(r"\]\(([^)\s]+)\)", text))):
        if re.match(r"[a-z]+:", link) or link.startswith("#"):
            continue  # an address or an anchor, not a file
        # Relative to the page's own folder, as a browser reads it.
        target = os.path.normpath(os.path.join(os.path.dirname(page), link.split("#", 1)[0]))
        if target not in tracked:
            missing.append(f"{page} links {link}, which git does not track")
for m in missing:
    print(m)
sys.exit(1 if missing else 0)
