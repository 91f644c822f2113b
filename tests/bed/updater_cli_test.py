#!/usr/bin/env python3
"""updater-cli (and updater-cli.exe on Wine's HID stack) against the emulated controller at the
kernel's HID interface, inside controller-bed; judged by the exit status, what the program says,
and the bed's trace and summary.

    updater_cli_test.py CASE --bed BED --work DIR (--cli UPDATER_CLI | --wine-cli EXE --wine-prefix P)

Every wait is for a condition with a generous bound, never a fixed pause.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

RUN_BOUND = 600  # seconds for a whole program run on a loaded machine


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


class CliRun:
    def __init__(self, args, bed_options, cli_options, wrap=None, wine_debug="-all"):
        self.work = Path(args.work)
        self.trace_path = self.work / "trace.txt"
        self.summary_path = self.work / "summary.txt"
        env = dict(os.environ)
        program = [args.cli]
        self.wine = bool(args.wine_cli)
        if wrap:
            program, cli_options = wrap, []
        if self.wine:
            env.update(WINEPREFIX=str(Path(args.wine_prefix).resolve()), WINEDEBUG=wine_debug,
                       WINEDLLOVERRIDES="mscoree,mshtml=")
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
            program = [sys.executable, str(Path(__file__).resolve().parent / "with_display.py"),
                       *(wrap or [shutil.which("wine") or "wine", args.wine_cli])]
        self.env = env
        self.out_path = self.work / "out.txt"
        self.err_path = self.work / "err.txt"
        self.out = open(self.out_path, "w")
        self.err = open(self.err_path, "w")
        self.bed = subprocess.Popen(
            [args.bed, "--trace", str(self.trace_path), "--summary", str(self.summary_path),
             *bed_options, "--", *program, *cli_options],
            stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err, env=env)

    def trace(self):
        try:
            return [line.split() for line in self.trace_path.read_text().splitlines()]
        except FileNotFoundError:
            return []

    def outs(self):
        return [e for e in self.trace() if e[1:2] == ["out"]]

    def wait(self):
        try:
            status = self.bed.wait(timeout=RUN_BOUND)
        except subprocess.TimeoutExpired:
            self.bed.kill()
            self.bed.wait()
            raise Failed("the program did not end within %d s" % RUN_BOUND)
        finally:
            if self.wine:
                subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            self.out.close()
            self.err.close()
        self.stdout_raw = self.out_path.read_bytes().decode(errors="replace")
        self.stdout = self.stdout_raw.replace("\r", "")
        self.stderr = self.err_path.read_text().replace("\r", "")
        self.summary = self.summary_path.read_text() if self.summary_path.exists() else ""
        return status


def command_of(out_event):
    report = bytes.fromhex(out_event[3])
    return int.from_bytes(report[1:5], "little")


def expect(run, status, result):
    got = run.wait()
    check(got == status, "exit status %d, not %d" % (got, status))
    lines = [line for line in run.stdout.splitlines() if line.strip()]
    check(len(lines) == 1 and result in lines[0],
          "standard output is not one line with %r: %r" % (result, run.stdout))


def case_update(args):
    run = CliRun(args, [], [])
    expect(run, 0, "success: the controller runs its new firmware")
    check("flash: matches the image byte for byte" in run.summary, run.summary)
    check("(378 packets written, 0 rewinds)" in run.stdout, run.stdout)
    check("progress 100% (step 396 of 396)" in run.stderr,
          "the progress lines do not end at 100%% of the run: %r" % run.stderr[-300:])
    check("hold Right and L3" not in run.stderr, "asked to plug in a controller that was there")


def case_pulled_out(args):
    run = CliRun(args, ["--unplug-at", "00:100"], ["--quiet"])
    expect(run, 1, "failure: the controller could not be written to (was it unplugged?)")
    check("progress" not in run.stderr, "progress shown although --quiet")
    check("DIFFERS" in run.summary, run.summary)


def case_no_controller(args):
    run = CliRun(args, ["--scenario", "plug-later", "--plug-at", "3600000"], ["--wait", "2"])
    expect(run, 3, "no controller in update mode within 2 s")
    check(run.stderr.count("hold Right and L3") == 1, "the instruction is not given once")
    check(not run.outs(), "reports were written with no controller")


def case_missing_answer(args):
    # An answer that never comes: the exchange waits out its limit and the run fails, and the
    # reason is the silence, not an incomplete flash of unknown cause.
    run = CliRun(args, ["--missing-answer", "00:10"], ["--quiet"])
    expect(run, 1, "failure: the controller stopped answering (was it unplugged?)")
    check("start commands: 1" in run.summary, run.summary)


def case_switch(args):
    run = CliRun(args, ["--scenario", "normal-mode"], ["--switch", "--quiet"])
    expect(run, 0, "success")
    check("update-mode requests: 1" in run.summary, run.summary)
    check("flash: matches the image byte for byte" in run.summary, run.summary)


def case_normal_mode_without_switch(args):
    run = CliRun(args, ["--scenario", "normal-mode"], ["--wait", "2", "--quiet"])
    expect(run, 3, "no controller in update mode")
    check("plugged in normally" in run.stderr, run.stderr)
    check("update-mode requests: 0" in run.summary, run.summary)


def interrupt_mid_update(args, signum):
    run = CliRun(args, [], [])
    wait_for_update(run)
    signal_cli(run, signum)
    expect(run, 1, "failure: interrupted during the update")
    check("interrupted: the controller is told to start its firmware" in run.stderr, run.stderr)
    outs = run.outs()
    check(command_of(outs[-1]) == 0xAB, "the last report is not the start command")
    check("start commands: 1" in run.summary, run.summary)


def case_interrupted(args):
    interrupt_mid_update(args, signal.SIGINT)


def case_interrupted_by_sigterm(args):
    # A service manager's stop and a closed session end an update as Ctrl-C does.
    interrupt_mid_update(args, signal.SIGTERM)


def case_interrupted_by_sighup(args):
    interrupt_mid_update(args, signal.SIGHUP)


def wait_for_trace(run, predicate, what):
    deadline = time.monotonic() + RUN_BOUND
    while not predicate(run.trace()):
        check(run.bed.poll() is None, "the program ended before %s" % what)
        check(time.monotonic() < deadline, "no %s within %d s" % (what, RUN_BOUND))
        time.sleep(0.05)


def wait_for_update(run):
    # Sixty reports in: the handshake is over and the programming well under way.
    wait_for_trace(run, lambda trace: len([e for e in trace if e[1:2] == ["out"]]) >= 60,
                   "update started")


def signal_cli(run, signum):
    # The bed's own child, not any other updater-cli on the machine.
    pids = subprocess.run(["pgrep", "-P", str(run.bed.pid), "-x", "updater-cli"],
                          capture_output=True, text=True).stdout
    check(pids.split(), "no updater-cli process to signal")
    for pid in pids.split():
        os.kill(int(pid), signum)


def controller_back(trace):
    # The start command went, then the controller in normal mode came.
    starts = [i for i, e in enumerate(trace) if e[1:2] == ["out"] and command_of(e) == 0xAB]
    return bool(starts) and any(e[1:2] == ["plug"] and [x.lower() for x in e[3:5]] ==
                                ["4b32", "7e21"] for e in trace[starts[0]:])


def case_interrupted_after_return(args):
    # Ctrl-C once the run is over and the controller is back, while the window would still wait
    # for its judgement: the result is known and told, not an interruption.
    run = CliRun(args, [], [])
    wait_for_trace(run, controller_back, "controller back after the start command")
    signal_cli(run, signal.SIGINT)
    expect(run, 0, "success: the controller runs its new firmware")
    check("flash: matches the image byte for byte" in run.summary, run.summary)
    check("start commands: 1" in run.summary, run.summary)


def case_closed_descriptors(args):
    # Started with standard output and error closed, as a careless service unit does: nothing the
    # program says may reach the controller's node, which would otherwise take descriptor 2.
    run = CliRun(args, [], [], wrap=["sh", "-c", 'exec "$0" >&- 2>&-', args.cli])
    # What the program writes its messages into, seen while it updates: the bed does not see a
    # message written into the node's own descriptor (it bypasses the bed's interposed write), so
    # the descriptors themselves are looked at.
    wait_for_update(run)
    pids = subprocess.run(["pgrep", "-P", str(run.bed.pid)], capture_output=True,
                          text=True).stdout.split()
    check(pids, "no program in the bed")
    for fd in (1, 2):
        try:
            target = os.readlink("/proc/%s/fd/%d" % (pids[0], fd))
        except FileNotFoundError:
            target = "(closed)"
        check(target == "/dev/null", "descriptor %d of the program is %s" % (fd, target))
    status = run.wait()
    check(status == 0, "exit status %d, not 0" % status)
    check("flash: matches the image byte for byte" in run.summary, run.summary)
    known = {0x00, 0xA0, 0xA2, 0xA4, 0xA6, 0xAA, 0xAB, 0xB1, 0xC8, 0xFF}
    for event in run.outs():
        report = bytes.fromhex(event[3])
        check(len(report) == 65 and command_of(event) in known,
              "a report that is no packet reached the controller: %r" % report[:40])


def case_wait_zero(args):
    # A controller in update mode already there is updated whatever --wait allows.
    for wait in ("0", "1"):
        run = CliRun(args, [], ["--wait", wait, "--quiet"])
        expect(run, 0, "success: the controller runs its new firmware")
        check("within" not in run.stderr, run.stderr)


def case_unwritable_output(args):
    # --help and the result line that cannot be written end with a status that says so.
    result = subprocess.run(["sh", "-c", 'exec "$0" --help > /dev/full', args.cli],
                            capture_output=True, text=True)
    check(result.returncode == 1, "--help to a full device: status %d" % result.returncode)
    check("cannot write the help" in result.stderr, result.stderr)
    run = CliRun(args, [], [], wrap=["sh", "-c", 'exec "$0" --quiet > /dev/full', args.cli])
    status = run.wait()
    check(status == 1, "exit status %d, not 1" % status)
    check("cannot write the result" in run.stderr and "success" in run.stderr, run.stderr)
    check("flash: matches the image byte for byte" in run.summary, run.summary)


def two_programs(args, program):
    # Two programs started together on one controller: one updates it, the other is refused at
    # its first report and says why; the flash is whole and the controller started once.
    script = ('"$0" "$1" --quiet > "$2/a.out" 2> "$2/a.err" & a=$!; '
              '"$0" "$1" --quiet > "$2/b.out" 2> "$2/b.err"; b=$?; wait $a; '
              'echo "$? $b" > "$2/statuses"')
    work = Path(args.work)
    run = CliRun(args, [], [], wrap=["sh", "-c", script, *program, str(work)])
    status = run.wait()
    statuses = (work / "statuses").read_text().split()
    outs = [(work / name).read_text().replace("\r", "") for name in ("a.out", "b.out")]
    check(sorted(statuses) == ["0", "1"], "statuses %s: %r" % (statuses, outs))
    winner = statuses.index("0")
    check("success: the controller runs its new firmware" in outs[winner], outs[winner])
    check("failure: the controller is being updated by another program" in outs[1 - winner],
          outs[1 - winner])
    check("flash: matches the image byte for byte" in run.summary, run.summary)
    check("start commands: 1" in run.summary, run.summary)
    check(status == 0, "bed status %d" % status)


def case_two_programs(args):
    # "env" stands where wine does in the Windows case: it runs the program as it is.
    two_programs(args, ["env", args.cli])


def case_wine_two_programs(args):
    two_programs(args, [shutil.which("wine") or "wine", args.wine_cli])


def case_terminal(args):
    # On a terminal (here a pseudo-terminal of script(1)) the bar is drawn in place, with the
    # percentage of the run beside it, and the run still ends with its one result line.
    command = "'%s'" % args.cli
    run = CliRun(args, [], [], wrap=["script", "-qefc", command, "/dev/null"])
    status = run.wait()
    check(status == 0, "exit status %d, not 0" % status)
    check("\r[" in run.stdout_raw and "] 100%" in run.stdout_raw,
          "no bar drawn in place: %r" % run.stdout_raw[-300:])
    check("progress " not in run.stdout_raw, "log lines on a terminal")
    check("success: the controller runs its new firmware" in run.stdout_raw, run.stdout_raw[-300:])


def case_usage(args):
    for options, status in ((["--wait", "soon"], 2), (["--frobnicate"], 2), (["--help"], 0)):
        result = subprocess.run([args.cli, *options], capture_output=True, text=True)
        check(result.returncode == status, "%s: status %d" % (options, result.returncode))
    help_text = subprocess.run([args.cli, "--help"], capture_output=True, text=True).stdout
    for text in ("--wait SECONDS", "--switch", "--quiet", "0  the controller was updated",
                 "3  no controller in update mode"):
        check(text in help_text, "--help does not say %r" % text)


def short_answers_read(run):
    # The bed's trace lists every input report a program read from the node, report ID first.
    return [e for e in run.trace() if e[1:2] == ["in"] and len(bytes.fromhex(e[3])) < 65]


def case_short_answer(args):
    # One answer a byte short: the read comes short, the chunk is rewound and written again.
    run = CliRun(args, ["--short-answer", "00:10"], ["--quiet"])
    expect(run, 0, "success: the controller runs its new firmware")
    check(len(short_answers_read(run)) == 1, "the short answer was not read once")
    check(", 1 rewinds)" in run.stdout, run.stdout)
    check(len([e for e in run.outs() if command_of(e) == 0xFF]) == 1, "not one rewind written")
    check("flash: matches the image byte for byte" in run.summary, run.summary)


def case_wine_update(args):
    case_update(args)


def case_wine_switch(args):
    # Wine's USB driver registers no USB device interfaces, so the controller plugged in normally
    # is seen through HID only and the update-mode request (written through its USB device
    # interface) cannot be sent: the program waits and ends with "no controller".
    run = CliRun(args, ["--scenario", "normal-mode"], ["--switch", "--wait", "5", "--quiet"])
    expect(run, 3, "no controller in update mode within 5 s")
    check("update-mode requests: 0" in run.summary, run.summary)


def case_wine_short_answer(args):
    # Wine's hidraw backend reads the short answer from the node and hands it on as it came, but
    # Wine's HID class driver drops an input report shorter than the report descriptor's (65
    # bytes with the ID here) and says so on its "hid" warning channel. No read ends: the
    # exchange fails once its limit has passed, as if the answer had never come, and nothing is
    # rewound (docs/windows-seam.md).
    run = CliRun(args, ["--short-answer", "00:10"], ["--quiet"], wine_debug="-all,warn+hid")
    expect(run, 1, "failure: ")
    check(len(short_answers_read(run)) == 1, "the short answer was not read from the node once")
    check("dropping short report, len 64 expected 65" in run.stderr,
          "Wine's HID class driver did not say it dropped the report: %r" % run.stderr[-600:])
    check(", 0 rewinds)" in run.stdout, run.stdout)
    check(not [e for e in run.outs() if command_of(e) == 0xFF], "a rewind was written")
    check("DIFFERS" in run.summary, run.summary)


CASES = {
    "update": case_update,
    "pulled-out": case_pulled_out,
    "missing-answer": case_missing_answer,
    "no-controller": case_no_controller,
    "switch": case_switch,
    "normal-mode-without-switch": case_normal_mode_without_switch,
    "interrupted": case_interrupted,
    "usage": case_usage,
    "terminal": case_terminal,
    "interrupted-by-sigterm": case_interrupted_by_sigterm,
    "interrupted-by-sighup": case_interrupted_by_sighup,
    "interrupted-after-return": case_interrupted_after_return,
    "closed-descriptors": case_closed_descriptors,
    "wait-zero": case_wait_zero,
    "unwritable-output": case_unwritable_output,
    "two-programs": case_two_programs,
    "short-answer": case_short_answer,
    "wine-update": case_wine_update,
    "wine-short-answer": case_wine_short_answer,
    "wine-switch": case_wine_switch,
    "wine-two-programs": case_wine_two_programs,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bed", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cli")
    parser.add_argument("--wine-cli")
    parser.add_argument("--wine-prefix")
    args = parser.parse_args()
    if args.wine_cli and not Path(args.wine_cli).is_file():
        print("not built: %s (build the mingw64 preset first)" % args.wine_cli, file=sys.stderr)
        return 1 if os.environ.get("UPDATER_WINE_REQUIRED") == "1" else 77
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    try:
        CASES[args.case](args)
    except Failed as failure:
        print("FAILED: %s (output, trace and summary in %s)" % (failure, work), file=sys.stderr)
        return 1
    print("%s: passed" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
