#!/usr/bin/env python3
"""Checks the include graph of the folders under Src/ against the order of layers.

Usage: check_layers.py [--root DIR]

The order is the picture in README.md's Layout section (the fenced block after the line "<!-- layers -->"): one
layer a line, the top layer first; a line may hold several folders (separated by blanks, before an optional " - "
and its note). A file of a folder may include from its own folder, from a folder of a lower line, and from a folder
of its own line as long as the folders of that line include each other in no cycle.

Prints the folder include graph. Fails (exit status 1) on an include from a lower layer into a higher one that
ALLOWED_UPWARD does not list, on a cycle, on a folder the picture misses or names twice, and on an entry of
ALLOWED_UPWARD that no include needs any more (so that the list only shrinks).
"""

import argparse
import os
import re
import sys

# Includes against the order that are still there until the work on them is done: (from, to) -> why. None is left;
# one may only be added with a reason and a plan to take it out.
ALLOWED_UPWARD = {}

HERE = os.path.dirname(os.path.abspath(__file__))
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([A-Za-z0-9_]+)/', re.M)
MARKER = "<!-- layers -->"


def read_layers(readme):
    """The layers of the picture, top first: a list of lists of folder names."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    at = text.find(MARKER)
    if at < 0:
        sys.exit(f"{readme}: no line {MARKER!r} before the picture of the layers")
    block = re.search(r"```[^\n]*\n(.*?)```", text[at:], re.S)
    if not block:
        sys.exit(f"{readme}: no fenced block after {MARKER!r}")
    layers = []
    for line in block.group(1).splitlines():
        names = line.split(" - ", 1)[0].split()
        if names:
            layers.append(names)
    return layers


def include_graph(src):
    """(from folder, to folder) -> list of "file:line" where a file of the one includes from the other."""
    folders = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    edges = {}
    for folder in sorted(folders):
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".c", ".cpp")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    if target != folder and target in folders:
                        where = f"{os.path.relpath(path, os.path.dirname(src))}:{text.count(chr(10), 0, m.start()) + 1}"
                        edges.setdefault((folder, target), []).append(where)
    return folders, edges


def cycles(nodes, edges):
    """The strongly connected components of more than one folder (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    out = {n: sorted(b for a, b in edges if a == n) for n in nodes}

    def visit(n):
        index[n] = low[n] = len(index)
        stack.append(n)
        on_stack.add(n)
        for m in out[n]:
            if m not in index:
                visit(m)
                low[n] = min(low[n], low[m])
            elif m in on_stack:
                low[n] = min(low[n], index[m])
        if low[n] == index[n]:
            group = []
            while True:
                m = stack.pop()
                on_stack.discard(m)
                group.append(m)
                if m == n:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for n in sorted(nodes):
        if n not in index:
            visit(n)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(HERE, ".."), help="the checkout (default: this one)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    layers = read_layers(os.path.join(root, "README.md"))
    folders, edges = include_graph(os.path.join(root, "Src"))

    faults = []
    level = {}
    for i, names in enumerate(layers):
        for name in names:
            if name in level:
                faults.append(f"the picture names {name} twice")
            level[name] = i
    faults += [f"the picture misses Src/{name}" for name in sorted(folders - level.keys())]
    faults += [f"the picture names {name}, which is no folder of Src" for name in sorted(level.keys() - folders)]
    if faults:
        print("\n".join(faults))
        return 1

    print("Folder include graph of Src (top layer first):")
    for names in layers:
        for name in names:
            targets = sorted({b for a, b in edges if a == name}, key=lambda b: (level[b], b))
            marks = []
            for b in targets:
                up = level[b] < level[name]
                marks.append(b + (" (upward, allowed)" if up and (name, b) in ALLOWED_UPWARD else " (UPWARD)" if up else ""))
            print(f"  {name} -> {', '.join(marks) if marks else '-'}")

    for (a, b), where in sorted(edges.items()):
        if level[b] < level[a] and (a, b) not in ALLOWED_UPWARD:
            faults.append(f"{a} includes from the higher layer {b}: " + ", ".join(where))
    for a, b in sorted(ALLOWED_UPWARD):
        if (a, b) not in edges:
            faults.append(f"the allowed include {a} -> {b} is gone: remove it from ALLOWED_UPWARD")
        elif a in level and b in level and level[b] >= level[a]:
            faults.append(f"the allowed include {a} -> {b} goes with the order: remove it from ALLOWED_UPWARD")
    # Upward includes are reported above; a cycle can only close among the folders of one line.
    beside = {(a, b) for a, b in edges if level[a] == level[b]}
    for group in cycles(folders, beside):
        faults.append("the folders " + ", ".join(group) + " include each other in a cycle")

    if faults:
        print("\nAgainst the order of layers:")
        print("\n".join("  " + f for f in faults))
        return 1
    print(f"\n{len(edges)} includes between folders hold the order ({len(ALLOWED_UPWARD)} upward ones still allowed).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
