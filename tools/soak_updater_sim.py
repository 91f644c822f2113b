#!/usr/bin/env python3
"""Soak of the updater on the emulated machine: many seeded random fault plans of the built-in
controller, each run through `updater-sim --headless --auto` and judged.

Every seed gives one plan (a scenario, a bootloader, latencies and up to five injected faults:
damaged, short, foreign-numbered, late and missing answers, foreign streams, failing and pending
writes, an unplug at any packet, no return after the start of the application). A run is good when
it ends in a defined state:

  exit 0   the summary says success, the flash equals the image byte for byte and the controller
           came back (the idle screen after the result is the controller screen);
  exit 1   the summary says failure;
  exit 3   the summary says no result within the world's two minutes.

Anything else is a bad run: a false success, a crash or signal, a hang (no exit within --timeout
seconds of real time), exit 2 or 4, or any message on standard error. The tally ends with every bad
seed and the command that replays it; the status is 0 only when no run was bad.

    tools/soak_updater_sim.py --runs 10000 --first-seed 1 --jobs 2
    tools/soak_updater_sim.py --seed 4711          # one plan again, its command shown
"""

import argparse
import concurrent.futures
import os
import pathlib
import random
import re
import shlex
import subprocess
import sys
import time

# Command codes of the bootloader protocol, as the fault options name them; "00" (image data)
# carries most packets of a run, so it is drawn most often.
HANDSHAKE_CODES = ["a4", "a6", "b1", "a2", "aa", "c8"]
PROGRAMMING_CODES = ["a0", "00", "ff", "ab"]



def exchange_limits():
    """The tool's own answer limits (ms), as protocol/command_exchange.h names them."""
    header = pathlib.Path(__file__).resolve().parent.parent / "protocol" / "command_exchange.h"
    text = header.read_text(encoding="utf-8")
    return [int(re.search(r"\b%s = (\d+);" % name, text).group(1))
            for name in ("CommandLimitMs", "ProgrammingLimitMs")]


COMMAND_LIMIT_MS, PROGRAMMING_LIMIT_MS = exchange_limits()

ANSWER_FAULTS = ["--damage-answer", "--short-answer", "--foreign-answer", "--missing-answer",
                 "--write-fails"]
TIMED_FAULTS = ["--late-answer", "--write-pending"]


def which_packet(rng):
    """CODE:N or CODE:N*R: which reports a fault applies to."""
    roll = rng.random()
    if roll < 0.45:
        code, n = "00", rng.randint(1, 400)
    elif roll < 0.65:
        code, n = "any", rng.randint(1, 420)
    elif roll < 0.85:
        code, n = rng.choice(HANDSHAKE_CODES), rng.randint(1, 3)
    else:
        code, n = rng.choice(PROGRAMMING_CODES), rng.randint(1, 3)
    text = "%s:%d" % (code, n)
    if rng.random() < 0.2:
        text += "*%d" % rng.choice([2, 3, 5, 10, 50])
    return text


def odd_latency(rng):
    roll = rng.random()
    if roll < 0.6:
        return rng.randint(0, 20)
    if roll < 0.9:
        return rng.randint(20, 1500)
    # Around the tool's own answer limits, on both sides of each.
    return rng.randint(COMMAND_LIMIT_MS - 1000, PROGRAMMING_LIMIT_MS + 5000)


def plan(seed):
    """The command-line arguments of one fault plan; the same seed gives the same plan."""
    rng = random.Random(seed)
    args = []
    roll = rng.random()
    if roll < 0.1:
        args += ["--scenario", "normal-mode"]
    elif roll < 0.2:
        args += ["--scenario", "plug-later", "--plug-at", str(rng.randint(0, 10000))]
    if rng.random() < 0.15:
        # Mostly the accepted versions 1 to 38; now and then one the tool refuses.
        version = rng.randint(1, 38) if rng.random() < 0.8 else rng.choice([0, 39, 200, 255])
        args += ["--bootloader-version", str(version)]
    if rng.random() < 0.25:
        args += ["--answer-latency", str(odd_latency(rng))]
    if rng.random() < 0.15:
        args += ["--erase-latency", str(odd_latency(rng))]
    for _ in range(rng.choice([0, 0, 1, 1, 1, 2, 2, 3, 4, 5])):
        roll = rng.random()
        if roll < 0.55:
            args += [rng.choice(ANSWER_FAULTS), which_packet(rng)]
        elif roll < 0.8:
            args += [rng.choice(TIMED_FAULTS), "%s:%d" % (which_packet(rng), rng.randint(1, 30000))]
        elif roll < 0.85:
            args += ["--foreign-stream", which_packet(rng)]
        else:
            n = rng.randint(1, 420)
            args += ["--unplug-at", str(n) if rng.random() < 0.6 else "00:%d" % min(n, 400)]
    if rng.random() < 0.06:
        args.append("--no-return")
    if rng.random() < 0.04:
        args.append("--ignore-start")
    return args


def judge(status, out, err):
    """None for a good run, otherwise why it is bad."""
    if err.strip():
        return "message on standard error: %s" % err.strip().splitlines()[0][:200]
    if status == 0:
        if "outcome: success (exit status 0)" not in out:
            return "exit 0 without a success in the summary"
        if "flash: matches the image byte for byte" not in out:
            return "false success: the flash does not hold the image"
        screens = [line.split("ms", 1)[1].strip() for line in out.splitlines()
                   if line.rstrip().endswith(" screen") and "ms" in line]
        if "success screen" not in screens or screens[-1] != "controller screen":
            return "false success: the controller did not come back (screens: %s)" % screens[-3:]
        return None
    if status == 1:
        return None if "outcome: failure (exit status 1)" in out else "exit 1 without a failure"
    if status == 3:
        return None if "outcome: no result (exit status 3)" in out else "exit 3 without its summary"
    if status < 0:
        return "ended by signal %d" % -status
    return "exit status %d" % status


def run(program, seed, timeout):
    args = plan(seed)
    command = [program, "--headless", "--auto"] + args
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace", timeout=timeout)
    except subprocess.TimeoutExpired:
        return seed, args, None, "hang: no exit within %g s" % timeout
    return seed, args, done.returncode, judge(done.returncode, done.stdout, done.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "default", "sim", "updater-sim"),
        help="the updater-sim to soak (default: build/default/sim/updater-sim)")
    parser.add_argument("--runs", type=int, default=1000, help="how many plans (1000)")
    parser.add_argument("--first-seed", type=int, default=1, help="the first plan's seed (1)")
    parser.add_argument("--seed", type=int, help="run this one plan and show its command")
    parser.add_argument("--jobs", type=int, default=1, help="runs at the same time (1)")
    parser.add_argument("--timeout", type=float, default=120.0,
                        help="real seconds a run may take before it counts as hanging (120)")
    options = parser.parse_args()
    if not os.access(options.program, os.X_OK):
        parser.error("no updater-sim at %s (build it, or give --program)" % options.program)
    if options.seed is not None:
        options.first_seed, options.runs = options.seed, 1
    if options.runs < 1 or options.jobs < 1:
        parser.error("--runs and --jobs must be at least 1")

    seeds = range(options.first_seed, options.first_seed + options.runs)
    tally = {0: 0, 1: 0, 3: 0}
    bad = []
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for seed, args, status, why in pool.map(lambda s: run(options.program, s, options.timeout),
                                                seeds):
            if why is not None:
                bad.append((seed, args, why))
            else:
                tally[status] += 1
    seconds = time.monotonic() - start

    print("updater-sim soak: %d runs, seeds %d to %d, %d at a time, %.1f s (%.3f s a run)"
          % (options.runs, seeds[0], seeds[-1], options.jobs, seconds, seconds / options.runs))
    print("  success, flash verified, controller back (exit 0): %d" % tally[0])
    print("  failure (exit 1): %d" % tally[1])
    print("  no result within two minutes (exit 3): %d" % tally[3])
    print("  bad: %d" % len(bad))
    for seed, args, why in bad:
        print("seed %d: %s" % (seed, why))
        print("  replay: %s --headless --auto %s" % (shlex.quote(options.program),
                                                     " ".join(shlex.quote(a) for a in args)))
    if options.seed is not None and not bad:
        print("command: %s --headless --auto %s" % (shlex.quote(options.program),
                                                   " ".join(shlex.quote(a) for a in plan(options.seed))))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
