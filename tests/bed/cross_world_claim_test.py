#!/usr/bin/env python3
"""updater-cli on Linux and updater-cli.exe on Wine's HID stack on one controller in controller-bed.
The Linux programs' claim (a lock on the node) and Wine's (a named mutex of Wine's server) do not
see each other; what keeps them apart is the Linux program's look for other holders of the node:
Wine's device host holds every node open for the Wine programs, and a Linux program yields to it.

    cross_world_claim_test.py CASE --bed BED --cli UPDATER_CLI --wine-cli EXE --wine-prefix P
                              --work DIR

Cases:
  wine-first   updater-cli.exe writing, then updater-cli: refused before its first report.
  linux-first  updater-cli writing (its answer to data packet 100 comes late), then
               updater-cli.exe: Wine's device host opens the node, and updater-cli writes nothing
               more and says another program has the controller.
In both, updater-cli.exe updates the controller alone: exit 0, flash equal, one start command.

Every wait is for a condition with a generous bound, never a fixed pause.
"""

import argparse
import os
import shutil
import sys
from pathlib import Path

from updater_cli_test import CliRun, Failed, check

REFUSED = "failure: the controller is being updated by another program"
ANSWER_LATENCY_MS = 20
LATE_PACKET = 100
LATE_MS = 15000

# "$0" is the first program, "$1" the second, "$2" the work folder, "$3" the trace, "$4" how many
# data packets (reports 00...) the trace must show before the second starts. The wait is a
# condition's, bounded at ten minutes.
SCRIPT = ('$0 --quiet > "$2/first.out" 2> "$2/first.err" & first=$!; '
          'i=0; until [ "$(grep -c " out pad 0000000000" "$3" 2> /dev/null)" -ge "$4" ]; do '
          'i=$((i + 1)); [ $i -gt 6000 ] && break; sleep 0.1; done; '
          '$1 --quiet > "$2/second.out" 2> "$2/second.err"; second=$?; wait $first; '
          'echo "$? $second" > "$2/statuses"')


def run_both(args, bed_options, first, second, packets):
    work = Path(args.work)
    run = CliRun(args, bed_options, [],
                 wrap=["sh", "-c", SCRIPT, first, second, str(work), str(work / "trace.txt"),
                       str(packets)])
    status = run.wait()
    statuses = (work / "statuses").read_text().split()
    said = {name: (work / (name + ".out")).read_text().replace("\r", "")
            for name in ("first", "second")}
    return run, status, statuses, said


def judge(run, status, wine_status, wine_said, linux_status, linux_said):
    check(not ("DIFFERS" in run.summary and "0" in (wine_status, linux_status)),
          "a success on a flash that differs from the image:\n" + run.summary)
    check(linux_status == "1" and REFUSED in linux_said,
          "updater-cli ended %s: %r" % (linux_status, linux_said))
    check(wine_status == "0" and "success" in wine_said,
          "updater-cli.exe ended %s: %r" % (wine_status, wine_said))
    check("flash: matches the image byte for byte" in run.summary, run.summary)
    check("start commands: 1," in run.summary, run.summary)
    check(status == 0, "bed status %d" % status)


def command(*words):
    # Split by the shell into its words: the build's paths hold no spaces.
    return " ".join(words)


def case_wine_first(args):
    wine = command(shutil.which("wine") or "wine", args.wine_cli)
    run, status, statuses, said = run_both(
        args, ["--answer-latency", str(ANSWER_LATENCY_MS)], wine, command(args.cli), 20)
    judge(run, status, statuses[0], said["first"], statuses[1], said["second"])
    check(len(run.outs()) == 385, "%d reports written, not one whole run's 385" % len(run.outs()))


def case_linux_first(args):
    wine = command(shutil.which("wine") or "wine", args.wine_cli)
    run, status, statuses, said = run_both(
        args, ["--answer-latency", str(ANSWER_LATENCY_MS), "--late-answer",
               "00:%d:%d" % (LATE_PACKET, LATE_MS)], command(args.cli), wine, LATE_PACKET)
    judge(run, status, statuses[1], said["second"], statuses[0], said["first"])


CASES = {"wine-first": case_wine_first, "linux-first": case_linux_first}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bed", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--wine-cli", required=True)
    parser.add_argument("--wine-prefix", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if not Path(args.wine_cli).is_file():
        print("not built: %s (build the mingw64 preset first)" % args.wine_cli, file=sys.stderr)
        return 1 if os.environ.get("UPDATER_WINE_REQUIRED") == "1" else 77
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    try:
        CASES[args.case](args)
    except (Failed, FileNotFoundError, IndexError) as failure:
        print("FAILED: %s (output, trace and summary in %s)" % (failure, work), file=sys.stderr)
        return 1
    print("%s: passed" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
