#!/usr/bin/env python3
"""Writes the lip-sync rules file JX_RULES.AME from jx_rules.txt.

Layout: a big-endian 32-bit base at 0, four unused bytes, 26 big-endian
32-bit offsets (from the base) of the rule lists of A..Z at 8; each list is
its rules, each ended by ';', and a zero byte.
"""
import pathlib
import struct
import sys

here = pathlib.Path(__file__).resolve().parent
source = here / "jx_rules.txt"
target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "JX_RULES.AME"

lists = {chr(ord("A") + k): [] for k in range(26)}
for line in source.read_text().splitlines():
    if not line or line.startswith("#"):
        continue
    letter, rule = line[0], line[2:]
    lists[letter].append(rule)

base = 8 + 26 * 4
body = b""
offsets = []
for k in range(26):
    offsets.append(len(body))
    body += "".join(r + ";" for r in lists[chr(ord("A") + k)]).encode("ascii") + b"\0"
data = struct.pack(">II", base, 0) + b"".join(struct.pack(">I", o) for o in offsets) + body
assert len(data) <= 0xFFFF
target.write_bytes(data)
