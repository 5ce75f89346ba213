#!/usr/bin/env python3
"""Fails on any include in src/ that runs up the layers src/README.md lists.

A file in folder F may include "G/..." when G is F or G's line comes before
F's. Folders, and quoted includes, that the list does not name fail too, so
that a new folder gets its place in the list first.
Usage: include_order.py SOURCE_DIR
"""
import pathlib
import re
import sys

LAYER_LINE = re.compile(r"^\d+\.\s+((?:`[a-z_0-9]+`(?:,\s*)?)+)")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layers(readme):
    level = {}
    for line in readme.read_text(encoding="utf-8").splitlines():
        m = LAYER_LINE.match(line)
        if m:
            rank = len(set(level.values()))
            for name in re.findall(r"`([a-z_0-9]+)`", m.group(1)):
                level[name] = rank
    return level


def main():
    root = pathlib.Path(sys.argv[1])
    src = root / "src"
    level = layers(src / "README.md")
    if len(level) < 2:
        print("src/README.md: no list of layers found")
        return 1
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c") or not path.is_file():
            continue
        rel = path.relative_to(root)
        own = path.relative_to(src).parts[0]
        if own not in level:
            faults.append(f"{rel}: folder src/{own} is not in src/README.md's list")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1).split("/")[0] if "/" in m.group(1) else None
            if target is None or target not in level:
                faults.append(f"{rel}:{number}: \"{m.group(1)}\" names no folder of the list")
            elif target != own and level[target] >= level[own]:
                faults.append(f"{rel}:{number}: \"{m.group(1)}\" runs up from {own} to {target}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
