#!/usr/bin/env python3
"""Checks that an executable exports exactly the given names: check_exports.py <objdump> <exe> <name>..."""
import re
import subprocess
import sys

objdump, exe, expected = sys.argv[1], sys.argv[2], sorted(sys.argv[3:])
text = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
table = text.split("[Ordinal/Name Pointer] Table", 1)
names = sorted(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", table[1].split("\n\n", 1)[0], re.M)) if len(table) > 1 else []
if names != expected:
    print("exports:", names or "none")
    print("expected:", expected)
    sys.exit(1)
