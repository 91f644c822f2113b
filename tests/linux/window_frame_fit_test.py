#!/usr/bin/env python3
"""The shipped `updater` in a window manager that frames the window only after it is mapped, and
tells the frame only then (icewm on a 1366x768 screen, with its task bar): the window, moved up to
fit the work area, must fit it with the frame, not only with its client area.

    window_frame_fit_test.py UPDATER WORK_DIR

Run on a display of its own (tests/bed/with_display.py --screen 1366x768). Without icewm it ends
with status 77 (skipped). Every wait is for a condition, with a generous bound.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

BOUND = 120  # seconds of the real clock; generous for a machine whose cores are busy


sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from waits import Failed  # noqa: E402
from waits import wait_for as wait_with_bound  # noqa: E402


def wait_for(what, condition, bound=BOUND):
    return wait_with_bound(what, condition, bound, step=0.2)


def output(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout


def cardinals(window, prop):
    match = re.search(r"= ([\d, ]+)", output("xprop", "-id" if window else "-root",
                                              *([window] if window else []), prop))
    return [int(n) for n in match.group(1).split(",")] if match else None


def client_place(window):
    info = output("xwininfo", "-id", window)
    values = [re.search(pattern, info) for pattern in
              (r"Absolute upper-left X:\s+(-?\d+)", r"Absolute upper-left Y:\s+(-?\d+)",
               r"Width: (\d+)", r"Height: (\d+)")]
    return [int(v.group(1)) for v in values] if all(values) else None


def main():
    updater, work = sys.argv[1], Path(sys.argv[2])
    if shutil.which("icewm") is None:
        print("skipped: icewm is not installed (tools/install_dependencies.sh installs it)")
        return 77
    if "DISPLAY" not in os.environ:
        print("no X display (run under tests/bed/with_display.py --screen 1366x768)")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    manager = subprocess.Popen(["icewm"], stdout=open(work / "icewm.log", "w"),
                               stderr=subprocess.STDOUT)
    program = None
    try:
        # The work area is the screen without the task bar, once the manager has said so.
        area = wait_for("the window manager's work area",
                        lambda: cardinals(None, "_NET_WORKAREA"))[:4]
        program = subprocess.Popen([updater], stdout=open(work / "updater.log", "w"),
                                   stderr=subprocess.STDOUT)
        name = Path(updater).name
        window = wait_for("the window captioned %r" % name, lambda: output(
            "xdotool", "search", "--onlyvisible", "--name", "^%s$" % name).split()[:1])[0]
        extents = wait_for("the frame the manager adds", lambda: cardinals(window,
                                                                           "_NET_FRAME_EXTENTS"))
        left, right, top, bottom = extents
        if top == 0:
            raise Failed("the manager drew no title bar: the test shows nothing")

        def frame():
            place = client_place(window)
            if not place:
                return None
            x, y, width, height = place
            return (x - left, y - top, x + width + right, y + height + bottom)

        def fits():
            f = frame()
            return f if f and f[0] >= area[0] and f[1] >= area[1] and \
                f[2] <= area[0] + area[2] and f[3] <= area[1] + area[3] else None

        try:
            placed = wait_for("the whole frame on the work area", fits)
        except Failed:
            raise Failed("frame %s overflows the work area %s" % (frame(), area))
        # Moved up no further than the frame needs: its bottom edge meets the work area's.
        if placed[3] != area[1] + area[3]:
            raise Failed("frame %s moved further than the work area %s needs" % (placed, area))
        subprocess.run(["import", "-window", "root", str(work / "screen.png")])
        print("frame %s on the work area %s" % (placed, area))
    finally:
        for process in (program, manager):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failed as failure:
        print("FAILED: %s" % failure)
        sys.exit(1)
