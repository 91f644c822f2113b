#!/usr/bin/env python3
"""Where the host's time goes inside the exchange with the bootloader, from a sampled profile.

Records `updater-sim-window --auto` (the Qt window, offscreen, on the real clock) with
`perf record -e cpu-clock` and call stacks, keeps the samples taken inside the exchange (those
with the handshake or the programming loop on their stack) and sorts out the host's own work:
everything except the poll for the device's answer, which only fills time the device takes
anyway. Prints milliseconds per kind of work, and the milliseconds of the exchange in which the
host worked rather than waited.

    tools/span_profile.py [--program PATH] [--rate HZ] [--keep DIR]

Needs `perf` (Debian's linux-perf) with the cpu-clock event. Sampling with stacks slows the
program a little; the figures are for comparison between builds on one machine.
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile

# Frames whose presence puts a sample inside the exchange.
EXCHANGE = ("ConnectDevice", "ProgramImage")
# The poll for an answer: the host waits for the device there.
POLL = "ReceiveResponse"
# Kinds of the host's own work, tried in this order against a sample's frames.
KINDS = [
    ("composing the window's pictures", ("QtFormWindow::Compose",)),
    ("painting and flushing the window", ("paintAndFlush", "QtFormWindow::paintEvent")),
    ("progress bar steps", ("QProgressBar::setValue",)),
    ("Qt's event loop (input, timers)", ("processEvents",)),
    ("Qt's posted events", ("sendPostedEvents",)),
    ("native controls brought in line", ("SyncWindow", "Impl::Sync")),
    ("repaint moments' observers", ("RepaintMoment",)),
    ("page faults", ("exc_page_fault",)),
    ("reading the image", ("ReadHexImage", "ParseHexImage", "LoadImage")),
]


def samples(script_output):
    """(time, [frame names, innermost first]) of each sample in `perf script` output."""
    current = None
    for line in script_output.splitlines():
        if not line.strip():
            if current is not None:
                yield current
            current = None
        elif not line[0].isspace():
            current = (float(line.split()[-1].rstrip(":")), [])
        elif current is not None:
            parts = line.split(None, 1)
            if len(parts) > 1:
                current[1].append(parts[1].split("+0x")[0].strip())
    if current is not None:
        yield current


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default="build/default/sim/updater-sim-window")
    parser.add_argument("--rate", type=int, default=10000, help="samples a second")
    parser.add_argument("--keep", help="keep perf.data and the trace in this folder")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="span-profile-")
    os.makedirs(work, exist_ok=True)
    data = os.path.join(work, "perf.data")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    record = subprocess.run(
        ["perf", "record", "-q", "-e", "cpu-clock", "-F", str(args.rate), "--call-graph",
         "dwarf,16384", "-o", data, args.program, "--auto", "--trace",
         os.path.join(work, "trace.txt")],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if record.returncode != 0:
        sys.exit("perf record failed (%d): %s" % (record.returncode, record.stderr.strip()))
    script = subprocess.run(["perf", "script", "-i", data, "-F", "time,ip,sym"],
                            capture_output=True, text=True, check=True).stdout

    inside = [(t, frames) for t, frames in samples(script)
              if any(name in frame for frame in frames for name in EXCHANGE)]
    if not inside:
        sys.exit("no sample inside the exchange: was the program built with symbols?")
    per_sample_ms = 1000.0 / args.rate
    span_ms = (inside[-1][0] - inside[0][0]) * 1000.0
    work_ms = collections.Counter()
    for _, frames in inside:
        joined = " ".join(frames)
        kind = next((label for label, keys in KINDS if any(k in joined for k in keys)), None)
        if kind is None:
            if POLL in joined:
                continue  # waiting for the device
            kind = "other"
        work_ms[kind] += per_sample_ms
    print("exchange sampled over %.0f ms; the host's own work in it:" % span_ms)
    for kind, ms in work_ms.most_common():
        print("  %7.1f ms  %s" % (ms, kind))
    print("  %7.1f ms  in all" % sum(work_ms.values()))


if __name__ == "__main__":
    main()
