#!/usr/bin/env python3
"""tools/update_in_bed.py's promises, in the command-line world where a run is quick: the exit
status says what the program reported (0 success, 1 failure), 2 a usage error of the driver or of
the bed, 3 a run that could not start; the bed's options reach the bed (a trace file of one's own,
a controller pulled out).

    update_in_bed_test.py --build DIR --work DIR
"""

import argparse
import shutil
import subprocess
import sys
from pathlib import Path

DRIVER = Path(__file__).resolve().parents[2] / "tools" / "update_in_bed.py"
BOUND = 900  # seconds for one whole run on a loaded machine


class Failed(Exception):
    pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    trace = work / "own-trace.txt"
    cli = ["--world", "linux-cli", "--build", args.build]
    # name, arguments, exit status, what its output must say
    cases = [
        ("unknown world", ["--world", "nowhere"], 2, "invalid choice"),
        ("no world", [], 2, "--world"),
        ("a command for the bed", cli + ["--", "true"], 2, "give no '--'"),
        ("refused by the bed", cli + ["--frobnicate"], 2, "unknown option --frobnicate"),
        ("nothing built", ["--world", "linux-cli", "--build", str(work / "none")], 3,
         "not built"),
        ("success", cli, 0, "flash: matches the image byte for byte"),
        ("pulled out", cli + ["--unplug-at", "00:100", "--trace", str(trace)], 1,
         "linux-cli: failure"),
    ]
    failures = []
    for name, arguments, status, said in cases:
        result = subprocess.run([sys.executable, str(DRIVER), *arguments,
                                 "--work", str(work / name.replace(" ", "-"))],
                                capture_output=True, text=True, timeout=BOUND)
        output = result.stdout + result.stderr
        if result.returncode != status or said not in output:
            failures.append("%s: status %d (not %d), said %r" %
                            (name, result.returncode, status, output[-600:]))
    # The trace named among the bed's options is the run's.
    lines = trace.read_text().splitlines() if trace.exists() else []
    if not any(line.split()[1:2] == ["unplug"] for line in lines):
        failures.append("the trace file named has no unplug: %r" % lines[-3:])
    for failure in failures:
        print("FAILED: %s" % failure, file=sys.stderr)
    if failures:
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
