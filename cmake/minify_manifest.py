#!/usr/bin/env python3
"""Writes the stub's manifest without comments and line indentation (every
byte of it is in each setup), and checks that it is still well-formed XML.
Runs of blanks within a line stay: the execution level's padding is one."""
import re
import sys
import xml.dom.minidom

src, dst = sys.argv[1], sys.argv[2]
text = open(src, encoding="utf-8").read()
text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
text = re.sub(r">\s*\n\s*<", "><", text)
text = re.sub(r"\s*\n\s*", " ", text).strip()
xml.dom.minidom.parseString(text.encode("utf-8"))
with open(dst, "w", encoding="utf-8", newline="") as f:
    f.write(text)
