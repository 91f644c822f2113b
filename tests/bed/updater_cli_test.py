#!/usr/bin/env python3
"""updater-cli (and updater-cli.exe on Wine's HID stack) against the emulated controller at the
kernel's HID interface, inside controller-bed; judged by the exit status, what the program says,
and the bed's trace and summary.

    updater_cli_test.py CASE --bed BED --work DIR (--cli UPDATER_CLI | --wine-cli EXE --wine-prefix P)

Every wait is for a condition with a generous bound, never a fixed pause.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

# The bed's command line, its start and its bounded end are bed_worlds.py's, shared with the
# whole-update tests.
from bed_worlds import Failed, bed_command, start_bed, wait_for_bed, wine_environment

RUN_BOUND = 600  # seconds for a whole program run on a loaded machine


class Skipped(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


class CliRun:
    def __init__(self, args, bed_options, cli_options, wrap=None, wine_debug="-all",
                 control=False):
        self.work = Path(args.work)
        self.trace_path = self.work / "trace.txt"
        self.summary_path = self.work / "summary.txt"
        program = [args.cli]
        self.wine = bool(args.wine_cli)
        if wrap:
            program, cli_options = wrap, []
        self.env = wine_environment(args.wine_prefix if self.wine else None, wine_debug)
        if self.wine:
            program = [sys.executable, str(Path(__file__).resolve().parent / "with_display.py"),
                       *(wrap or [shutil.which("wine") or "wine", args.wine_cli])]
        self.out_path = self.work / "out.txt"
        self.err_path = self.work / "err.txt"
        self.out = open(self.out_path, "w")
        self.err = open(self.err_path, "w")
        # The program's standard output and error apart; the bed's control on a pipe when the
        # case plugs in as a person would (tell), else none, so the bed runs until the program
        # ends.
        self.bed = start_bed(
            bed_command(args.bed, self.trace_path, self.summary_path, bed_options),
            [*program, *cli_options], self.env, self.wine,
            stdin=subprocess.PIPE if control else subprocess.DEVNULL, stdout=self.out,
            stderr=self.err, text=True)

    def tell(self, command):
        """A line of the bed's control: plug, unplug or quit."""
        self.bed.stdin.write(command + "\n")
        self.bed.stdin.flush()

    def wait_said(self, text):
        """Waits until the program has said text on standard error, within the run's bound."""
        deadline = time.monotonic() + RUN_BOUND
        while text not in self.err_path.read_text(errors="replace"):
            check(self.bed.poll() is None, "the program ended before it said %r" % text)
            check(time.monotonic() < deadline, "%r not said within %d s" % (text, RUN_BOUND))
            time.sleep(0.05)

    def trace(self):
        try:
            return [line.split() for line in self.trace_path.read_text().splitlines()]
        except FileNotFoundError:
            return []

    def outs(self):
        return [e for e in self.trace() if e[1:2] == ["out"]]

    def wait(self):
        try:
            if self.bed.stdin is not None:
                self.bed.stdin.close()
            status = wait_for_bed(self.bed, RUN_BOUND, self.env, self.wine)
        finally:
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


RESULT_COLUMNS = 80


def expect(run, status, result):
    got = run.wait()
    check(got == status, "exit status %d, not %d" % (got, status))
    lines = [line for line in run.stdout.splitlines() if line.strip()]
    check(len(lines) == 1 and result in lines[0],
          "standard output is not one line with %r: %r" % (result, run.stdout))
    check(len(lines[0]) <= RESULT_COLUMNS,
          "the result line is %d columns wide: %r" % (len(lines[0]), lines[0]))


def program_stderr(run):
    # Standard error without the bed's own opening lines.
    return "\n".join(line for line in run.stderr.splitlines()
                     if not line.startswith(("controller-bed: ", "  UMOCKDEV_DIR=")))


def progress_lines(text):
    return [line for line in text.splitlines() if ": progress " in line]


def case_update(args):
    run = CliRun(args, [], [])
    expect(run, 0, "success: the controller runs its new firmware")
    check("flash: matches the image byte for byte" in run.summary, run.summary)
    check("378 packets written, 0 rewinds" in run.stderr, run.stderr[-300:])
    progress = progress_lines(run.stderr)
    check(progress and progress[-1].endswith("progress 100% (step 396 of 396)"),
          "the progress lines do not end at 100%% of the run: %r" % progress[-3:])
    # Out of the run's true total from the first step to the last.
    check(all(line.endswith(" of 396)") for line in progress),
          "a progress line out of another total: %r" %
          [line for line in progress if not line.endswith(" of 396)")][:3])
    steps = [int(line.split("(step ")[1].split()[0]) for line in progress]
    check(steps[0] == 1 and steps == sorted(steps), "steps out of order: %r" % steps[:20])
    # Between the last step and the result the program says what it waits for.
    tail = run.stderr[run.stderr.rindex("step 396 of 396"):]
    check("restarting the controller... checking it came back" in tail,
          "nothing said after 100%%: %r" % tail)
    check("hold Right and L3" not in run.stderr, "asked to plug in a controller that was there")


def case_pulled_out(args):
    run = CliRun(args, ["--unplug-at", "00:100"], ["--quiet"])
    expect(run, 1, "failure: the controller could not be written to (was it unplugged?)")
    check(not program_stderr(run).strip(),
          "more than the result line with --quiet: %r" % program_stderr(run))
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
    # With --wait 0 too: a controller plugged in normally that is there already is switched
    # whatever the wait, as one in update mode is updated.
    for wait in ([], ["--wait", "0"]):
        run = CliRun(args, ["--scenario", "normal-mode"], ["--switch", "--quiet", *wait])
        expect(run, 0, "success")
        check("update-mode requests: 1" in run.summary, "%r: %s" % (wait, run.summary))
        check("flash: matches the image byte for byte" in run.summary, run.summary)


def case_normal_mode_without_switch(args):
    run = CliRun(args, ["--scenario", "normal-mode"], ["--wait", "2"])
    expect(run, 3, "no controller in update mode")
    check("plugged in normally" in run.stderr, run.stderr)
    check("update-mode requests: 0" in run.summary, run.summary)


# Answers 10 ms late: the update lasts seconds, and a signal sent once sixty reports are in lands
# well before its end even on a loaded machine (at the bed's own speed an update can end first).
MID_UPDATE_LATENCY = ["--answer-latency", "10"]


def interrupt_mid_update(args, signum, bed_options=MID_UPDATE_LATENCY):
    run = CliRun(args, list(bed_options), [])
    wait_for_update(run)
    signal_cli(run, signum)
    expect(run, 1, "failure: interrupted during the update")
    check("interrupted: the controller is told to start its firmware" in run.stderr, run.stderr)
    # What to do next, since the flash is written only in part.
    check("hold Right and L3 while you plug the controller in (update mode), then run "
          "updater-cli again" in run.stderr, run.stderr)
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


def case_interrupted_by_other_signals(args):
    # Every other signal whose default would end the program ends an update as Ctrl-C does.
    for signum in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM):
        name = signal.Signals(signum).name
        # A folder a run, so that no run reads the trace of the one before.
        one = argparse.Namespace(**vars(args))
        one.work = str(Path(args.work) / name)
        Path(one.work).mkdir()
        try:
            interrupt_mid_update(one, signum)
        except Failed as failure:
            raise Failed("%s: %s" % (name, failure))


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


def case_closed_pipe(args):
    # The reader of the JSON lines goes away mid-update (`updater-cli --json | head -n 150`): no
    # death by SIGPIPE with the controller half written; the update goes on, the controller is
    # told to start, and the result that cannot reach standard output is told on standard error
    # with status 1. A reader of standard error that goes away leaves the result line whole.
    work = Path(args.work)
    # The bed ignores SIGPIPE and a program inherits that: the program starts with SIGPIPE's
    # default, as from a person's shell.
    script = ('env --default-signal=PIPE "$0" --json | head -n 150 > "$1/head.out"; '
              'echo "${PIPESTATUS[0]}" > "$1/status"')
    run = CliRun(args, [], [], wrap=["bash", "-c", script, args.cli, str(work)])
    run.wait()
    status = (work / "status").read_text().strip()
    check(status == "1", "exit status %s, not 1: %s" % (status, run.stderr[-600:]))
    lines = (work / "head.out").read_text().splitlines()
    check(len(lines) == 150, "%d lines read, not 150" % len(lines))
    check([json.loads(line)["event"] for line in lines].count("progress") > 100,
          "the reader went away before the update was under way")
    # The result event, which standard output could not take, on standard error.
    check("cannot write the result to standard output" in run.stderr and
          '"result":"success"' in run.stderr, run.stderr[-600:])
    check("start commands: 1" in run.summary, run.summary)
    check("flash: matches the image byte for byte" in run.summary, run.summary)

    script = ('env --default-signal=PIPE "$0" 2>&1 > "$1/out.txt" | head -n 5 > "$1/head.err"; '
              'echo "${PIPESTATUS[0]}" > "$1/status"')
    run = CliRun(args, [], [], wrap=["bash", "-c", script, args.cli, str(work)])
    run.wait()
    status = (work / "status").read_text().strip()
    check(status == "0", "standard error's reader gone: exit status %s, not 0" % status)
    out = (work / "out.txt").read_text()
    check(len(out.splitlines()) == 1 and
          "success: the controller runs its new firmware" in out, out)
    check("start commands: 1" in run.summary, run.summary)


# Waits for the sixtieth report in the trace, then writes the start command to the controller's
# node, as another program's last step would: the controller restarts in normal mode.
RESTART_BY_ANOTHER = """
import json, os, sys, time
trace, listing = sys.argv[1], sys.argv[2]
node = [json.loads(line)["device"] for line in open(listing) if line.strip()][0]
deadline = time.monotonic() + 600
while sum(1 for line in open(trace) if line.split()[1:2] == ["out"]) < 60:
    if time.monotonic() > deadline:
        sys.exit("no update started")
    time.sleep(0.05)
start = bytes([0]) + (0xAB).to_bytes(4, "little")
descriptor = os.open(node, os.O_WRONLY)
os.write(descriptor, start + bytes(65 - len(start)))
os.close(descriptor)
"""


def case_restarted_by_another(args):
    # Another program restarts the controller while this one updates it: the result says so
    # rather than "was it unplugged?", and no restart is told that this program never asked for.
    work = Path(args.work)
    script = ('"$0" --list --json > "$1/list.json"; '
              '"$0" > "$1/b.out" 2> "$1/b.err" & b=$!; '
              'python3 -c "$2" "$3" "$1/list.json"; wait $b; echo $? > "$1/status"')
    run = CliRun(args, [], [], wrap=["sh", "-c", script, args.cli, str(work),
                                     RESTART_BY_ANOTHER, str(work / "trace.txt")])
    run.wait()
    status = (work / "status").read_text().strip()
    out = (work / "b.out").read_text()
    err = (work / "b.err").read_text()
    check(status == "1", "exit status %s, not 1: %r" % (status, out))
    check("failure: the controller was restarted by another program" in out, out)
    check("restarting the controller" not in err, err[-600:])
    check("start commands: 1" in run.summary, run.summary)


def two_programs(args, program):
    # Two programs started together on one controller: one updates it, the other is refused at
    # its first report and says why; the flash is whole and the controller started once.
    script = ('"$0" "$1" > "$2/a.out" 2> "$2/a.err" & a=$!; '
              '"$0" "$1" > "$2/b.out" 2> "$2/b.err"; b=$?; wait $a; '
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
    # The refused one sent nothing, the start command neither: it tells no restart.
    errs = [(work / name).read_text().replace("\r", "") for name in ("a.err", "b.err")]
    check("restarting the controller" in errs[winner], errs[winner][-600:])
    check("restarting the controller" not in errs[1 - winner], errs[1 - winner][-600:])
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


def case_terminal_narrow(args):
    # A terminal of 30 columns: every redraw of the bar stays within 29 of them, so the cursor
    # never wraps and the bar keeps to its one line; the result line still comes whole.
    command = "stty cols 30; exec '%s'" % args.cli
    run = CliRun(args, [], [], wrap=["script", "-qefc", command, "/dev/null"])
    status = run.wait()
    check(status == 0, "exit status %d, not %d" % (status, 0))
    draws = [part.split("\x1b[K")[0] for part in run.stdout_raw.split("\r")[1:]
             if "\x1b[K" in part]
    check(draws and draws[-1].endswith("100%"), "no bar drawn: %r" % run.stdout_raw[-300:])
    too_wide = [d for d in draws if len(d) > 29]
    check(not too_wide, "redraws wider than the terminal: %r" % too_wide[:3])
    check(any(d.startswith("[") for d in draws), "no bar among the redraws: %r" % draws[-3:])
    check("success: the controller runs its new firmware" in run.stdout_raw, run.stdout_raw[-300:])


def case_json(args):
    # Every line of standard output is one JSON object: the states, every progress step out of
    # one total, and the result with its reason and counts, last.
    run = CliRun(args, [], ["--json"])
    status = run.wait()
    check(status == 0, "exit status %d, not 0" % status)
    check(not program_stderr(run).strip(), "standard error with --json: %r" % program_stderr(run))
    try:
        events = [json.loads(line) for line in run.stdout.splitlines()]
    except ValueError as error:
        raise Failed("a line that is no JSON (%s): %r" % (error, run.stdout[:300]))
    states = [e["state"] for e in events if e["event"] == "state"]
    check(states == ["ready", "updating", "restarting"], "states %r" % states)
    progress = [e for e in events if e["event"] == "progress"]
    check(len(progress) >= 380, "%d progress lines" % len(progress))
    check({e["total"] for e in progress} == {396}, "totals %r" % {e["total"] for e in progress})
    check(progress[-1]["step"] == 396 and progress[-1]["percent"] == 100, progress[-1])
    check(events[-1] == {"event": "result", "result": "success", "exit_status": 0,
                         "reason": "the controller runs its new firmware", "packets": 378,
                         "rewinds": 0}, "result %r" % events[-1])
    check([e["event"] for e in events].count("result") == 1, "not one result")
    check("flash: matches the image byte for byte" in run.summary, run.summary)


def case_json_failure(args):
    # A failed run's result carries its reason and status; --quiet leaves only that line.
    run = CliRun(args, ["--unplug-at", "00:100"], ["--json", "--quiet"])
    status = run.wait()
    check(status == 1, "exit status %d, not 1" % status)
    lines = run.stdout.splitlines()
    check(len(lines) == 1, "not one line with --quiet: %r" % lines[:5])
    result = json.loads(lines[0])
    check(result["event"] == "result" and result["result"] == "failure" and
          result["exit_status"] == 1 and
          result["reason"] == "the controller could not be written to (was it unplugged?)",
          result)


def run_in_bed(args, bed_options, script, *script_args):
    # A shell script in the bed, $0 the program and $1 the work folder.
    run = CliRun(args, bed_options, [], wrap=["sh", "-c", script, args.cli, str(args.work),
                                              *script_args])
    status = run.wait()
    return run, status


def listed(work, name):
    return [json.loads(line) for line in (Path(work) / name).read_text().splitlines()]


def case_list(args):
    # Two controllers in update mode, then the first plugged in normally: each is listed with its
    # mode, IDs, serial and the path for --device, and nothing is written to either.
    script = ('"$0" --list > "$1/list.txt" && "$0" --list --json > "$1/list.json" && '
              '"$0" --list --device x; echo $? > "$1/refused"')
    run, status = run_in_bed(args, ["--controllers", "2"], script)
    check(status == 0, "bed status %d: %s" % (status, run.stderr))
    table = (Path(args.work) / "list.txt").read_text().splitlines()
    check(table[0].split() == ["MODE", "ID", "SERIAL", "DEVICE", "PORT"], table)
    rows = [line.split() for line in table[1:]]
    check(len(rows) == 2, "not two controllers listed: %r" % table)
    check(all(r[0] == "bootloader" and r[1] == "4b31:9c02" and r[2] == "-" and
              r[3].startswith("/dev/hidraw") for r in rows), table)
    check(sorted(r[4] for r in rows) == ["1-1", "1-2"], table)
    entries = listed(args.work, "list.json")
    check([(e["event"], e["mode"], e["vendor_id"], e["product_id"], e["serial"]) for e in entries]
          == [("controller", "bootloader", "4b31", "9c02", None)] * 2, entries)
    check(sorted(e["device"] for e in entries) == sorted(r[3] for r in rows), entries)
    check(not run.outs(), "a report was written to list the controllers")
    check((Path(args.work) / "refused").read_text().strip() == "2", "--list --device taken")

    run, status = run_in_bed(args, ["--scenario", "normal-mode"],
                             '"$0" --list --json > "$1/normal.json"')
    entries = listed(args.work, "normal.json")
    check(len(entries) == 1 and entries[0]["mode"] == "application" and
          (entries[0]["vendor_id"], entries[0]["product_id"]) == ("4b32", "7e21"), entries)
    check(not run.outs(), "a report was written to list the controller")


def case_two_controllers(args):
    # Two controllers in one bed, and one updater-cli --device for each, started together: both
    # update at once, each only its own, and both flashes end equal to the image.
    script = ('"$0" --list --json > "$1/list.json" || exit 1; '
              'for d in $(sed -n \'s/.*"device":"\\([^"]*\\)".*/\\1/p\' "$1/list.json"); do '
              '  n=$(basename "$d"); '
              '  ( "$0" --device "$d" --quiet > "$1/$n.out" 2> "$1/$n.err"; '
              '    echo $? > "$1/$n.status" ) & '
              'done; wait')
    # Answers that take a while make each update last long enough that the two overlap even when
    # a busy machine starts the second program late.
    run, status = run_in_bed(args, ["--controllers", "2", "--answer-latency", "10"], script)
    check(status == 0, "bed status %d" % status)
    work = Path(args.work)
    devices = [e["device"] for e in listed(work, "list.json")]
    check(len(devices) == 2, devices)
    for device in devices:
        name = Path(device).name
        out = (work / (name + ".out")).read_text()
        code = (work / (name + ".status")).read_text().strip()
        check(code == "0" and "success: the controller runs its new firmware" in out,
              "%s: status %s, %r %r" % (device, code, out, (work / (name + ".err")).read_text()))
    summary = run.summary
    check(summary.count("flash: matches the image byte for byte") == 2, summary)
    check("pad2: flash: matches the image byte for byte" in summary, summary)
    check("pad2: controller: in normal mode, start commands: 1" in summary, summary)
    check("\ncontroller: in normal mode, start commands: 1" in summary, summary)
    # At once: each controller's programming went on while the other's did.
    outs = run.outs()
    spans = {}
    for event in outs:
        spans.setdefault(event[2], []).append(int(event[0]))
    check(sorted(spans) == ["pad", "pad2"], "reports to %r" % sorted(spans))
    first, second = (spans[k] for k in sorted(spans))
    check(min(first) < max(second) and min(second) < max(first),
          "one update ran after the other: %r %r" % ((min(first), max(first)),
                                                     (min(second), max(second))))


def case_device_keeps_to_one(args):
    # --device PORT updates the controller on that port and leaves the other in update mode,
    # untouched; a node that is no controller is refused before anything is written.
    script = ('"$0" --device 1-2 --quiet > "$1/one.out" 2> "$1/one.err"; echo $? > "$1/one.status"; '
              '"$0" --device /dev/null --quiet > "$1/none.out"; echo $? > "$1/none.status"')
    run, status = run_in_bed(args, ["--controllers", "2"], script)
    work = Path(args.work)
    check((work / "one.status").read_text().strip() == "0",
          "status %s: %r" % ((work / "one.status").read_text(), (work / "one.err").read_text()))
    check("success" in (work / "one.out").read_text(), (work / "one.out").read_text())
    check("pad2: flash: matches the image byte for byte" in run.summary, run.summary)
    check("\ncontroller: in update mode, start commands: 0" in run.summary, run.summary)
    check({e[2] for e in run.outs()} == {"pad2"}, "reports to %r" % {e[2] for e in run.outs()})
    check((work / "none.status").read_text().strip() == "3", (work / "none.status").read_text())
    check("no controller at /dev/null" in (work / "none.out").read_text(),
          (work / "none.out").read_text())


def case_judges_the_updated_one(args):
    # Two controllers plugged in normally; --switch asks the one on port 1-1 to switch, updates it,
    # and it never comes back. The other, in normal mode all along, says nothing of it: failure,
    # status 1. Where both come back, the same run is a success.
    cases = [(["--no-return"], "1", "failure: the controller did not come back after its restart",
              "\ncontroller: "),
             ([], "0", "success: the controller runs its new firmware",
              "\ncontroller: in normal mode, start commands: 1")]
    for extra, want_status, want_result, updated_state in cases:
        script = ('"$0" --switch --wait 60 > "$1/run.out" 2> "$1/run.err"; '
                  'echo $? > "$1/run.status"')
        run, status = run_in_bed(args, ["--controllers", "2", "--scenario", "normal-mode"] + extra,
                                 script)
        work = Path(args.work)
        out = (work / "run.out").read_text()
        code = (work / "run.status").read_text().strip()
        check(code == want_status and want_result in out,
              "status %s, %r %r" % (code, out, (work / "run.err").read_text()[-600:]))
        check("flash: matches the image byte for byte" in run.summary, run.summary)
        # The request and the update went to the controller on 1-1 only.
        check({e[2] for e in run.outs()} == {"pad"}, "reports to %r" % {e[2] for e in run.outs()})
        check("pad2: controller: in normal mode, start commands: 0" in run.summary, run.summary)
        check(updated_state in run.summary, run.summary)


def case_device_as_a_link(args):
    # --device with a path outside /dev that leads to the controller's node (a symlink) is that
    # node, not a USB port's name: the controller behind it is updated, the other left alone.
    script = ('"$0" --list --json > "$1/list.json" || exit 1; '
              'd=$(sed -n \'s/.*"device":"\\([^"]*\\)".*"port":"1-2".*/\\1/p\' "$1/list.json"); '
              'ln -sf "$d" "$1/controller"; '
              '"$0" --device "$1/controller" --wait 5 --quiet > "$1/one.out" 2> "$1/one.err"; '
              'echo $? > "$1/one.status"; '
              '"$0" --device "$1/nothing-there" --wait 5 --quiet > "$1/none.out"; '
              'echo $? > "$1/none.status"')
    run, status = run_in_bed(args, ["--controllers", "2"], script)
    work = Path(args.work)
    check((work / "one.status").read_text().strip() == "0",
          "status %s: %r %r" % ((work / "one.status").read_text(),
                                (work / "one.out").read_text(), (work / "one.err").read_text()))
    check({e[2] for e in run.outs()} == {"pad2"}, "reports to %r" % {e[2] for e in run.outs()})
    check((work / "none.status").read_text().strip() == "3", (work / "none.status").read_text())
    check("no controller at" in (work / "none.out").read_text(),
          (work / "none.out").read_text())


def case_version(args):
    text = subprocess.run([args.cli, "--version"], capture_output=True, text=True)
    check(text.returncode == 0, "status %d" % text.returncode)
    lines = text.stdout.splitlines()
    check(len(lines) == 2 and lines[0].startswith("updater-cli ") and
          len(lines[0].split()) == 2, lines)
    check(lines[1].startswith("firmware image: WMX3R415 V1.0 2015-02-03 ") and
          "21140 bytes" in lines[1], lines)
    data = json.loads(subprocess.run([args.cli, "--version", "--json"], capture_output=True,
                                     text=True).stdout)
    check(data["event"] == "version" and data["version"] == lines[0].split()[1] and
          data["firmware"] == "WMX3R415 V1.0 2015-02-03" and data["image_bytes"] == 21140, data)


def case_refused(args):
    # As a user whose access the controller's node refuses (its nodes belong to root, as a real
    # controller's do without the udev rule): the program says why it waits, in the window's
    # words, on standard error, and ends with status 1 once the wait is over, not 3.
    if os.geteuid() != 0:
        print("skipped: needs root to start the program as the unprivileged user nobody")
        raise Skipped()
    work = Path(args.work)
    work.chmod(0o777)
    inner = ('chmod -R a+rwX "$UMOCKDEV_DIR" && '
             'exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$0" --wait 3')
    run = CliRun(args, [], [], wrap=["sh", "-c", inner, args.cli])
    expect(run, 1, "failure: this user may not open the controller (/dev/hidraw")
    check(run.stderr.count("this user may not open it") == 1,
          "the reason is not told once: %r" % run.stderr)
    check(re.search(r"^updater-cli: The controller is plugged in, but this user may not open it "
                    r"\(/dev/hidraw\d+: permission denied\)", run.stderr, re.M), run.stderr)
    check("udev" in run.stderr, "no word of the udev rule: %r" % run.stderr)
    # It waits for access, not for a controller to be plugged in: one is.
    check("waiting up to 3 s for access to the controller" in run.stderr, run.stderr)
    check("hold Right and L3" not in run.stderr, run.stderr)
    check("packets written" not in run.stderr, "counts of an update that never started")
    check(not run.outs(), "a report was written to a controller that refused the user")


def case_bash_completion(args):
    # The completion the package installs: the options, and for --device the paths and ports of
    # the controllers plugged in, as --list gives them.
    completion = (Path(__file__).resolve().parents[2] / "resources" / "linux" /
                  "controller-firmware-updater-cli.bash-completion")
    script = ('source "$2"; '
              'COMP_WORDS=("$0" --device ""); COMP_CWORD=2; _controller_firmware_updater_cli; '
              'echo "${COMPREPLY[@]}" > "$1/devices"; '
              'COMP_WORDS=("$0" --js); COMP_CWORD=1; _controller_firmware_updater_cli; '
              'echo "${COMPREPLY[@]}" > "$1/options"; '
              'complete -p controller-firmware-updater-cli > "$1/registered"')
    run = CliRun(args, ["--controllers", "2"], [],
                 wrap=["bash", "-c", script, args.cli, str(args.work), str(completion)])
    status = run.wait()
    check(status == 0, "bash status %d: %s" % (status, run.stderr))
    work = Path(args.work)
    words = (work / "devices").read_text().split()
    check(sorted(w for w in words if not w.startswith("/")) == ["1-1", "1-2"], words)
    check(len([w for w in words if w.startswith("/dev/hidraw")]) == 2, words)
    check((work / "options").read_text().split() == ["--json"], (work / "options").read_text())
    check("_controller_firmware_updater_cli" in (work / "registered").read_text(),
          (work / "registered").read_text())
    check(not run.outs(), "completing wrote to a controller")


def case_usage(args):
    for options, status in ((["--wait", "soon"], 2), (["--frobnicate"], 2), (["--help"], 0),
                            (["--device"], 2), (["--list", "--switch"], 2)):
        result = subprocess.run([args.cli, *options], capture_output=True, text=True)
        check(result.returncode == status, "%s: status %d" % (options, result.returncode))
    help_text = subprocess.run([args.cli, "--help"], capture_output=True, text=True).stdout
    for text in ("--wait SECONDS", "--switch", "--quiet", "0  the controller was updated",
                 "3  no controller in update mode", "--list", "--device PATH", "--json",
                 "--version"):
        check(text in help_text, "--help does not say %r" % text)


def short_answers_read(run):
    # The bed's trace lists every input report a program read from the node, report ID first.
    return [e for e in run.trace() if e[1:2] == ["in"] and len(bytes.fromhex(e[3])) < 65]


def case_short_answer(args):
    # One answer a byte short: the read comes short, the chunk is rewound and written again.
    run = CliRun(args, ["--short-answer", "00:10"], [])
    expect(run, 0, "success: the controller runs its new firmware")
    check(len(short_answers_read(run)) == 1, "the short answer was not read once")
    check("packets written, 1 rewinds" in run.stderr, run.stderr[-300:])
    check(len([e for e in run.outs() if command_of(e) == 0xFF]) == 1, "not one rewind written")
    check("flash: matches the image byte for byte" in run.summary, run.summary)


def case_wine_update(args):
    case_update(args)


def case_wine_switch(args):
    # Wine's USB driver registers no USB device interfaces, so the controller plugged in normally
    # is seen through HID only and the update-mode request (written through its USB device
    # interface) cannot be sent: the program waits and ends with "no controller".
    # It is asked, and given its time to come back, whatever the wait.
    run = CliRun(args, ["--scenario", "normal-mode"], ["--switch", "--wait", "5", "--quiet"])
    expect(run, 3, "no controller in update mode within 10 s of the switch request")
    check("update-mode requests: 0" in run.summary, run.summary)


def case_wine_plug_later(args):
    # Started before the controller is there, as the help tells a person: the bootloader plugged
    # in while the program waits reaches it as Wine's HID stack announces it, and is updated.
    run = CliRun(args, ["--scenario", "plug-later", "--plug-at", "3600000"], ["--wait", "300"],
                 control=True)
    run.wait_said("waiting up to 300 s for the controller in update mode")
    run.tell("plug")
    expect(run, 0, "success: the controller runs its new firmware")
    check("flash: matches the image byte for byte" in run.summary, run.summary)
    check("start commands: 1" in run.summary, run.summary)


def case_wine_switch_plug_later(args):
    # With --switch, a controller that comes in update mode while the program waits is updated
    # as it is: no update-mode request goes.
    run = CliRun(args, ["--scenario", "plug-later", "--plug-at", "3600000"],
                 ["--switch", "--wait", "300"], control=True)
    run.wait_said("waiting up to 300 s for the controller in update mode")
    run.tell("plug")
    expect(run, 0, "success: the controller runs its new firmware")
    check("flash: matches the image byte for byte" in run.summary, run.summary)
    check("update-mode requests: 0" in run.summary, run.summary)


def case_wine_short_answer(args):
    # Wine's hidraw backend reads the short answer from the node and hands it on as it came, but
    # Wine's HID class driver drops an input report shorter than the report descriptor's (65
    # bytes with the ID here) and says so on its "hid" warning channel. No read ends: the
    # exchange fails once its limit has passed, as if the answer had never come, and nothing is
    # rewound (docs/windows-seam.md).
    run = CliRun(args, ["--short-answer", "00:10"], [], wine_debug="-all,warn+hid")
    expect(run, 1, "failure: ")
    check(len(short_answers_read(run)) == 1, "the short answer was not read from the node once")
    check("dropping short report, len 64 expected 65" in run.stderr,
          "Wine's HID class driver did not say it dropped the report: %r" % run.stderr[-600:])
    check("packets written, 0 rewinds" in run.stderr, run.stderr[-300:])
    check(not [e for e in run.outs() if command_of(e) == 0xFF], "a rewind was written")
    check("DIFFERS" in run.summary, run.summary)


def case_wine_judges_the_updated_one(args):
    # updater-cli.exe with two controllers plugged in normally: --switch asks one to switch, it is
    # updated and never comes back. The other, in normal mode all along, must not make the run a
    # success, whether or not Wine tells where controllers are plugged in.
    script = ('"$0" "$1" --list --json > "$2/list.json"; '
              '"$0" "$1" --switch --wait 120 > "$2/run.out" 2> "$2/run.err"; '
              'echo $? > "$2/run.status"')
    work = Path(args.work)
    run = CliRun(args, ["--controllers", "2", "--scenario", "normal-mode", "--no-return"], [],
                 wrap=["sh", "-c", script, shutil.which("wine") or "wine", args.wine_cli,
                       str(work)])
    run.wait()
    print("listed: %s" % (work / "list.json").read_text())
    out = (work / "run.out").read_text()
    code = (work / "run.status").read_text().strip()
    check(code != "0" and "success" not in out,
          "status %s, %r %r" % (code, out, (work / "run.err").read_text()[-600:]))
    written = {e[2] for e in run.outs()}
    check(len(written) <= 1, "reports to %r" % written)
    if written:
        check(code == "1" and "failure" in out, "status %s, %r" % (code, out))


def case_wine_device_keeps_to_one(args):
    # updater-cli.exe lists the two controllers by their interface paths, and --device with one of
    # them updates that controller only; the other stays in update mode, untouched.
    pick = ("import json, sys; "
            "print([json.loads(l)['device'] for l in open(sys.argv[1]) if l.strip()][-1])")
    # Wine's device host finds the bed's nodes a while after Wine starts: listed until both show,
    # within a generous bound.
    script = ('i=0; while [ $i -lt 600 ]; do "$0" "$1" --list --json > "$2/list.json"; '
              '[ "$(grep -c bootloader "$2/list.json")" -ge 2 ] && break; '
              'i=$((i + 1)); sleep 0.5; done; '
              'dev=$(python3 -c "$3" "$2/list.json") || exit 1; '
              '"$0" "$1" --device "$dev" --quiet > "$2/one.out"; echo $? > "$2/one.status"')
    work = Path(args.work)
    run = CliRun(args, ["--controllers", "2"], [],
                 wrap=["sh", "-c", script, shutil.which("wine") or "wine", args.wine_cli,
                       str(work), pick])
    status = run.wait()
    check(status == 0, "bed status %d: %s" % (status, run.stderr[-600:]))
    entries = [json.loads(line) for line in (work / "list.json").read_text().splitlines()
               if line.strip()]
    check([e["mode"] for e in entries] == ["bootloader", "bootloader"], entries)
    check(all(e["device"].lower().startswith("\\\\?\\hid#vid_4b31&pid_9c02") for e in entries),
          entries)
    check((work / "one.status").read_text().strip() == "0", (work / "one.out").read_text())
    written = {e[2] for e in run.outs()}
    check(len(written) == 1, "reports to %r" % written)
    updated = written.pop()
    other = "pad2" if updated == "pad" else "pad"
    prefix = {"pad": "\n", "pad2": "pad2: "}
    check(prefix[updated] + "flash: matches the image byte for byte" in run.summary, run.summary)
    check(prefix[other] + "controller: in update mode, start commands: 0" in run.summary,
          run.summary)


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
    "interrupted-by-other-signals": case_interrupted_by_other_signals,
    "closed-pipe": case_closed_pipe,
    "restarted-by-another": case_restarted_by_another,
    "interrupted-after-return": case_interrupted_after_return,
    "closed-descriptors": case_closed_descriptors,
    "wait-zero": case_wait_zero,
    "unwritable-output": case_unwritable_output,
    "two-programs": case_two_programs,
    "short-answer": case_short_answer,
    "terminal-narrow": case_terminal_narrow,
    "json": case_json,
    "json-failure": case_json_failure,
    "list": case_list,
    "two-controllers": case_two_controllers,
    "device-keeps-to-one": case_device_keeps_to_one,
    "judges-the-updated-one": case_judges_the_updated_one,
    "device-as-a-link": case_device_as_a_link,
    "version": case_version,
    "refused": case_refused,
    "bash-completion": case_bash_completion,
    "wine-update": case_wine_update,
    "wine-judges-the-updated-one": case_wine_judges_the_updated_one,
    "wine-short-answer": case_wine_short_answer,
    "wine-switch": case_wine_switch,
    "wine-plug-later": case_wine_plug_later,
    "wine-switch-plug-later": case_wine_switch_plug_later,
    "wine-two-programs": case_wine_two_programs,
    "wine-device-keeps-to-one": case_wine_device_keeps_to_one,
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
    except Skipped:
        return 77
    print("%s: passed" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
