#!/usr/bin/env python3
"""Checks that the widget core's parts include one another one way only.

A part is a header with its source (application.h and application.cpp); part A uses part B when
either of A's files includes B's header. The widget core is platform/widgets/ without its window
systems' folders. Exits 1 and names every circle of parts.

    python3 tests/widgets/check_core_includes.py [--root DIR]

With --self-check it runs itself on small trees made for it instead: one whose parts include one
way only, which passes, and one with a circle through a source file, which it must name.
"""
import argparse
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"platform/widgets/([a-z_]+)\.h"')


def Uses(root):
    folder = root / "platform" / "widgets"
    uses = {}
    for file in sorted(folder.glob("*")):
        if file.suffix not in (".h", ".cpp") or not file.is_file():
            continue
        part = file.stem
        targets = uses.setdefault(part, set())
        for line in file.read_text(encoding="utf-8", errors="replace").splitlines():
            match = INCLUDE.match(line)
            if match and match.group(1) != part:
                targets.add(match.group(1))
    return uses


def Circles(uses):
    circles = []
    state = {}
    stack = []

    def Walk(part):
        state[part] = "open"
        stack.append(part)
        for target in sorted(uses.get(part, ())):
            if state.get(target) == "open":
                circles.append(stack[stack.index(target):] + [target])
            elif target not in state:
                Walk(target)
        stack.pop()
        state[part] = "done"

    for part in sorted(uses):
        if part not in state:
            Walk(part)
    return circles


def SelfCheck():
    # Each tree: files of platform/widgets/ and the circles the checker must find in it.
    trees = [
        ({"low.h": "", "low.cpp": '#include "platform/widgets/low.h"\n',
          "high.h": '#include "platform/widgets/low.h"\n',
          "high.cpp": '#include "platform/widgets/high.h"\n'}, []),
        ({"low.h": "", "low.cpp": '#include "platform/widgets/high.h"\n',
          "high.h": '#include "platform/widgets/low.h"\n', "high.cpp": ""},
         [["high", "low", "high"]]),
    ]
    failures = 0
    for files, expected in trees:
        with tempfile.TemporaryDirectory() as root:
            folder = pathlib.Path(root) / "platform" / "widgets"
            folder.mkdir(parents=True)
            for name, text in files.items():
                (folder / name).write_text(text)
            found = Circles(Uses(pathlib.Path(root)))
            if found != expected:
                print(f"self-check: {sorted(files)} gave {found}, expected {expected}")
                failures += 1
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent.parent,
                        type=pathlib.Path)
    parser.add_argument("--self-check", action="store_true")
    args = parser.parse_args()
    if args.self_check:
        return SelfCheck()
    uses = Uses(args.root)
    if not uses:
        print(f"no widget core under {args.root}", file=sys.stderr)
        return 1
    circles = Circles(uses)
    for circle in circles:
        print("circle: " + " -> ".join(circle))
    return 1 if circles else 0


if __name__ == "__main__":
    sys.exit(main())
