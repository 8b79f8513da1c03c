#!/usr/bin/env python3
"""Fails when an object file of a lower library folder references a symbol
defined in a higher one.

The layers, lowest first. A folder may use symbols of its own folder and of
folders on lower levels only; folders on one level do not use each other.
Library folders not named here sit above all of them.

    check_layers.py NM OBJECTS

OBJECTS is the ;-separated list of the library's object files, as CMake
places them (<target>.dir/<source path>.o); the source path gives the folder.
"""
import os
import subprocess
import sys

LEVELS = {
    "platform": 0,
    "frame": 1,
    "jpeg/decoder/engine": 2,
    "transform": 2,
    "jpeg/decoder/blocks": 3,
    "jpeg/decoder/modes": 4,
    "color": 2,
    "codecs": 3,
    "jpeg/encoder": 5,
    "dng": 6,
    "api": 7,
    "jni": 8,
}
TOP = max(LEVELS.values()) + 1
STRONG = set("TDBRGSV")  # defined: text, data, bss, read-only, small data, weak objects


def folder_of(source):
    best = None
    for name in LEVELS:
        if source == name or source.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    if best is not None:
        return best
    return source.split("/", 1)[0]


def level_of(folder):
    return LEVELS.get(folder, TOP)


def objects(paths):
    for path in paths:
        marker = path.replace(os.sep, "/").find(".dir/")
        if marker < 0:
            continue
        source = path.replace(os.sep, "/")[marker + len(".dir/"):]
        if source.endswith(".o"):
            source = source[: -len(".o")]
        source = os.path.splitext(source)[0]
        yield path, source


def symbols(nm, path):
    out = subprocess.run([nm, "-P", path], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind.upper() in STRONG or kind in "Ww":
            defined.add((name, kind))
    return defined, undefined


def main():
    nm = sys.argv[1]
    paths = [p for arg in sys.argv[2:] for p in arg.split(";") if p]
    owner = {}  # symbol -> folder of its strong definition
    uses = []
    count = 0
    for path, source in objects(paths):
        count += 1
        folder = folder_of(source)
        defined, undefined = symbols(nm, path)
        for name, kind in defined:
            if kind not in "WwVv":
                owner.setdefault(name, folder)
        uses.append((source, folder, undefined))
    if count == 0:
        print("no library object files given")
        return 1
    bad = []
    for source, folder, undefined in uses:
        for name in sorted(undefined):
            target = owner.get(name)
            if target is None or target == folder:
                continue
            if level_of(target) >= level_of(folder):
                bad.append("%s (%s) uses %s of %s" % (source, folder, name, target))
    if bad:
        print("upward or sideways references between library folders:")
        for line in bad:
            print("  " + line)
        return 1
    print("%d object files, every reference points to a lower folder" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
