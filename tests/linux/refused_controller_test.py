#!/usr/bin/env python3
"""The shipped `updater`, run as an unprivileged user, against a controller whose hidraw nodes that
user may not open (the emulated controller of controller-bed; its nodes belong to root, as a real
controller's do without the udev rule). The program must tell the user once: a message box over
its window and the same text on standard error, with the command that fixes it.

    refused_controller_test.py SCENARIO --bed BED --updater UPDATER --source DIR --work DIR

Needs root (to start the program as nobody) and an X display that lets any user in
(tests/bed/with_display.py --any-user); without root it ends with status 77 (skipped). Every wait is for a condition with a
generous bound.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

BOUND = 120  # seconds of the real clock; generous for a machine whose cores are busy
RULE = "69-controller-updater.rules"
RULE_FOLDERS = ["/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                "/lib/udev/rules.d"]
REFUSED = "this user may not open it"


sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from waits import Failed  # noqa: E402
from waits import wait_for as wait_with_bound  # noqa: E402


def wait_for(what, condition, bound=BOUND):
    return wait_with_bound(what, condition, bound, step=0.2)


def visible_windows(name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                         capture_output=True, text=True).stdout
    return [int(w) for w in out.split()]


def geometry(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    width = re.search(r"Width: (\d+)", out)
    height = re.search(r"Height: (\d+)", out)
    return (int(width.group(1)), int(height.group(1))) if width and height else None


def transient_for(window):
    out = subprocess.run(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"],
                         capture_output=True, text=True).stdout
    match = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(match.group(1), 16) if match else None


def source_tree_above(program):
    """The source tree the program was built in, when its build folder lies inside it: the first
    folder above the program that holds the rule's install script and the rule beside it."""
    for folder in program.parents:
        if (folder / "tools/install_udev_rule.sh").is_file() and \
                (folder / "resources/linux" / RULE).is_file():
            return folder
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario")
    parser.add_argument("--bed", required=True)
    parser.add_argument("--updater", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skipped: needs root to start the updater as the unprivileged user nobody")
        return 77
    if "DISPLAY" not in os.environ:
        print("no X display (run under tests/bed/with_display.py --any-user)")
        return 1

    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    work.chmod(0o777)
    stderr_path = work / "updater-stderr.txt"

    # Inside the bed: its folder readable to all (sysfs, udev's announcements), its nodes left as
    # the bed made them (root's ptys), and the updater started as nobody.
    inner = ('chmod -R a+rwX "$UMOCKDEV_DIR" && '
             'exec setpriv --reuid=nobody --regid=nogroup --clear-groups '
             'env HOME="$1" "$0" 2>"$1/updater-stderr.txt"')
    bed_log = open(work / "bed.log", "w")
    bed = subprocess.Popen(
        [args.bed, "--scenario", args.scenario, "--", "sh", "-c", inner, args.updater, str(work)],
        stdin=subprocess.PIPE, stdout=bed_log, stderr=subprocess.STDOUT, text=True)
    try:
        def told():
            if bed.poll() is not None:
                raise Failed("the bed ended (status %d); see %s" % (bed.returncode, work))
            return stderr_path.exists() and REFUSED in stderr_path.read_text()
        wait_for("the refusal on standard error", told)

        name = Path(args.updater).name

        def main_and_box():
            windows = visible_windows(name)
            main_windows = [w for w in windows if geometry(w) == (640, 480)]
            boxes = [w for w in windows if w not in main_windows]
            return (main_windows, boxes) if len(main_windows) == 1 and boxes else None
        main_windows, boxes = wait_for("a message box captioned %r beside the window" % name,
                                       main_and_box)
        if len(boxes) != 1:
            raise Failed("%d boxes over the window, not one" % len(boxes))
        owner = wait_for("the box to name the window as its owner",
                         lambda: transient_for(boxes[0]))
        if owner != main_windows[0]:
            raise Failed("the box belongs to window %#x, not the updater's %#x" %
                         (owner, main_windows[0]))
        subprocess.run(["import", "-window", "root", str(work / "screen.png")], check=True)

        # The window goes on behind the box (a replug cannot be shown here: the bed makes a new
        # node's ioctl socket for root alone, which the emulation, not the program, trips over;
        # telling once a run is checked in-process, NoticeOfRefusalOnce).
        if bed.poll() is not None:
            raise Failed("the program ended while the box was up (status %d)" % bed.returncode)

        # What fixes it here: the rule's folder holds it (as after the package), or the program
        # runs from a build folder inside the source tree, whose script installs it, or neither
        # (a build folder outside the sources): then where the rule goes and how udev takes it.
        installed = [f for f in RULE_FOLDERS if Path(f, RULE).is_file()]
        text = stderr_path.read_text()
        if installed:
            command = "sudo udevadm trigger --subsystem-match=hidraw --action=change"
        elif source_tree_above(Path(args.updater).resolve()) == Path(args.source).resolve():
            command = "sudo %s/tools/install_udev_rule.sh" % Path(args.source).resolve()
        else:
            if "Copy %s" % RULE not in text:
                raise Failed("standard error does not say where the rule goes:\n%s" % text)
            command = ("sudo udevadm control --reload-rules && sudo udevadm trigger "
                       "--subsystem-match=hidraw --action=change")
        if command not in text:
            raise Failed("standard error does not give %r:\n%s" % (command, text))
        if not re.search(r"^%s: .*/dev/hidraw\d+: permission denied" % re.escape(name), text,
                         re.M):
            raise Failed("standard error does not name the refused node:\n%s" % text)
    finally:
        if bed.poll() is None:
            bed.stdin.write("quit\n")
            bed.stdin.flush()
            try:
                bed.wait(timeout=60)
            except subprocess.TimeoutExpired:
                bed.kill()
                bed.wait()
        bed_log.close()

    # Told once, on standard error as over the window.
    text = stderr_path.read_text()
    if text.count(REFUSED) != 1:
        raise Failed("told %d times, not once:\n%s" % (text.count(REFUSED), text))
    print("told once, box over the window; screenshot in %s" % (work / "screen.png"))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failed as failure:
        print("FAILED: %s" % failure)
        sys.exit(1)
