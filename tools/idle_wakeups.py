#!/usr/bin/env python3
"""How often an idle program wakes up: idle_wakeups.py [--settle S] [--seconds S] COMMAND [ARGS...]

Starts COMMAND, lets it settle, then counts for a while how many times each of its threads went to
sleep and was woken again (the voluntary context switches of /proc/PID/task/TID/status) and prints
the wake-ups a second, per thread and in all. A program that waits on its descriptors sleeps until
something happens; one that looks every few milliseconds shows it here.

Run windowed programs on a display, e.g. on a virtual one of their own:
  tests/bed/with_display.py tools/idle_wakeups.py build/default/platform/programs/updater
"""

import argparse
import os
import subprocess
import sys
import time


def switches(pid):
    """Voluntary context switches of every thread of pid, by thread id."""
    counts = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return counts
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
            counts[tid] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]))
        except (FileNotFoundError, KeyError, ValueError):
            continue
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--settle", type=float, default=3.0, help="seconds before counting (3)")
    parser.add_argument("--seconds", type=float, default=10.0, help="seconds counted (10)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if not args.command:
        parser.error("no command")
    program = subprocess.Popen(args.command, stdout=subprocess.DEVNULL)
    try:
        time.sleep(args.settle)
        if program.poll() is not None:
            print(f"idle_wakeups.py: the program ended (status {program.returncode})", file=sys.stderr)
            return 1
        before = switches(program.pid)
        time.sleep(args.seconds)
        after = switches(program.pid)
    finally:
        program.terminate()
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
    total = 0
    for tid, (name, count) in sorted(after.items()):
        woken = count - before.get(tid, (name, 0))[1]
        total += woken
        print(f"thread {tid} {name}: {woken / args.seconds:.1f} wake-ups a second")
    print(f"in all: {total / args.seconds:.1f} wake-ups a second over {args.seconds:g} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
