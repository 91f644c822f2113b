#!/usr/bin/env python3
"""How close the host keeps the update to the emulated device's own pace, on the real clock.

Runs `updater-sim --auto` twice with a trace: headless on the real clock (--headless --real-clock)
and in its Qt window (offscreen, QT_QPA_PLATFORM=offscreen; the window always runs on the real
clock). For each it prints, from the trace:

  span    the exchange with the bootloader: from the first report written to it to the last
          answer read from it
  bound   what the device itself takes: answers x answer latency + erase latency
  ratio   span / bound (1.00: the host added nothing)

    tools/exchange_span.py [--program PATH] [--answer-latency MS] [--erase-latency MS]
                           [--only headless|window] [-- more updater-sim options]

The latencies are passed on to updater-sim, so the bound is the one the run was given. The
figures are measurements of this machine at this moment: a loaded machine gives larger ratios.
"""

import argparse
import os
import subprocess
import sys
import tempfile

BOOTLOADER = ("4b31", "9c02")


def exchange(trace_path):
    """(span ms, answers) of the exchange with the bootloader in a trace."""
    identity = {}
    first_out = None
    last_in = None
    answers = 0
    with open(trace_path) as trace:
        for line in trace:
            fields = line.split()
            if len(fields) < 3:
                continue
            t, kind, iface = int(fields[0]), fields[1], fields[2]
            if kind == "plug" and len(fields) >= 5:
                identity[iface] = (fields[3], fields[4])
            elif identity.get(iface) != BOOTLOADER:
                continue
            elif kind == "out" and first_out is None:
                first_out = t
            elif kind == "in" and len(fields) >= 4 and first_out is not None:
                last_in = t
                answers += 1
    if first_out is None or last_in is None:
        return None
    return last_in - first_out, answers


def run(label, command, env, trace_path, answer_ms, erase_ms):
    result = subprocess.run(command + ["--trace", trace_path], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.stderr.write("%s: updater-sim ended with status %d\n%s%s" %
                         (label, result.returncode, result.stdout, result.stderr))
        return False
    found = exchange(trace_path)
    if found is None:
        sys.stderr.write("%s: the trace holds no exchange with the bootloader\n" % label)
        return False
    span, answers = found
    bound = answers * answer_ms + erase_ms
    print("%-9s span %6d ms  bound %6d ms (%d answers x %d ms + %d ms)  ratio %.3f" %
          (label, span, bound, answers, answer_ms, erase_ms, span / bound))
    return True


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(root, "build", "default", "sim",
                                                          "updater-sim"),
                        help="the updater-sim to measure (default: build/default/sim/updater-sim)")
    parser.add_argument("--answer-latency", type=int, default=1, metavar="MS")
    parser.add_argument("--erase-latency", type=int, default=150, metavar="MS")
    parser.add_argument("--only", choices=("headless", "window"))
    parser.add_argument("more", nargs="*", help="more options for updater-sim, after --")
    options = parser.parse_args()
    if not os.access(options.program, os.X_OK):
        parser.error("no updater-sim at %s (build it, or give --program)" % options.program)

    common = [options.program, "--auto", "--answer-latency", str(options.answer_latency),
              "--erase-latency", str(options.erase_latency)] + options.more
    window_env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    ok = True
    with tempfile.TemporaryDirectory() as scratch:
        if options.only in (None, "headless"):
            ok &= run("headless", common + ["--headless", "--real-clock"], os.environ,
                      os.path.join(scratch, "headless.trace"), options.answer_latency,
                      options.erase_latency)
        if options.only in (None, "window"):
            ok &= run("window", common, window_env, os.path.join(scratch, "window.trace"),
                      options.answer_latency, options.erase_latency)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
