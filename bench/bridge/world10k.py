#!/usr/bin/env python3
"""Writes the source of the bridge benchmark's large world to standard output: the two rooms
of clicks.zsrc, and 10,000 variables made at the start, so that keeping each turn for undo
saves all of them.

The engine hashes a variable's name into one of 256 buckets of at most 50 names (the low byte
of each code unit goes into an 8-bit hash whose every step is a permutation). Names of two
CJK characters after "$W" keep every bucket under 50: for one first character the 250 second
characters, whose low bytes all differ, land in 250 different buckets, so 40 first characters
put at most 40 names in a bucket.

usage: world10k.py > world10k.zsrc
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

with open(os.path.join(HERE, "clicks.zsrc"), encoding="utf-8") as f:
    source = f.read()

names = [f"$W{chr(0x4E00 + a)}{chr(0x4F00 + b)}" for a in range(40) for b in range(250)]
lines = "".join(f"  {name} = 'word {i}'\n" for i, name in enumerate(names))
marker = "  addobj 'Key'\n"
if marker not in source:
    sys.exit("world10k.py: clicks.zsrc has changed; the variables have no place to go")
sys.stdout.write(source.replace(marker, marker + lines, 1))
