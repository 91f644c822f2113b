#!/usr/bin/env python3
"""How close the host keeps the update to the emulated device's own pace, on the real clock, quiet
and under load.

Runs the same update in each world, first on the machine as it is ("quiet"), then while
`stress-ng --cpu N` keeps the machine's N processors busy ("loaded"; the tool starts and ends that
load itself). The worlds:

  headless  updater-sim --auto --headless --real-clock: the updater on the emulated machine
  window    updater-sim --auto in its Qt window (offscreen); the window runs on the real clock
  cli       updater-cli inside controller-bed: the shipped terminal program against the emulated
            controller at the kernel's HID interface
  web       the updater page (the web preset's build) in headless Chromium inside
            controller-bed, by a real click (tools/update_in_bed.py --world web); the host is every
            Chromium process
  wine-cli  updater-cli.exe (the mingw64 build) on Wine's HID stack inside controller-bed, with
            the bed's Wine prefix (made by the wine.bed_prefix test); the host is the program's
            own process, Wine's server and device host stand where Windows' kernel would
  wine-window  updater.exe in its window on Wine's HID stack inside controller-bed, by a real
            click (tools/update_in_bed.py --world wine-window); the host is the program's process

For each run it prints, from the run's trace:

  span    the exchange with the bootloader: from the first report written to it to the last
          answer read from it
  bound   what the device itself takes: answers x answer latency + erase latency
  ratio   span / bound (1.00: the host added nothing)
  host    the processor time the host's process spent between those two moments (every thread,
          from /proc/PID/task/*/schedstat), in ms and as a share of the span. In updater-sim the
          emulated controller runs inside the host's process and is counted with it; in the bed
          the host is updater-cli alone (the bed is the device).

    tools/exchange_span.py [--worlds headless,window,cli,wine-cli,wine-window,web] [--conditions quiet,loaded]
                           [--runs N] [--load-workers N] [--program PATH] [--bed PATH] [--cli PATH]
                           [--wine-cli PATH] [--wine-prefix PATH] [--web-page PATH]
                           [--answer-latency MS] [--erase-latency MS] [-- more updater-sim options]

The run's trace goes to a pseudo-terminal that the tool reads as it is written (both programs
write a terminal line by line), so each exchange line is seen when it happens and the host's
processor time is read at the first report and at every answer. The figures are measurements of
this machine at this moment; the one-minute load average at the start of each condition is
printed with them.

A world is an entry of WORLDS: a way to start the update with its trace going to a given path,
and the processes whose processor time is the host's.
"""

import argparse
import contextlib
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

BOOTLOADER = ("4b31", "9c02")
RUN_BOUND_S = 300  # a whole run on a loaded machine, at most
LOAD_START_BOUND_S = 10


class ExchangeMeter:
    """Follows a trace line by line and keeps the exchange with the bootloader: its first report
    out, its last answer in, and the host's processor time read at each (read_cpu_ns is called
    only at those lines, when they are seen)."""

    def __init__(self, read_cpu_ns=None):
        self.read_cpu_ns = read_cpu_ns
        self.identity = {}
        self.first_out = None
        self.last_in = None
        self.answers = 0
        self.cpu_at_first_out = None
        self.cpu_at_last_in = None

    def line(self, text):
        fields = text.split()
        if len(fields) < 3:
            return
        try:
            t = int(fields[0])
        except ValueError:
            return
        kind, iface = fields[1], fields[2]
        if kind == "plug" and len(fields) >= 5:
            self.identity[iface] = (fields[3], fields[4])
        elif self.identity.get(iface) != BOOTLOADER:
            return
        elif kind == "out" and self.first_out is None:
            self.first_out = t
            self.cpu_at_first_out = self._cpu()
        elif kind == "in" and len(fields) >= 4 and self.first_out is not None:
            self.last_in = t
            self.answers += 1
            self.cpu_at_last_in = self._cpu()

    def _cpu(self):
        return self.read_cpu_ns() if self.read_cpu_ns is not None else None

    def span_ms(self):
        if self.first_out is None or self.last_in is None:
            return None
        return self.last_in - self.first_out

    def host_cpu_ms(self):
        if self.cpu_at_first_out is None or self.cpu_at_last_in is None:
            return None
        return (self.cpu_at_last_in - self.cpu_at_first_out) / 1e6


def exchange(lines):
    """(span ms, answers) of the exchange with the bootloader in a trace's lines, None without one."""
    meter = ExchangeMeter()
    for line in lines:
        meter.line(line)
    span = meter.span_ms()
    return None if span is None else (span, meter.answers)


def figures(span_ms, answers, host_cpu_ms, answer_ms, erase_ms):
    """The run's figures: its bound, the span as a multiple of it, the host's share of the span."""
    bound = answers * answer_ms + erase_ms
    result = {"span": span_ms, "answers": answers, "bound": bound,
              "ratio": span_ms / bound if bound > 0 else None,
              "host_ms": host_cpu_ms, "host_share": None}
    if host_cpu_ms is not None and span_ms > 0:
        result["host_share"] = host_cpu_ms / span_ms
    return result


def parse_schedstat(text):
    """Nanoseconds a task has run, the first field of /proc/PID/task/TID/schedstat."""
    return int(text.split()[0])


def parse_stat_ppid(text):
    """The parent's process id in /proc/PID/stat; the program's name before it is in parentheses
    and may itself hold spaces and parentheses."""
    return int(text[text.rindex(")") + 2:].split()[1])


def process_cpu_ns(pid):
    """Nanoseconds every thread of pid has run so far (threads that ended are not counted)."""
    total = 0
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return None
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += parse_schedstat(f.read())
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            continue
    return total


def descendants_of(pid):
    """Every process below pid, at any depth."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parents[int(entry)] = parse_stat_ppid(f.read())
        except (FileNotFoundError, ProcessLookupError, ValueError, IndexError):
            continue
    found, frontier = [], [pid]
    while frontier:
        below = [child for child, parent in parents.items() if parent in frontier]
        found += below
        frontier = below
    return found


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except (FileNotFoundError, ProcessLookupError):
        return ""


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                if parse_stat_ppid(f.read()) == pid:
                    found.append(int(entry))
        except (FileNotFoundError, ProcessLookupError, ValueError, IndexError):
            continue
    return found


class World:
    """How to run the update in one world. command() gives the program and its environment with
    the trace written to trace_path; host_pid() names the process whose processor time is the
    host's, given the process started."""

    name = ""
    # Whether the trace goes to a file rather than a pseudo-terminal.
    trace_to_file = False

    def missing(self, options):
        """Why this world cannot run here, or None."""
        return None

    def command(self, options, trace_path):
        raise NotImplementedError

    def host_pid(self, started_pid):
        return started_pid

    def prepare(self, options):
        """Called before each run."""

    def finish(self, options):
        """Called after each run, however it ended."""


def latencies(options):
    return ["--answer-latency", str(options.answer_latency),
            "--erase-latency", str(options.erase_latency)]


class HeadlessWorld(World):
    name = "headless"

    def missing(self, options):
        return None if os.access(options.program, os.X_OK) else "no updater-sim at " + options.program

    def command(self, options, trace_path):
        return ([options.program, "--auto", *latencies(options), *options.more, "--headless",
                 "--real-clock", "--trace", trace_path], dict(os.environ))


class WindowWorld(HeadlessWorld):
    name = "window"

    def command(self, options, trace_path):
        return ([options.program, "--auto", *latencies(options), *options.more, "--trace",
                 trace_path], dict(os.environ, QT_QPA_PLATFORM="offscreen"))


class CliWorld(World):
    name = "cli"

    def missing(self, options):
        for label, path in (("controller-bed", options.bed), ("updater-cli", options.cli)):
            if not os.access(path, os.X_OK):
                return "no %s at %s" % (label, path)
        return None

    def command(self, options, trace_path):
        return ([options.bed, "--trace", trace_path, *latencies(options), "--", options.cli],
                dict(os.environ))

    def host_pid(self, started_pid):
        children = children_of(started_pid)
        return children[0] if len(children) == 1 else None


class WineCliWorld(CliWorld):
    """updater-cli.exe on Wine's HID stack inside the bed (as wine.bed_cli_* runs it). The host is
    the program's own process; Wine's server and its device host stand where Windows' kernel and
    HID stack would, and are not counted."""

    name = "wine-cli"

    def missing(self, options):
        for label, path in (("controller-bed", options.bed), ("updater-cli.exe", options.wine_cli),
                            ("the bed's Wine prefix", options.wine_prefix)):
            if not os.path.exists(path):
                return "no %s at %s" % (label, path)
        return None if shutil.which("wine") else "no wine on PATH"

    def environment(self, options):
        return dict(os.environ, WINEPREFIX=os.path.abspath(options.wine_prefix), WINEDEBUG="-all",
                    WINEDLLOVERRIDES="mscoree,mshtml=")

    def prepare(self, options):
        subprocess.run(["wineserver", "-k"], env=self.environment(options),
                       stderr=subprocess.DEVNULL)

    finish = prepare

    def command(self, options, trace_path):
        self.program_name = os.path.basename(options.wine_cli)
        display = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "bed",
                               "with_display.py")
        return ([options.bed, "--trace", trace_path, *latencies(options), "--", sys.executable,
                 display, shutil.which("wine"), options.wine_cli], self.environment(options))

    def host_pid(self, started_pid):
        for pid in descendants_of(started_pid):
            line = command_line(pid)
            # The program's process names the .exe first; the wine launcher that started it
            # and the display wrapper name it later.
            if os.path.basename(line.split(" ")[0].replace("\\", "/")) == self.program_name:
                return pid
        return None


class WebWorld(World):
    """The updater page in headless Chromium inside the bed, by a real click on Update
    (tools/update_in_bed.py --world web). The host is every Chromium process: the browser's,
    which talks to the device, and the page's renderer, which runs the system."""

    name = "web"
    trace_to_file = True  # the driver reads the trace back to see the click take

    def missing(self, options):
        for label, path in (("controller-bed", options.bed),
                            ("the updater page", os.path.join(options.web_page, "index.html"))):
            if not os.path.exists(path):
                return "no %s at %s" % (label, path)
        return None if shutil.which("chromium") else "no chromium on PATH"

    def command(self, options, trace_path):
        tools = os.path.dirname(os.path.abspath(__file__))
        build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(options.bed))))
        return ([sys.executable, os.path.join(tools, "update_in_bed.py"), "--world", "web",
                 "--build", build, "--web-page", options.web_page, "--trace", trace_path,
                 # Each look for the result screen is a screenshot, which costs the browser a
                 # rendering frame in the middle of the exchange being measured.
                 "--look-every", "1", *latencies(options)], dict(os.environ))

    def host_pid(self, started_pid):
        found = [pid for pid in descendants_of(started_pid)
                 if os.path.basename(command_line(pid).split(" ")[0]) == "chromium"]
        return found or None


class WineWindowWorld(WineCliWorld):
    """updater.exe in its window on Wine's HID stack inside the bed, by a real click on Update
    (tools/update_in_bed.py --world wine-window). The host is the program's own process."""

    name = "wine-window"
    trace_to_file = True  # the driver reads the trace back to see the click take

    def missing(self, options):
        program = os.path.join(os.path.dirname(options.wine_cli), "updater.exe")
        if not os.path.exists(program):
            return "no updater.exe at %s" % program
        return WineCliWorld.missing(self, options)

    def command(self, options, trace_path):
        self.program_name = "updater.exe"
        tools = os.path.dirname(os.path.abspath(__file__))
        build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(options.bed))))
        # .../platform/programs/windows/updater-cli.exe
        windows_build = os.path.abspath(options.wine_cli)
        for _ in range(4):
            windows_build = os.path.dirname(windows_build)
        return ([sys.executable, os.path.join(tools, "update_in_bed.py"), "--world", "wine-window",
                 "--build", build, "--windows-build", windows_build,
                 "--wine-prefix", os.path.abspath(options.wine_prefix), "--trace", trace_path,
                 # Each look for the result screen photographs the display.
                 "--look-every", "1", *latencies(options)], self.environment(options))


WORLDS = [HeadlessWorld(), WindowWorld(), CliWorld(), WineCliWorld(), WineWindowWorld(), WebWorld()]


def run_once(world, options, scratch):
    """Runs the update once in world; its figures, or None with a message on standard error."""
    out_path = os.path.join(scratch, world.name + ".out")
    if world.trace_to_file:
        # A world whose driver reads its trace back cannot write it to a terminal: it goes to a
        # file, read as it grows every couple of milliseconds.
        master = slave = None
        trace_path = os.path.join(scratch, world.name + ".trace")
        open(trace_path, "w").close()
        trace_file = open(trace_path, "rb")
    else:
        master, slave = pty.openpty()
        tty.setraw(slave)  # lines as written: no carriage returns added, no echo
        trace_path = os.ttyname(slave)
        trace_file = None
    with open(out_path, "w") as out:
        argv, env = world.command(options, trace_path)
        program = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT)
    host = {"pid": None}

    def read_cpu_ns():
        if host["pid"] is None:
            host["pid"] = world.host_pid(program.pid)
        if host["pid"] is None:
            return None
        # A world's host may be several processes (a browser's); their times add up.
        pids = host["pid"] if isinstance(host["pid"], list) else [host["pid"]]
        times = [process_cpu_ns(pid) for pid in pids]
        return None if None in times else sum(times)

    meter = ExchangeMeter(read_cpu_ns)
    pending = b""
    deadline = time.monotonic() + RUN_BOUND_S
    try:
        while True:
            ended = program.poll() is not None
            if trace_file is not None:
                chunk = trace_file.read()
                if not chunk:
                    if ended:
                        break
                    time.sleep(0.002)
            else:
                ready, _, _ = select.select([master], [], [], 0 if ended else 0.05)
                chunk = os.read(master, 65536) if ready else b""
                if not chunk and ended:
                    break
            if chunk:
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    meter.line(line.decode(errors="replace"))
            if time.monotonic() > deadline:
                program.kill()
                program.wait()
                sys.stderr.write("%s: no end within %d s\n" % (world.name, RUN_BOUND_S))
                return None
    finally:
        if trace_file is not None:
            trace_file.close()
        else:
            os.close(master)
            os.close(slave)
    if program.returncode != 0:
        with open(out_path) as out:
            sys.stderr.write("%s: the run ended with status %d\n%s" %
                             (world.name, program.returncode, out.read()[-2000:]))
        return None
    span = meter.span_ms()
    if span is None:
        sys.stderr.write("%s: the trace holds no exchange with the bootloader\n" % world.name)
        return None
    return figures(span, meter.answers, meter.host_cpu_ms(), options.answer_latency,
                   options.erase_latency)


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


class Load:
    """stress-ng --cpu N for as long as the block lasts, in a session of its own."""

    def __init__(self, workers):
        self.workers = workers
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen(["stress-ng", "--cpu", str(self.workers), "--quiet"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        start_new_session=True)
        deadline = time.monotonic() + LOAD_START_BOUND_S
        while len(children_of(self.process.pid)) < self.workers:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.__exit__(None, None, None)
                raise RuntimeError("stress-ng did not start its %d workers" % self.workers)
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def describe(result):
    host = "host n/a"
    if result["host_ms"] is not None:
        host = "host %6.1f ms (%4.1f%% of span)" % (result["host_ms"], 100 * result["host_share"])
    return "span %5d ms  bound %5d ms  ratio %.3f  %s" % (result["span"], result["bound"],
                                                            result["ratio"], host)


def spread(values, form):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    low, high = min(values), max(values)
    return form % low if low == high else (form + " to " + form) % (low, high)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    build = os.path.join(root, "build", "default")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--worlds", default=",".join(w.name for w in WORLDS),
                        help="which worlds, comma-separated (default: all)")
    parser.add_argument("--only", choices=[w.name for w in WORLDS],
                        help="one world alone (the same as --worlds NAME)")
    parser.add_argument("--conditions", default="quiet,loaded",
                        help="quiet, loaded or both (default), comma-separated")
    parser.add_argument("--runs", type=int, default=1, help="runs of each world and condition")
    parser.add_argument("--load-workers", type=int, default=os.cpu_count(), metavar="N",
                        help="stress-ng --cpu N (default: the machine's processors)")
    parser.add_argument("--program", default=os.path.join(build, "sim", "updater-sim"),
                        help="updater-sim (default: build/default/sim/updater-sim)")
    parser.add_argument("--bed", default=os.path.join(build, "tests", "bed", "controller-bed"),
                        help="controller-bed (default: build/default/tests/bed/controller-bed)")
    parser.add_argument("--cli", default=os.path.join(build, "platform", "programs",
                                                      "updater-cli"),
                        help="updater-cli (default: build/default/platform/programs/updater-cli)")
    parser.add_argument("--wine-cli", default=os.path.join(root, "build", "mingw64", "platform",
                                                           "programs", "windows",
                                                           "updater-cli.exe"),
                        help="updater-cli.exe (default: build/mingw64/...)")
    parser.add_argument("--wine-prefix", default=os.path.join(build, "tests", "bed", "wineprefix"),
                        help="the bed's Wine prefix that wine.bed_prefix made (default: "
                        "build/default/tests/bed/wineprefix)")
    parser.add_argument("--web-page", default=os.path.join(root, "build", "web", "web"),
                        help="the built updater page (default: build/web/web)")
    parser.add_argument("--answer-latency", type=int, default=1, metavar="MS")
    parser.add_argument("--erase-latency", type=int, default=150, metavar="MS")
    parser.add_argument("more", nargs="*", help="more options for updater-sim, after --")
    options = parser.parse_args()

    names = [options.only] if options.only else options.worlds.split(",")
    worlds = []
    for name in names:
        world = next((w for w in WORLDS if w.name == name), None)
        if world is None:
            parser.error("no world %r (there are %s)" % (name, ", ".join(w.name for w in WORLDS)))
        reason = world.missing(options)
        if reason:
            parser.error("%s: %s (build it, or name it with an option)" % (name, reason))
        worlds.append(world)
    conditions = options.conditions.split(",")
    if any(c not in ("quiet", "loaded") for c in conditions):
        parser.error("conditions are quiet and loaded")
    if "loaded" in conditions and not any(
            os.access(os.path.join(d, "stress-ng"), os.X_OK)
            for d in os.environ.get("PATH", "").split(os.pathsep)):
        parser.error("stress-ng is missing (tools/install_dependencies.sh installs it)")

    results = {}
    ok = True
    with tempfile.TemporaryDirectory() as scratch:
        for condition in conditions:
            loaded = condition == "loaded"
            with Load(options.load_workers) if loaded else contextlib.nullcontext():
                note = "stress-ng --cpu %d" % options.load_workers if loaded else "no load added"
                print("%s (%s; load average %s)" % (condition, note, load_average()))
                for world in worlds:
                    for _ in range(options.runs):
                        world.prepare(options)
                        try:
                            result = run_once(world, options, scratch)
                        finally:
                            world.finish(options)
                        if result is None:
                            ok = False
                            continue
                        results.setdefault((world.name, condition), []).append(result)
                        print("  %-8s %s" % (world.name, describe(result)))
                        sys.stdout.flush()

    print("\n| world | condition | span (ms) | span / bound | host processor time, % of span |")
    print("|---|---|---|---|---|")
    for world in worlds:
        for condition in conditions:
            runs = results.get((world.name, condition), [])
            if runs:
                print("| %s | %s | %s | %s | %s |" % (
                    world.name, condition, spread([r["span"] for r in runs], "%d"),
                    spread([r["ratio"] for r in runs], "%.3f"),
                    spread([None if r["host_share"] is None else 100 * r["host_share"]
                            for r in runs], "%.1f")))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
