#!/usr/bin/env python3
"""Checks that the system's folders include one another one way only.

The layers, lowest first, are written once below. A file may include files of its own layer and of
the layers beneath it, never of a layer above; and no file of the system is included in a circle.
Reads the #include lines only; exits 1 and names every offending file and circle.

    python3 tools/check_layers.py [--root DIR]
"""
import argparse
import pathlib
import re
import sys

# Lowest first: each layer may include itself and those before it.
LAYERS = ["device", "protocol", "image", "update", "app"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_ENDINGS = {".h", ".hpp", ".cpp", ".cc"}


def LayerOf(path):
    first = path.split("/", 1)[0]
    return LAYERS.index(first) if first in LAYERS else None


def ReadIncludes(root):
    """Maps every file of the layers (relative path) to the files of the layers it includes."""
    includes = {}
    for layer in LAYERS:
        folder = root / layer
        if not folder.is_dir():
            continue
        for file in sorted(folder.rglob("*")):
            if file.suffix not in SOURCE_ENDINGS or not file.is_file():
                continue
            name = file.relative_to(root).as_posix()
            targets = []
            for line in file.read_text(encoding="utf-8", errors="replace").splitlines():
                match = INCLUDE.match(line)
                if match and LayerOf(match.group(1)) is not None:
                    targets.append(match.group(1))
            includes[name] = targets
    return includes


def UpwardIncludes(includes):
    problems = []
    for name, targets in includes.items():
        for target in targets:
            if LayerOf(target) > LayerOf(name):
                problems.append(f"{name} includes {target}, which lies above it")
    return problems


def MissingIncludes(includes):
    return [f"{name} includes {target}, which does not exist"
            for name, targets in includes.items() for target in targets
            if target not in includes]


def Circles(includes):
    """Every circle of includes, each named once, by a depth-first walk."""
    circles = []
    state = {}  # absent: not seen; 1: on the current path; 2: done
    path = []

    def Walk(name):
        state[name] = 1
        path.append(name)
        for target in includes.get(name, []):
            if state.get(target) == 1:
                circle = path[path.index(target):] + [target]
                circles.append(" -> ".join(circle))
            elif target in includes and target not in state:
                Walk(target)
        path.pop()
        state[name] = 2

    for name in sorted(includes):
        if name not in state:
            Walk(name)
    return [f"included in a circle: {circle}" for circle in circles]


def Check(root):
    includes = ReadIncludes(pathlib.Path(root))
    if not includes:
        return [f"no file of {', '.join(LAYERS)} found below {root}"]
    return UpwardIncludes(includes) + MissingIncludes(includes) + Circles(includes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent,
                        help="the top of the tree (default: the one this script lies in)")
    arguments = parser.parse_args()
    problems = Check(arguments.root)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"layers one way: {' < '.join(LAYERS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
