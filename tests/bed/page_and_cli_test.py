#!/usr/bin/env python3
"""The updater page and updater-cli on one controller in controller-bed: the page in a real
Chromium started inside the bed (the origin granted both devices by managed policy), updater-cli
started beside it in the bed's environment. Chromium opens the node without the programs' claim,
so only the programs' look for other holders keeps them apart; whatever the order, no run may
end in success with a flash that differs from the image.

    page_and_cli_test.py CASE --bed BED --cli UPDATER_CLI --web-page DIR --pictures DIR --work DIR

Cases:
  page-near-the-end  updater-cli first; its answer 19 exchanges before the end comes late, the
                     page is opened meanwhile and its Update clicked at once: updater-cli writes
                     nothing more and says another program has the controller; the page updates
                     it alone (one start command, flash equal).
  page-first         the page on its ready screen, then updater-cli: refused before its first
                     report; then the page's Update: flash equal.

Every wait is for a condition with a generous bound, never a fixed pause.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bed_worlds import (RUN_BOUND, SCREEN_BOUND, WHOLE_RUN_PACKETS, BedRun,  # noqa: E402
                        CannotRun, Failed, WebWorld, check, command_of, finish_all, report,
                        wait_for)
from chromium_page import end_on_signals  # noqa: E402

# Every answer takes this long, so that the page's whole run (385 answers) outlasts the wait of
# updater-cli for its late answer by far.
ANSWER_LATENCY_MS = 60
# The data packet of updater-cli whose answer comes late: 19 exchanges before its last.
LATE_PACKET = 359
# How late: the time the page has to open and be clicked, well within the 20 s an exchange of
# the programming may take.
LATE_MS = 15000

REFUSED = "the controller is being updated by another program"


def bed_environment(run):
    """The environment the bed gives its command (umockdev's folder and preload, the bed's control
    FIFO), as the bed announces it in its log: a program started with it sees the bed's devices.
    (The browser's own /proc environ says nothing: Chromium writes its process title over it.)"""
    log = run.work / "bed.log"

    def found():
        try:
            text = log.read_text(errors="replace")
        except OSError:
            return None
        line = next((l for l in text.splitlines() if "UMOCKDEV_DIR=" in l), None)
        if line is None:
            return None
        return dict(item.split("=", 1) for item in line.split() if "=" in item)
    pairs = wait_for("the bed's environment in its log", found, SCREEN_BOUND)
    env = dict(os.environ)
    for name in ("UMOCKDEV_DIR", "LD_PRELOAD", "CONTROLLER_BED_CONTROL"):
        if name in pairs:
            env[name] = pairs[name]
    return env


class Cli:
    """updater-cli --json in the bed's environment, beside the page."""

    def __init__(self, program, env, work):
        self.out_path = work / "cli.out"
        self.err_path = work / "cli.err"
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen([program, "--json"], env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)

    def running(self):
        return self.process.poll() is None

    def result(self):
        try:
            status = self.process.wait(timeout=RUN_BOUND)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failed("updater-cli did not end within %d s" % RUN_BOUND)
        lines = self.out_path.read_text().splitlines()
        results = [json.loads(line) for line in lines if '"event":"result"' in line.replace(" ", "")]
        check(len(results) == 1, "updater-cli gave %d results: %r" % (len(results), lines[-3:]))
        return status, results[0]

    def end(self):
        if self.running():
            self.process.kill()
            self.process.wait()


def data_packets(outs):
    return [e for e in outs if command_of(e) == 0x00]


def judge(run, cli, outs_before_page):
    """updater-cli refused, every report after the page's open the page's own whole run."""
    status, result = cli.result()
    page = run.wait_screen(("success", "failure"), RUN_BOUND)
    if page == "success":
        run.wait_screen("controller")
    summary = run.finish()
    check(not (status == 0 and "DIFFERS" in summary),
          "updater-cli reported success on a flash that differs from the image:\n" + summary)
    check(page == "success", "the page's run failed beside updater-cli:\n" + summary)
    check(status == 1 and result.get("reason") == REFUSED,
          "updater-cli ended %d with %r, not refused" % (status, result))
    outs = run.events("out")
    check(len(outs) == outs_before_page + WHOLE_RUN_PACKETS,
          "%d reports written: updater-cli's %d before the page opened and the page's %d, or "
          "updater-cli wrote on beside the page" % (len(outs), outs_before_page,
                                                    WHOLE_RUN_PACKETS))
    check(command_of(outs[-1]) == 0xAB, "the last report is not the start command")
    check("flash: matches the image byte for byte" in summary, "flash: " + summary)
    check("start commands: 1," in summary, "not one start command: " + summary)


def case_page_near_the_end(args, world, work):
    run = BedRun(args.bed, work, ["--answer-latency", str(ANSWER_LATENCY_MS), "--late-answer",
                                  "00:%d:%d" % (LATE_PACKET, LATE_MS)], world, args.pictures)
    cli = Cli(args.cli, bed_environment(run), work)
    try:
        def late_packet_out():
            check(cli.running(), "updater-cli ended before its late answer: %s" %
                  cli.out_path.read_text()[-300:])
            return len(data_packets(run.events("out"))) >= LATE_PACKET
        wait_for("updater-cli's data packet %d" % LATE_PACKET, late_packet_out, RUN_BOUND)
        outs_before_page = len(run.events("out"))
        answers_before_page = len(run.events("in"))
        # The page opens the bootloader from its ready screen, while updater-cli waits.
        run.appear()
        run.wait_screen("ready", LATE_MS / 1000)
        check(len(run.events("in")) == answers_before_page and cli.running(),
              "the late answer came before the page was ready: the race was not reached")
        world.click_update(run)
        judge(run, cli, outs_before_page)
    finally:
        cli.end()


def case_page_first(args, world, work):
    run = BedRun(args.bed, work, ["--answer-latency", str(ANSWER_LATENCY_MS)], world,
                 args.pictures)
    run.appear()
    run.wait_screen("ready")
    cli = Cli(args.cli, bed_environment(run), work)
    try:
        status, result = cli.result()
        check(not run.events("out"), "updater-cli wrote %d reports beside the page's ready "
              "screen" % len(run.events("out")))
        check(status == 1 and result.get("reason") == REFUSED,
              "updater-cli ended %d with %r, not refused" % (status, result))
        run.click_update()
        judge(run, cli, 0)
    finally:
        cli.end()


CASES = {"page-near-the-end": case_page_near_the_end, "page-first": case_page_first}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bed", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--web-page", required=True)
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    end_on_signals()
    started = time.monotonic()
    try:
        CASES[args.case](args, WebWorld(args.web_page), work)
    except CannotRun as missing:
        print("cannot run: %s" % missing, file=sys.stderr)
        return 1 if os.environ.get("UPDATER_WEB_REQUIRED") == "1" else 77
    except Failed as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        print(report(work), file=sys.stderr)
        return 1
    finally:
        for failure in finish_all():
            print("FAILED: %s" % failure, file=sys.stderr)
    print("%s: passed in %.0f s" % (args.case, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
