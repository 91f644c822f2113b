#!/usr/bin/env python3
"""controller-bed itself, as the machine it stands for: plugs and unplugs told on its control
input, the signals that end it, the values it refuses, and what its hidraw nodes hold for the
programs that read them. Judged by the bed's trace, summary, exit status and messages, and by what
/proc shows of the bed while it runs.

    bed_control_test.py CASE --bed BED --work DIR

Every wait is for a condition with a generous bound, never a fixed pause.
"""

import argparse
import os
import shlex
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

BOUND = 120  # seconds for any one condition on a loaded machine


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def wait_until(condition, what, bound=BOUND):
    deadline = time.monotonic() + bound
    while True:
        result = condition()
        if result:
            return result
        check(time.monotonic() < deadline, "no %s within %d s" % (what, bound))
        time.sleep(0.002)


class Bed:
    """One run of the bed, told what to do on its standard input."""

    def __init__(self, args, options, command=None, name="bed", env=None):
        self.work = Path(args.work) / name
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.trace_path = self.work / "trace.txt"
        self.summary_path = self.work / "summary.txt"
        self.err_path = self.work / "err.txt"
        self.err = open(self.err_path, "w")
        argv = [args.bed, "--trace", str(self.trace_path), "--summary", str(self.summary_path),
                *options]
        if command:
            argv += ["--", *command]
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=self.err, text=True, env=env)
        self.pid = self.process.pid
        # The bed names its folder once it stands.
        line = wait_until(lambda: self.alive_and(self.environment_line), "bed standing")
        self.dir = Path(line.split("UMOCKDEV_DIR=")[1].split()[0])
        self.control = Path(line.split("CONTROLLER_BED_CONTROL=")[1].split()[0])

    def alive_and(self, condition):
        result = condition()
        if not result:
            check(self.process.poll() is None,
                  "the bed ended (status %s): %s" % (self.process.returncode, self.stderr()))
        return result

    def environment_line(self):
        for line in self.stderr().splitlines():
            if "UMOCKDEV_DIR=" in line:
                return line
        return None

    def stderr(self):
        return self.err_path.read_text()

    def tell(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def trace(self):
        try:
            return [line.split() for line in self.trace_path.read_text().splitlines()]
        except FileNotFoundError:
            return []

    def count(self, kind):
        return sum(1 for event in self.trace() if event[1:2] == [kind])

    def wait_for(self, kind, count):
        wait_until(lambda: self.alive_and(lambda: self.count(kind) >= count),
                   "%d %s lines in the trace" % (count, kind))

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.pid))

    def status(self, field):
        for line in Path("/proc/%d/status" % self.pid).read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
        raise Failed("no %s in /proc/%d/status" % (field, self.pid))

    def wait(self):
        try:
            status = self.process.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failed("the bed did not end within %d s" % BOUND)
        finally:
            self.err.close()
        self.summary = self.summary_path.read_text() if self.summary_path.exists() else ""
        return status

    def quit(self):
        self.tell("quit")
        return self.wait()


def case_plug_cycles(args):
    # A controller plugged in and pulled out many times holds the bed's descriptors to what one
    # plug needs: each node's pty and socket go with the node.
    bed = Bed(args, [])
    bed.wait_for("plug", 1)
    before = bed.descriptors()
    cycles = 300
    for i in range(cycles):
        bed.tell("unplug")
        bed.wait_for("unplug", i + 1)
        bed.tell("plug")
        bed.wait_for("plug", i + 2)
    # umockdev's worker closes a withdrawn node's listening socket in its own time.
    try:
        wait_until(lambda: bed.descriptors() <= before + 8, "descriptors back")
    except Failed:
        raise Failed("the bed's descriptors grew from %d to %d in %d plugs" %
                     (before, bed.descriptors(), cycles))
    status = bed.quit()
    check(status == 0, "quit: status %d: %s" % (status, bed.stderr()))
    check("controller: in update mode" in bed.summary, bed.summary)


def children(pid, name):
    out = subprocess.run(["pgrep", "-P", str(pid), "-x", name], capture_output=True,
                         text=True).stdout
    return [int(p) for p in out.split()]


# A device model that plugs the bootloader in and then never answers a report: the bed's loop is
# held in the exchange until the bridge's time limit.
SILENT_MODEL = ("import sys, time\n"
                "for line in sys.stdin:\n"
                "    if line.startswith('hello'):\n"
                "        print('plug 0 boot 4b31 9c02'); print('ok', flush=True)\n"
                "    else:\n"
                "        time.sleep(1000)\n")
# A program of the bed that writes one report to the node and then waits for ever.
WRITE_AND_WAIT = ("import os, time\n"
                  "fd = os.open('/dev/hidraw0', os.O_RDWR)\n"
                  "os.write(fd, bytes(64))\n"
                  "time.sleep(1000)\n")


def case_ending(args):
    # However the bed is ended while its command runs, it ends the command, writes its summary,
    # takes its folder away and says the command did not end by itself.
    python = sys.executable
    cases = [
        # name, how it is ended, bed options, command, the process to see go, exit status
        ("sigterm", signal.SIGTERM, [], ["sleep", "1000"], "sleep", 128 + signal.SIGTERM),
        ("sigint", signal.SIGINT, [], ["sleep", "1000"], "sleep", 128 + signal.SIGINT),
        ("sighup", signal.SIGHUP, [], ["sleep", "1000"], "sleep", 128 + signal.SIGHUP),
        ("sigquit", signal.SIGQUIT, [], ["sleep", "1000"], "sleep", 128 + signal.SIGQUIT),
        ("quit", "quit", [], ["sleep", "1000"], "sleep", 128 + signal.SIGTERM),
        ("sigterm-model-silent", signal.SIGTERM,
         ["--device-model", "%s -c \"%s\"" % (python, SILENT_MODEL.replace('"', '\\"'))],
         [python, "-c", WRITE_AND_WAIT], os.path.basename(python), 128 + signal.SIGTERM),
    ]
    for name, how, options, command, child_name, expected in cases:
        bed = Bed(args, options, command, name=name)
        child = wait_until(lambda: bed.alive_and(lambda: children(bed.pid, child_name)),
                           "%s: command running" % name)[0]
        if name == "sigterm-model-silent":
            bed.wait_for("out", 1)  # the loop is held in the model's exchange from here on
        if how == "quit":
            bed.tell("quit")
        else:
            os.kill(bed.pid, how)
        status = bed.wait()
        check(status == expected, "%s: exit status %d, not %d: %s" %
              (name, status, expected, bed.stderr()))
        check("packets sent to the bootloader" in bed.summary,
              "%s: no summary: %r" % (name, bed.summary))
        check(not bed.dir.exists(), "%s: the bed's folder %s is left" % (name, bed.dir))
        check(not Path("/proc/%d" % child).exists(),
              "%s: the command (%s, pid %d) still runs" % (name, child_name, child))


def case_unplug_cancels_plug(args):
    # A controller that waits to be plugged in later stays out once told unplug: the next plug
    # brings it, and only that one.
    plug_at = 2000
    for attempt in range(4):
        bed = Bed(args, ["--scenario", "plug-later", "--plug-at", str(plug_at)],
                  name="attempt%d" % attempt)
        bed.tell("unplug")
        # The bed's clock started before it named its folder: once this much time has passed
        # here, the plug that was due has been reached there.
        since = time.monotonic()
        wait_until(lambda: time.monotonic() - since > plug_at / 1000 + 1, "the plug's time")
        bed.tell("plug")
        bed.wait_for("plug", 1)
        status = bed.quit()
        check(status == 0, "quit: status %d: %s" % (status, bed.stderr()))
        if bed.count("unplug") > 0:
            # The bed read "unplug" only after the controller came: not a case of the rule.
            plug_at *= 2
            continue
        plugs = [e for e in bed.trace() if e[1:2] == ["plug"]]
        check("plugged in already" not in bed.stderr(), bed.stderr())
        check(len(plugs) == 1, "plugs after unplug: %s" % plugs)
        check(int(plugs[0][0]) >= plug_at,
              "the controller came at %s ms, before it was told plug" % plugs[0][0])
        return
    raise Failed("the bed never read unplug before the controller's plug time")


def case_refusals(args):
    # A value the bed refuses, on its command line or its control input, is answered with the
    # values it takes.
    options = [
        (["--plug-at", "3600001", "--scenario", "plug-later"], "from 0 to 3600000"),
        (["--answer-latency", "x"], "from 0 to 3600000"),
        (["--erase-latency", "-1"], "from 0 to 3600000"),
        (["--bootloader-version", "256"], "from 0 to 255"),
        (["--device-id", "1FFFFFFFF"], "from 0 to FFFFFFFF"),
        (["--unplug-at", "0"], "from 1 to 1000000"),
        (["--damage-answer", "00:1000001"], "from 1 to 1000000"),
        (["--late-answer", "00:1:3600001"], "MS from 0 to 3600000"),
        (["--write-pending", "00:1:0"], "MS from 1 to 3600000"),
        (["--controllers", "0"], "from 1 to 8"),
        (["--controllers", "9"], "from 1 to 8"),
        (["--controllers"], "from 1 to 8"),
        (["--controllers", "2", "--device-model", "true"], "a device model plugs in its own"),
    ]
    for argv, expected in options:
        result = subprocess.run([args.bed, *argv], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, timeout=BOUND)
        check(result.returncode == 2, "%s: status %d" % (argv, result.returncode))
        check(expected in result.stderr, "%s: %r does not say %r" % (argv, result.stderr, expected))
    bed = Bed(args, [])
    for line, expected in [("plugg", "plug, unplug or quit")]:
        bed.tell(line)
        wait_until(lambda: bed.alive_and(lambda: expected in bed.stderr()),
                   "answer to %r saying %r" % (line, expected))
    check(bed.quit() == 0, bed.stderr())


HERE = Path(__file__).resolve().parent


def run_readers(args, case, env=None):
    """node_readers_in_bed.py CASE in a bed of reader_queues_model.py; what it found, by name."""
    model = "%s %s" % (shlex.quote(sys.executable), shlex.quote(str(HERE / "reader_queues_model.py")))
    result = Path(args.work) / ("%s.txt" % case)
    result.unlink(missing_ok=True)
    bed = Bed(args, ["--device-model", model],
              [sys.executable, str(HERE / "node_readers_in_bed.py"), case, str(result)], name=case,
              env=env)
    status = bed.wait()
    check(status == 0, "%s: status %d: %s" % (case, status, bed.stderr()))
    found = {}
    for line in result.read_text().splitlines():
        name, _, value = line.partition(" ")
        found[name] = value
    return found, bed


def case_two_readers(args):
    # Each open of a node has its own queue, as each open of /dev/hidrawN has: two programs (or
    # two opens in one) both get every answer, and neither takes the other's.
    found, _ = run_readers(args, "two-readers")
    for marker in ["11", "22"]:
        for reader in ["first", "second"]:
            got = found.get("%s_%s" % (reader, marker))
            check(got == "01" + marker, "%s reader, answer %s: read %r" % (reader, marker, got))


def case_queue_bound(args):
    # A reader that does not read holds at most 63 reports, the first that came; later ones are
    # dropped for it, as hidraw drops them.
    found, _ = run_readers(args, "queue-bound")
    check(found.get("held") == "63", "held %r reports, not 63" % found.get("held"))
    check(found.get("numbers") == ",".join(str(n) for n in range(63)),
          "held reports %r, not the first 63" % found.get("numbers"))


def case_report_size(args):
    # A report longer than 16384 bytes never reaches a reader, and the bed says so once.
    found, bed = run_readers(args, "report-size")
    check(found.get("lengths") == "16384,64", "read reports of %r bytes" % found.get("lengths"))
    check(bed.stderr().count("more than 16384 bytes are dropped") == 1, bed.stderr())


def case_flood(args):
    # A model that answers every request with 9999 reports of 4 KB, none of them read: the bed's
    # peak memory after eight requests is what it was after the first, not eight times the
    # answers (each request's 40 MB would stay).
    # In a sanitizer build, freed memory waits in the sanitizer's quarantine (256 MB) before it
    # is used again: without it, the bed's own keeping is what is measured.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
    found, _ = run_readers(args, "flood", env)
    first_peak, _ = map(int, found["after_first"].split())
    last_peak, last_rss = map(int, found["after_last"].split())
    check(last_peak - first_peak < 24 * 1024,
          "the bed's peak memory grew from %d kB to %d kB (now %d kB)" %
          (first_peak, last_peak, last_rss))


# A program of the bed that holds the node open until told to let it go.
HOLD_NODE = ("import fcntl, os, sys, time\n"
             "fd = os.open('/dev/hidraw0', os.O_RDWR)\n"
             "fcntl.ioctl(fd, 0x80084803, bytes(8))  # HIDIOCGRAWINFO: the bed has the open\n"
             "open(sys.argv[1], 'w').close()\n"
             "while not os.path.exists(sys.argv[2]):\n"
             "    time.sleep(0.01)\n"
             "os.close(fd)\n"
             "time.sleep(1000)\n")


def case_held_node(args):
    # A node pulled out while a program holds it keeps its pty: the program's side sees no
    # hang-up (under Wine's HID bus one made the update fail), only EIO on a read, as from hidraw.
    work = Path(args.work)
    holding, release = work / "holding", work / "release"
    for path in (holding, release):
        path.unlink(missing_ok=True)
    bed = Bed(args, [], [sys.executable, "-c", HOLD_NODE, str(holding), str(release)],
              name="held-node")

    def ptys():
        count = 0
        for fd in Path("/proc/%d/fd" % bed.pid).iterdir():
            try:
                count += os.readlink(fd) == "/dev/ptmx"
            except FileNotFoundError:
                pass  # closed meanwhile
        return count

    wait_until(lambda: bed.alive_and(holding.exists), "the program holding the node")
    check(ptys() == 1, "%d ptys with one node" % ptys())
    bed.tell("unplug")
    bed.wait_for("unplug", 1)
    check(ptys() == 1, "the node's pty went while a program held the node")
    release.touch()
    status = bed.quit()
    check(status == 128 + signal.SIGTERM, "quit: status %d: %s" % (status, bed.stderr()))


# A program of the bed that reads the report descriptor of each hidraw node's HID device (the
# node's parent in the device tree) from sysfs, as a browser's HID service lists devices, once
# the bed has announced a node.
READ_DESCRIPTORS = ("import os, sys, time\n"
                    "base = '/sys/class/hidraw'\n"
                    "deadline = time.monotonic() + %d\n" % BOUND +
                    "while not (os.path.isdir(base) and os.listdir(base)):\n"
                    "    if time.monotonic() > deadline:\n"
                    "        sys.exit(3)\n"
                    "    time.sleep(0.01)\n"
                    "with open(sys.argv[1], 'w') as out:\n"
                    "    for name in sorted(os.listdir(base)):\n"
                    "        node = os.path.realpath(os.path.join(base, name))\n"
                    "        hid = os.path.dirname(os.path.dirname(node))  # above hidraw/\n"
                    "        path = os.path.join(hid, 'report_descriptor')\n"
                    "        try:\n"
                    "            with open(path, 'rb') as f:\n"
                    "                out.write('%s %s\\n' % (name, f.read().hex()))\n"
                    "        except OSError as error:\n"
                    "            out.write('%s missing:%s\\n' % (name, error.errno))\n")

# Usage page 0xFF00, usage 1, one application collection of 64 bytes in and 64 bytes out,
# no report IDs: the controller's reports.
CONTROLLER_DESCRIPTOR = "0600ff0901a101150026ff007508954009018102954009019102c0"


def case_report_descriptor(args):
    # Every HID device of the bed, the bootloader and the controller in normal mode, carries its
    # report descriptor in sysfs, where a program that lists HID devices reads it before it opens
    # the node.
    for name, options in (("bootloader", []), ("normal-mode", ["--scenario", "normal-mode"])):
        result = Path(args.work) / ("%s.txt" % name)
        result.unlink(missing_ok=True)
        bed = Bed(args, options, [sys.executable, "-c", READ_DESCRIPTORS, str(result)], name=name)
        status = bed.wait()
        check(status == 0, "%s: status %d: %s" % (name, status, bed.stderr()))
        lines = result.read_text().split("\n")[:-1]
        check(len(lines) == 1, "%s: not one hidraw node: %r" % (name, lines))
        check(lines[0].split()[1] == CONTROLLER_DESCRIPTOR,
              "%s: report descriptor %r" % (name, lines[0]))


CASES = {
    "report-descriptor": case_report_descriptor,
    "held-node": case_held_node,
    "two-readers": case_two_readers,
    "queue-bound": case_queue_bound,
    "report-size": case_report_size,
    "flood": case_flood,
    "refusals": case_refusals,
    "unplug-cancels-plug": case_unplug_cancels_plug,
    "plug-cycles": case_plug_cycles,
    "ending": case_ending,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bed", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    Path(args.work).mkdir(parents=True, exist_ok=True)
    try:
        CASES[args.case](args)
    except Failed as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed: %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
