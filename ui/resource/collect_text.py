#!/usr/bin/env python3
"""Writes every character the window may show: printable ASCII, the punctuation Chinese text uses, and
each non-ASCII character of the given source files (layouts and program sources), one UTF-8 text file.

usage: collect_text.py OUT SOURCE...
"""
import sys

out, sources = sys.argv[1], sys.argv[2:]
chars = {chr(c) for c in range(0x20, 0x7F)}
chars |= {chr(c) for c in range(0x3000, 0x3040)}  # CJK symbols and punctuation
chars |= {chr(c) for c in range(0xFF01, 0xFF5F)}  # full-width forms
chars |= set("‘’“”–—…·•×")
for path in sources:
    with open(path, encoding="utf-8") as f:
        chars |= {c for c in f.read() if ord(c) > 0x7F and c.isprintable()}
text = "".join(sorted(chars))
with open(out, "w", encoding="utf-8") as f:
    f.write(text + "\n")
