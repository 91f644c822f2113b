#!/usr/bin/env python3
"""Checks that the system's folders include one another one way only.

The layers, lowest first, are written once, in cmake/library_levels.txt, which CMake reads too. A
file may include files of its own layer and of the layers beneath it, never of a layer above; and
no file of the system is included in a circle. Reads the #include lines; exits 1 and names every
offending file and circle.

    python3 tools/check_layers.py [--root DIR]

With --library NAME=PATH (once for each built library), it reads the libraries' symbols instead:
every symbol a library uses that one of the tree's libraries defines must be defined in the library
itself or in one of a lower level (the same file's levels), so that each library links with those
beneath it alone. A use that only a library of its own level or above defines is named. --nm names
the toolchain's nm, for a build whose objects the host's nm cannot read.

    python3 tools/check_layers.py [--nm NM] --library updater_device=build/libupdater_device.a ...
"""
import argparse
import pathlib
import re
import subprocess
import sys

LEVELS_FILE = pathlib.Path(__file__).resolve().parent.parent / "cmake" / "library_levels.txt"


def ReadLevels(path=LEVELS_FILE):
    """The system's folders (lowest first) and the libraries' levels (lowest first), as
    cmake/library_levels.txt gives them; CMake reads the same file."""
    layers, levels = [], []
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("layers:"):
            names = line[len("layers:"):].split()
            layers += names
            levels += [["updater_" + name] for name in names]
        else:
            levels.append(line.split())
    return layers, levels


# Lowest first: each layer may include itself and those before it. LIBRARY_LEVELS: the tree's
# libraries, lowest level first; a library uses what its own objects and the libraries of lower
# levels define, never what a library of its own level or above defines.
LAYERS, LIBRARY_LEVELS = ReadLevels()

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


def LevelOfLibrary(name):
    for level, names in enumerate(LIBRARY_LEVELS):
        if name in names:
            return level
    return None


NM = "nm"


def Symbols(path):
    """The symbols a library defines and those it uses without defining them."""
    output = subprocess.run([NM, "--format=posix", "--extern-only", str(path)],
                            capture_output=True, text=True, check=True).stdout
    defined, used = set(), set()
    for line in output.splitlines():
        fields = line.split()
        # "member.o:" lines name the archive's members; symbol lines are "name type [value size]".
        if len(fields) < 2 or fields[0].endswith(":"):
            continue
        (used if fields[1] in ("U", "w", "v") else defined).add(fields[0])
    return defined, used - defined


def UpwardSymbols(libraries):
    """libraries: name -> path. Every use of a symbol that only a library of the same level (other
    than the user itself) or a higher one defines."""
    problems = []
    unknown = sorted(name for name in libraries if LevelOfLibrary(name) is None)
    problems += [f"{name} has no level in cmake/library_levels.txt" for name in unknown]
    symbols = {name: Symbols(path) for name, path in libraries.items() if name not in unknown}
    for name, (_, used) in sorted(symbols.items()):
        level = LevelOfLibrary(name)
        for symbol in sorted(used):
            owners = [other for other, (defined, _) in symbols.items() if symbol in defined]
            if owners and not any(LevelOfLibrary(owner) < level for owner in owners):
                problems.append(f"{name} uses {Demangled(symbol)}, defined in "
                                f"{', '.join(sorted(owners))}, which is not beneath it")
    return problems


def Demangled(symbol):
    result = subprocess.run(["c++filt", symbol], capture_output=True, text=True)
    return result.stdout.strip() or symbol if result.returncode == 0 else symbol


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent,
                        help="the top of the tree (default: the one this script lies in)")
    parser.add_argument("--nm", default="nm",
                        help="the nm that reads the build's objects (default: nm)")
    parser.add_argument("--library", action="append", default=[], metavar="NAME=PATH",
                        help="a built library whose symbols are checked (repeatable)")
    arguments = parser.parse_args()
    global NM
    NM = arguments.nm
    if arguments.library:
        libraries = dict(item.split("=", 1) for item in arguments.library)
        problems = UpwardSymbols(libraries)
        for problem in problems:
            print(problem)
        if problems:
            return 1
        print(f"symbols one way over {len(libraries)} libraries, lowest first: "
              f"{' < '.join('/'.join(level) for level in LIBRARY_LEVELS)}")
        return 0
    problems = Check(arguments.root)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"layers one way: {' < '.join(LAYERS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
