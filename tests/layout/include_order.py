#!/usr/bin/env python3
"""Fails on any include that runs up the layers a README lists.

Two trees are checked: src/ against src/README.md, and tools/mbhost/ against
the list under "## Source layout" in tools/mbhost/README.md, where the files
at the top of tools/mbhost/ form the folder `mbhost`.

A file in folder F may include "G/..." when G is F or G's line comes before
F's. Folders, and quoted includes, that the list does not name fail too, so
that a new folder gets its place in the list first. A folder must stand on the
line right above the highest folder it includes (the first line when it
includes none): a list that puts it higher than its includes need is not the
order the code has.
Usage: include_order.py SOURCE_DIR
"""
import pathlib
import re
import sys

LAYER_LINE = re.compile(r"^\d+\.\s+((?:`[a-z_0-9]+`(?:,\s*)?)+)")
INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([^">]+)[">]')
QUOTED = re.compile(r'^\s*#\s*include\s+"')


def layers(readme, section=None):
    level = {}
    inside = section is None
    for line in readme.read_text(encoding="utf-8").splitlines():
        if section is not None and line.startswith("## "):
            inside = line[3:].strip() == section
            continue
        m = LAYER_LINE.match(line) if inside else None
        if m:
            rank = len(set(level.values()))
            for name in re.findall(r"`([a-z_0-9]+)`", m.group(1)):
                level[name] = rank
    return level


def check_tree(root, tree, level, top=None):
    """Faults of one tree; top names the folder of files at the tree's top."""
    faults = []
    highest_need = {}
    for path in sorted(tree.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c") or not path.is_file():
            continue
        rel = path.relative_to(root)
        parts = path.relative_to(tree).parts
        own = parts[0] if len(parts) > 1 else top
        if own not in level:
            faults.append(f"{rel}: folder {own} is not in its README's list")
            continue
        highest_need.setdefault(own, -1)
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            if "/" in name:
                target = name.split("/")[0]
            elif QUOTED.match(line) and top is not None:
                target = top
            elif QUOTED.match(line):
                target = None
            else:
                continue  # a system header
            if target is None or target not in level:
                if QUOTED.match(line) or target is not None and (tree / target).is_dir():
                    faults.append(f"{rel}:{number}: \"{name}\" names no folder of the list")
                continue
            if target == own:
                continue
            if level[target] >= level[own]:
                faults.append(f"{rel}:{number}: \"{name}\" runs up from {own} to {target}")
            highest_need[own] = max(highest_need[own], level[target])
    for folder, need in sorted(highest_need.items()):
        if level[folder] > need + 1:
            faults.append(f"{folder}: listed on line {level[folder] + 1}, but its includes need only line {need + 2}")
    return faults


def main():
    root = pathlib.Path(sys.argv[1])
    checks = [
        (root / "src", layers(root / "src" / "README.md"), None),
        (root / "tools" / "mbhost", layers(root / "tools" / "mbhost" / "README.md", "Source layout"), "mbhost"),
    ]
    faults = []
    for tree, level, top in checks:
        if len(level) < 2:
            faults.append(f"{tree}: no list of layers found in its README")
            continue
        faults += check_tree(root, tree, level, top)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
