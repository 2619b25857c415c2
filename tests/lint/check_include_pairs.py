#!/usr/bin/env python3
"""Fails when two parts of the tree include each other: a file of one (a.h,
a.cpp) includes a header of the other, and a file of the other includes one
of the first. Such a pair is one piece of code in two files; what both need
belongs in a header that both include.

    check_include_pairs.py SOURCE_DIR

Headers are included by their path from the root ("window/toolkit/form.h"),
so an include names its file exactly.
"""

import collections
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
NOT_A_CHECKOUT = 77


def sources(root):
    """The repository's C++ files: an unpacked source archive has no list of
    them. Root may check a checkout that another user owns, which git refuses
    to read unless told it is safe."""
    listed = subprocess.run(
        ["git", "-c", f"safe.directory={root}", "-C", root, "ls-files", "-z", "--", "*.cpp", "*.h"],
        capture_output=True,
        check=True,
    ).stdout.decode()
    # A file deleted but not yet committed is still listed.
    return {path for path in listed.split("\0") if path and os.path.isfile(os.path.join(root, path))}


def part(path):
    return os.path.splitext(path)[0]


def main():
    root = sys.argv[1]
    if not os.path.exists(os.path.join(root, ".git")):
        print(f"not a git checkout: {root}", file=sys.stderr)
        return NOT_A_CHECKOUT
    files = sources(root)
    uses = collections.defaultdict(dict)
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if match and match.group(1) in files and part(match.group(1)) != part(path):
                    uses[part(path)].setdefault(part(match.group(1)), f"{path}:{number}")
    pairs = sorted(
        (a, b) for a in uses for b in uses[a] if a < b and a in uses.get(b, {})
    )
    for a, b in pairs:
        print(f"FAIL: {a} and {b} include each other ({uses[a][b]}, {uses[b][a]})")
    print(f"{len(files)} files, {len(pairs)} pairs that include each other")
    return 1 if pairs else 0


if __name__ == "__main__":
    sys.exit(main())
