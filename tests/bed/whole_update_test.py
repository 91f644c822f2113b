#!/usr/bin/env python3
"""Whole updates by the shipped programs against the emulated controller at the kernel's HID
interface: controller-bed puts it behind hidraw nodes, the program (the Linux updater, or
updater.exe on Wine's HID stack) runs in the bed on an X display, a real click on Update starts
the run, and the run is judged from the bed's trace, the bed's summary and the window's pictures.

    whole_update_test.py CASE --bed BED --pictures DIR --work DIR
                         (--updater UPDATER | --wine-updater UPDATER_EXE --wine-prefix PREFIX)

Every wait is for a condition, with a generous bound: the tests hold on a machine whose cores are
busy with other work. Run under an X display (tests/bed/with_display.py).
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from window_screens import ScreenReader, find_window  # noqa: E402

# Bounds of the waits, in seconds of the real clock; generous, since a loaded machine may run
# the window and Wine many times slower than a quiet one.
WINDOW_BOUND = 180
SCREEN_BOUND = 120
RUN_BOUND = 300

# Where "Update" is in the window's client area (its centre).
UPDATE_BUTTON = (8 + 75 // 2, 424 + 25 // 2)

# The reports of a whole update of the embedded image with bootloader version 35.
WHOLE_RUN_PACKETS = 385


class Failed(Exception):
    pass


def wait_for(what, condition, bound):
    """Polls condition until it gives something true; fails after bound seconds."""
    deadline = time.monotonic() + bound
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failed("waited %d s for %s" % (bound, what))
        time.sleep(0.1)


# Every bed started, so that a failing case still ends its bed and program.
RUNS = []


class BedRun:
    """One program run in one bed."""

    def __init__(self, args, bed_options, program):
        RUNS.append(self)
        self.finished = False
        self.args = args
        self.work = Path(args.work)
        self.trace_path = self.work / "trace.txt"
        self.summary_path = self.work / "summary.txt"
        self.shots = self.work / "screens"
        self.shots.mkdir(parents=True, exist_ok=True)
        self.reader = ScreenReader(args.pictures)
        self.screens = []  # every screen seen, in order, repeats folded
        self.window = None
        self.window_class = "updater.exe" if args.wine_updater else "updater"
        env = dict(os.environ)
        if args.wine_updater:
            env.update(WINEPREFIX=str(Path(args.wine_prefix).resolve()), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
            # Wine's server and device host must start inside the bed to see its devices.
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        self.env = env
        self.bed_log = open(self.work / "bed.log", "w")
        self.bed = subprocess.Popen(
            [args.bed, "--trace", str(self.trace_path), "--summary", str(self.summary_path),
             *bed_options, "--", *program],
            stdin=subprocess.PIPE, stdout=self.bed_log, stderr=subprocess.STDOUT, env=env,
            text=True)

    # --- the bed ---

    def tell(self, command):
        self.bed.stdin.write(command + "\n")
        self.bed.stdin.flush()

    def trace(self):
        try:
            return self.trace_path.read_text().splitlines()
        except FileNotFoundError:
            return []

    def events(self, kind):
        return [line.split() for line in self.trace() if line.split()[1:2] == [kind]]

    def finish(self):
        """Ends the bed and its program; gives the bed's summary."""
        self.finished = True
        if self.bed.poll() is None:
            self.tell("quit")
        try:
            self.bed.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.bed.kill()
            self.bed.wait()
            raise Failed("the bed did not end within 60 s of being told to quit")
        finally:
            if self.args.wine_updater:
                subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            self.bed_log.close()
        return self.summary_path.read_text() if self.summary_path.exists() else ""

    # --- the window ---

    def find_window(self):
        def found():
            if self.bed.poll() is not None:
                raise Failed("the bed ended before a window showed (status %d)" % self.bed.returncode)
            return find_window(self.window_class)
        try:
            self.window = wait_for("the updater's window", found, WINDOW_BOUND)
        except Failed as failure:
            raise Failed("%s\n%s" % (failure, self.programs_waiting())) from None
        return self.window

    def programs_waiting(self):
        """What the program (and Wine's own processes) were waiting in, to tell a program that
        never reached the display from a window that was never drawn."""
        listing = subprocess.run(["ps", "-eo", "pid,stat,wchan:24,args"], capture_output=True,
                                 text=True).stdout.splitlines()
        names = ("updater", ".exe", "wineserver", "Xvfb")
        lines = [line[:160] for line in listing[1:] if any(n in line for n in names)]
        return "processes:\n" + "\n".join("  " + line for line in lines[:30])

    def screen(self):
        index = len(self.screens)
        try:
            screen, _, shot = self.reader.classify_window(self.env, self.window)
        except subprocess.CalledProcessError:
            return None  # the window went or is being rebuilt
        if screen is not None and (not self.screens or self.screens[-1] != screen):
            self.screens.append(screen)
            self.reader.save_photograph(shot, self.shots / ("%02d-%s.png" % (index, screen)))
        return screen

    def wait_screen(self, wanted, bound=SCREEN_BOUND):
        return wait_for("the %s screen (seen: %s)" % (wanted, " ".join(self.screens) or "none"),
                        lambda: self.screen() == wanted, bound)

    def click_update(self):
        """Clicks Update as a person would, again while no report reaches the device."""
        x, y = UPDATE_BUTTON
        deadline = time.monotonic() + SCREEN_BOUND
        while not self.events("out"):
            subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y),
                            "click", "1"], check=True, env=self.env)
            try:
                wait_for("the first report after the click", lambda: self.events("out"), 15)
            except Failed:
                if time.monotonic() > deadline:
                    raise


# --- what the trace must show ---

def check(condition, message):
    if not condition:
        raise Failed(message)


def command_of(out_event):
    """The command code of a report written to the bootloader (bytes 1-4, little-endian)."""
    report = bytes.fromhex(out_event[3])
    return int.from_bytes(report[1:5], "little") if len(report) >= 5 else None


def check_whole_run(trace_lines, outs, ins, device="pad"):
    # The bed runs on the real clock: on a busy machine the bootloader's plug, the bed's first
    # act, may already fall in its first or second millisecond. What counts is that it comes
    # before anything else.
    check(trace_lines and trace_lines[0].split()[1:] == ["plug", device, "4b31", "9c02"],
          "the trace does not open with the bootloader present: %r" % trace_lines[:1])
    times = [int(line.split()[0]) for line in trace_lines]
    check(times == sorted(times), "the trace is not in time order")
    check(all(len(e[3]) == 130 for e in outs), "a report was written with other than 65 bytes")
    check(all(len(e[3]) == 130 for e in ins), "a report was read with other than 65 bytes")


def expect_start_and_reenumeration(run, comes_back):
    outs = run.events("out")
    check(outs and command_of(outs[-1]) == 0xAB,
          "the last report is not the start command (0xab)")
    started = int(outs[-1][0])
    unplugs = [e for e in run.events("unplug") if int(e[0]) >= started]
    plugs = [e for e in run.events("plug") if int(e[0]) >= started]
    check(unplugs, "the bootloader did not go after the start command")
    if comes_back:
        check(plugs and plugs[0][3:5] == ["4b32", "7e21"],
              "the controller did not come back in normal mode: %r" % plugs)
    else:
        check(not plugs, "something came back although the controller never returns: %r" % plugs)


# --- the cases ---

def update(run, expect_success):
    run.find_window()
    run.wait_screen("ready")
    run.click_update()
    run.wait_screen("success" if expect_success else "failure", RUN_BOUND)
    return run


def case_update(args, program):
    run = BedRun(args, [], program)
    update(run, expect_success=True)
    run.wait_screen("controller")
    summary = run.finish()
    outs, ins = run.events("out"), run.events("in")
    check_whole_run(run.trace(), outs, ins)
    check(len(outs) == WHOLE_RUN_PACKETS, "%d reports written, not %d" % (len(outs),
                                                                          WHOLE_RUN_PACKETS))
    check(len(ins) == len(outs) - 1, "%d answers to %d requests" % (len(ins), len(outs)))
    expect_start_and_reenumeration(run, comes_back=True)
    check("flash: matches the image byte for byte" in summary, "flash: " + summary)
    check("rewinds: 0" in summary, summary)
    return run


def case_damaged_answer(args, program):
    run = BedRun(args, ["--damage-answer", "00:10"], program)
    update(run, expect_success=True)
    run.wait_screen("controller")
    summary = run.finish()
    outs = run.events("out")
    rewinds = [e for e in outs if command_of(e) == 0xFF]
    check(len(rewinds) == 1, "%d rewinds written, not 1" % len(rewinds))
    check("flash: matches the image byte for byte" in summary, "flash: " + summary)
    check("rewinds: 1" in summary, summary)
    expect_start_and_reenumeration(run, comes_back=True)
    return run


def case_pulled_out(args, program):
    run = BedRun(args, ["--unplug-at", "00:100"], program)
    update(run, expect_success=False)
    run.wait_screen("no-device")
    summary = run.finish()
    outs = run.events("out")
    unplug = run.events("unplug")
    data = [e for e in outs if command_of(e) == 0x00]
    check(len(unplug) == 1, "%d unplugs, not 1" % len(unplug))
    check(len(data) == 100 and outs[-1] is data[-1],
          "the controller did not leave right after the 100th data packet (%d written)" % len(data))
    check(int(unplug[0][0]) >= int(outs[-1][0]), "a report was written after the controller left")
    check(not any(e[3:5] == ["4b32", "7e21"] for e in run.events("plug")),
          "a controller appeared although none was plugged in")
    check("DIFFERS" in summary, "the flash holds the whole image although the run was cut")
    return run


def case_no_return(args, program):
    run = BedRun(args, ["--no-return"], program)
    update(run, expect_success=False)
    run.wait_screen("no-device")
    summary = run.finish()
    expect_start_and_reenumeration(run, comes_back=False)
    # Everything was written; only the controller's return is missing.
    check("flash: matches the image byte for byte" in summary, "flash: " + summary)
    return run


def case_wine_update(args, program):
    # The bootloader is plugged in once the window shows: its arrival reaches updater.exe as a
    # real WM_DEVICECHANGE from Wine's HID stack.
    run = BedRun(args, ["--scenario", "plug-later", "--plug-at", "3600000"], program)
    run.find_window()
    run.wait_screen("no-device")
    run.tell("plug")
    run.wait_screen("ready")
    run.click_update()
    run.wait_screen("success", RUN_BOUND)
    run.wait_screen("controller")
    summary = run.finish()
    outs, ins = run.events("out"), run.events("in")
    check(len(outs) == WHOLE_RUN_PACKETS, "%d reports written, not %d" % (len(outs),
                                                                          WHOLE_RUN_PACKETS))
    check(len(ins) == len(outs) - 1, "%d answers to %d requests" % (len(ins), len(outs)))
    check(all(len(e[3]) == 130 for e in outs), "a report was written with other than 65 bytes")
    expect_start_and_reenumeration(run, comes_back=True)
    check("flash: matches the image byte for byte" in summary, "flash: " + summary)
    return run


def case_device_model(args, program):
    # A bootloader of one's own behind a real device node.
    model = Path(__file__).resolve().parent.parent / "models" / "simple_bootloader.py"
    run = BedRun(args, ["--device-model", "python3 '%s'" % model], program)
    update(run, expect_success=True)
    run.wait_screen("controller")
    summary = run.finish()
    outs, ins = run.events("out"), run.events("in")
    check_whole_run(run.trace(), outs, ins, device="boot")
    check(len(outs) == WHOLE_RUN_PACKETS, "%d reports written, not %d" % (len(outs),
                                                                          WHOLE_RUN_PACKETS))
    check(len(ins) == len(outs) - 1, "%d answers to %d requests" % (len(ins), len(outs)))
    check("held by the external device model" in summary, summary)
    expect_start_and_reenumeration(run, comes_back=True)
    return run


CASES = {
    "device-model": case_device_model,
    "update": case_update,
    "damaged-answer": case_damaged_answer,
    "pulled-out": case_pulled_out,
    "no-return": case_no_return,
    "wine-update": case_wine_update,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bed", required=True)
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--updater")
    parser.add_argument("--wine-updater")
    parser.add_argument("--wine-prefix")
    args = parser.parse_args()
    if args.wine_updater:
        if not Path(args.wine_updater).is_file():
            print("not built: %s (build the mingw64 preset first)" % args.wine_updater,
                  file=sys.stderr)
            return 1 if os.environ.get("UPDATER_WINE_REQUIRED") == "1" else 77
        program = [shutil.which("wine") or "wine", args.wine_updater]
    else:
        program = [args.updater]
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    try:
        CASES[args.case](args, program)
    except Failed as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        for run in RUNS:
            print("screens seen: %s" % (" ".join(run.screens) or "none"), file=sys.stderr)
            print("last trace lines:\n  %s" % "\n  ".join(
                line[:100] for line in run.trace()[-6:]), file=sys.stderr)
            try:
                said = (run.work / "bed.log").read_text(errors="replace").splitlines()[-8:]
            except OSError:
                said = []
            print("last lines of the bed's log (the program's own output among them):\n  %s" %
                  "\n  ".join(line[:160] for line in said), file=sys.stderr)
        print("bed log, trace and photographs in %s" % work, file=sys.stderr)
        return 1
    finally:
        for run in RUNS:
            if not run.finished:
                try:
                    run.finish()
                except Failed as failure:
                    print("FAILED: %s" % failure, file=sys.stderr)
    print("%s: passed" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
