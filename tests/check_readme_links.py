#!/usr/bin/env python3
"""Every file the README links or shows is tracked by git: a picture that
was only ever on one machine shows broken in every clone.

  check_readme_links.py SOURCE_DIR
"""
import re
import subprocess
import sys

root = sys.argv[1]
text = open(f"{root}/README.md", encoding="utf-8").read()
targets = set()
for link in re.findall(r"\]\(([^)\s]+)\)", text):
    if re.match(r"[a-z]+:", link) or link.startswith("#"):
        continue  # an address or an anchor, not a file
    targets.add(link.split("#", 1)[0])
tracked = set(subprocess.run(["git", "-C", root, "ls-files"], check=True, capture_output=True,
                             text=True).stdout.splitlines())
missing = sorted(t for t in targets if t not in tracked)
for t in missing:
    print(f"README.md links {t}, which git does not track")
sys.exit(1 if missing else 0)
