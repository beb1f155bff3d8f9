#!/usr/bin/env python3
"""Checks that each library of the program links with only the libraries it declares.

Usage: check_links.py --nm NM [--stamp FILE] NAME=ARCHIVE=LINK,LINK... ...

Each argument names a library, its archive and the libraries it declares as its links (KORVANE_LINKS_<folder>).
A symbol that a library uses and does not define must be defined by a library it links (directly or through
those), or by none of the program's libraries (the system's and the other dependencies' are left to the link).
Fails (exit status 1), naming the library and the symbol, when the symbol is only in a library the user does not
link: a call upward. On success touches the stamp file.
"""

import argparse
import subprocess
import sys


def symbols(nm, archive):
    """(defined, undefined) external symbol names of the archive."""
    out = subprocess.run([nm, "-g", "--format=posix", archive], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue
        (undefined if parts[1] == "U" else defined).add(parts[0])
    return defined, undefined - defined


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", required=True)
    parser.add_argument("--stamp")
    parser.add_argument("libraries", nargs="+")
    args = parser.parse_args()

    links, archives = {}, {}
    for item in args.libraries:
        name, archive, declared = item.split("=")
        archives[name] = archive
        links[name] = [d for d in declared.split(",") if d]

    def closure(name):
        found, todo = set(), [name]
        while todo:
            lib = todo.pop()
            if lib not in found:
                found.add(lib)
                todo += links.get(lib, [])
        return found

    defined, undefined, owners = {}, {}, {}
    for name, archive in archives.items():
        defined[name], undefined[name] = symbols(args.nm, archive)
        for symbol in defined[name]:
            owners.setdefault(symbol, set()).add(name)

    faults = []
    for name in archives:
        reach = closure(name)
        for symbol in sorted(undefined[name]):
            where = owners.get(symbol)
            if where and not where & reach:
                faults.append((name, symbol, sorted(where)))
    if faults:
        names = subprocess.run(["c++filt"], input="\n".join(s for _, s, _ in faults), capture_output=True,
                               text=True).stdout.splitlines() if faults else []
        print("Libraries that use a library they do not link:")
        for (name, symbol, where), readable in zip(faults, names or [s for _, s, _ in faults]):
            print(f"  {name} uses {readable or symbol}, which only {', '.join(where)} defines")
        return 1
    if args.stamp:
        open(args.stamp, "w").close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
