"""One program run against the emulated controller in controller-bed, in any world: a window on
an X display (the Linux updater, or updater.exe under Wine), the updater page in a real Chromium
started inside the bed, or a command-line program. What the whole-update tests and
tools/update_in_bed.py share: starting the bed with its options and the program, telling the bed
to plug and unplug, reading its trace and summary, telling the screen a window or a page shows
from its pictures (window_screens.py), and clicking Update as a person would. The bed's start
and bounded end under Wine or not are also tests/bed/updater_cli_test.py's.

Every wait is for a condition with a generous bound: the runs hold on a machine whose cores are
busy with other work.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tools"))
sys.path.insert(0, str(ROOT / "tests" / "support"))
import chromium_chooser  # noqa: E402
import chromium_page  # noqa: E402
from waits import Failed, wait_for  # noqa: E402
from window_screens import ScreenReader, find_window  # noqa: E402

# Bounds of the waits, in seconds of the real clock; generous, since a loaded machine may run
# the window, Wine and the browser many times slower than a quiet one.
WINDOW_BOUND = 180
SCREEN_BOUND = 120
RUN_BOUND = 300

# Where "Update" is in the window's client area (its centre).
UPDATE_BUTTON = (8 + 75 // 2, 424 + 25 // 2)

# The reports of a whole update of the embedded image with bootloader version 35.
WHOLE_RUN_PACKETS = 385

# A line of Chromium's own log.
BROWSER_LOG_LINE = re.compile(r"^\[\d+:\d+:\d+/\d+\.\d+:[A-Z]+:")

# The pictures the screens are drawn from.
PICTURES = ROOT / "resources" / "pictures"


class CannotRun(Exception):
    """Something the world needs is missing (a program not built, no browser, no page)."""


def check(condition, message):
    if not condition:
        raise Failed(message)


# --- the worlds ---

class WindowWorld:
    """A program with a window on the X display of $DISPLAY: the Linux updater, or updater.exe
    under Wine in a prefix whose HID bus reads hidraw nodes."""

    has_screens = True

    def __init__(self, program, wine_prefix=None):
        self.program = list(program)
        self.wine_prefix = wine_prefix
        self.window = None
        self.window_class = "updater.exe" if wine_prefix else "updater"
        self.env = wine_environment(wine_prefix)
        if wine_prefix:
            self.program = [shutil.which("wine") or "wine", *self.program]

    def describe(self):
        return "the window of %s" % Path(self.program[-1]).name

    def start(self, run):
        if not os.environ.get("DISPLAY"):
            raise CannotRun("no X display (run under tests/bed/with_display.py)")
        return run.start_program(self.program, self.env, self.wine_prefix)

    def appear(self, run):
        def found():
            if run.bed.poll() is not None:
                raise Failed("the bed ended before a window showed (status %d)" %
                             run.bed.returncode)
            return find_window(self.window_class)
        try:
            self.window = wait_for("the updater's window", found, WINDOW_BOUND)
        except Failed as failure:
            raise Failed("%s\n%s" % (failure, programs_waiting())) from None

    def photograph(self, run, reader):
        """(screen, photograph saver) of what the window shows now; screen None when unknown."""
        try:
            screen, _, shot = reader.classify_window(self.env, self.window)
        except subprocess.CalledProcessError:
            return None, None  # the window went or is being rebuilt
        return screen, lambda path: reader.save_photograph(shot, path)

    def click_update(self, run):
        x, y = UPDATE_BUTTON
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y),
                        "click", "1"], check=True, env=self.env)

    def finish(self, run):
        if run.bed.poll() is None:
            run.tell("quit")
        wait_for_bed(run.bed, 60, self.env, self.wine_prefix,
                     "the bed did not end within %d s of being told to quit")


def programs_waiting():
    """What the program (and Wine's own processes) were waiting in, to tell a program that never
    reached the display from a window that was never drawn."""
    listing = subprocess.run(["ps", "-eo", "pid,stat,wchan:24,args"], capture_output=True,
                             text=True).stdout.splitlines()
    names = ("updater", ".exe", "wineserver", "Xvfb")
    lines = [line[:160] for line in listing[1:] if any(n in line for n in names)]
    return "processes:\n" + "\n".join("  " + line for line in lines[:30])


# The Update button of the page's form: a real button inside #form captioned "Update".
UPDATE_BUTTON_JS = """(() => {
  const button = [...document.querySelectorAll('#form button')]
      .find(b => b.textContent.trim() === 'Update');
  if (!button || button.offsetParent === null) return null;
  const r = button.getBoundingClientRect();
  const f = document.querySelector('#form').getBoundingClientRect();
  return [r.x, r.y, r.width, r.height, r.x - f.x, r.y - f.y];
})()"""


# A headed browser whose page must keep its timers while another window covers it (two pages at
# once, the chooser over the page).
HEADED_FLAGS = (*chromium_chooser.CHOOSER_FLAGS, "--disable-backgrounding-occluded-windows",
                "--disable-renderer-backgrounding", "--disable-background-timer-throttling")


class WebWorld:
    """The updater page, served from a local static server, in a Chromium started inside the
    bed. By default headless, the origin granted both HID devices by managed policy for the run.
    With chooser, as a person meets it: headed on $DISPLAY with no policy, the devices granted
    only in the browser's chooser (tools/chromium_chooser.py), first by "Connect controller" and
    then, when the page asks for the controller once more after an update, by its "Choose the
    controller" (or, second_choice "decline", closed with nothing chosen)."""

    has_screens = True

    def __init__(self, page_dir, scale=1, chromium=None, chooser=False):
        self.page_dir = Path(page_dir)
        self.scale = scale
        # The origin is granted both devices unless a case says otherwise; other policies the
        # case wants beside. The chooser's runs write an empty policy, which still holds the
        # machine's policy lock: no other run's policy reaches their browser meanwhile.
        self.chooser_path = chooser
        self.grant = not chooser
        self.extra_policy = {}
        self.second_choice = "choose"
        self.second_choices = 0  # how often the page asked for the controller once more
        self.connect_on_appear = True  # the chooser's runs: connect once the page shows
        self.chromium = chromium or chromium_page.find_chromium()
        self.server = self.policy = self.page = self.chooser = None
        self.shot_number = 0

    def describe(self):
        return "the updater page in Chromium"

    def start(self, run):
        if not self.chromium:
            raise CannotRun("no Chromium (install chromium, or name it in $CHROMIUM)")
        if not (self.page_dir / "index.html").is_file():
            raise CannotRun("no updater page in %s (build the web preset first)" % self.page_dir)
        if self.chooser_path:
            if not os.environ.get("DISPLAY"):
                raise CannotRun("no X display for the chooser (run under "
                                "tests/bed/with_display.py)")
            missing = chromium_chooser.display_tools_missing()
            if missing:
                raise CannotRun("missing for the chooser: %s" % " ".join(missing))
        self.server = chromium_page.StaticServer(self.page_dir)
        try:
            self.policy = chromium_page.ManagedPolicy(self.server.origin if self.grant else None,
                                                      extra=self.extra_policy)
            self.policy.__enter__()
            # Tall enough for the page's steps and notice above the whole form, even headed,
            # where the browser's own bars take some of the window (the display is 1280x1024):
            # a form cut off at the window's bottom is no screen the reader knows.
            headed = {"headless": False, "flags": HEADED_FLAGS} if self.chooser_path else {}
            self.page = chromium_page.ChromiumPage(
                prefix=run.bed_command, chromium=self.chromium, stdin=subprocess.PIPE,
                log_file=run.log, scale=self.scale, window_size=(1024, 1000), **headed)
            self.chooser = chromium_chooser.Chooser(self.page)
            # The page may ask for a plug or an unplug as the bed's control input does.
            self.page.add_binding("bedControl", run.tell)
        except BaseException as error:
            if self.page:
                self.page.close()
            self.server.close()
            if self.policy:
                self.policy.remove()
            if isinstance(error, chromium_page.BrowserGone):
                raise Failed(str(error)) from None
            raise
        return self.page.process

    def appear(self, run):
        try:
            self.page.navigate(self.server.url("index.html"))
            self.page.wait_for("document.querySelector('#form') !== null", "the page's form",
                               WINDOW_BOUND)
            if self.chooser_path and self.connect_on_appear:
                self.connect_by_chooser(run)
        except (chromium_page.PageError, chromium_chooser.ChooserError) as error:
            raise Failed("%s\n%s" % (error, self.page.said())) from None

    def connect_by_chooser(self, run):
        """What a person does on a first visit: reads that the page does not see the
        controller, presses "Connect controller" and chooses the controller in the list."""
        run.wait_screen("no-device")
        wait_for("the page's lead to the chooser", lambda: self.visible_text("#lead"),
                 SCREEN_BOUND)
        self.page.screenshot(run.work / "first-visit.png")
        self.chooser.open("#connect")
        self.chooser.photograph(run.work / "chooser-connect.png")
        self.chooser.choose_first()

    def answer_second_choice(self, run):
        """When the page asks for the controller once more, does as second_choice says."""
        if not self.chooser_path or not self.visible_text("#again"):
            return
        self.second_choices += 1
        self.page.screenshot(run.work / "second-choice.png")
        self.chooser.open("#choose")
        self.chooser.photograph(run.work / "chooser-second-choice.png")
        if self.second_choice == "decline":
            self.chooser.cancel()
        else:
            self.chooser.choose_first()

    def photograph(self, run, reader):
        try:
            self.answer_second_choice(run)
        except chromium_chooser.ChooserError as error:
            raise Failed(str(error)) from None
        self.shot_number += 1
        path = run.work / ("shot-%d.png" % (self.shot_number % 2))
        try:
            self.page.screenshot(path, selector="#form")
        except chromium_page.BrowserGone:
            raise
        except chromium_page.PageError:
            return None, None  # the page is being replaced
        screen, _ = reader.classify_file(path)
        return screen, lambda target: shutil.copyfile(path, target)

    def update_button(self):
        """The Update button's rectangle in the viewport; checked at its designed place."""
        rect = self.page.evaluate(UPDATE_BUTTON_JS)
        if rect is None:
            return None
        x, y, width, height, left, top = rect
        check((round(left), round(top), round(width), round(height)) == (8, 424, 75, 25),
              "the Update button is at %r in the form, not at (8, 424, 75, 25)" %
              ((left, top, width, height),))
        return x, y, width, height

    def click_update(self, run):
        rect = wait_for("the Update button", self.update_button, SCREEN_BOUND)
        x, y, width, height = rect
        self.page.click(x + width / 2, y + height / 2)

    def evaluate(self, expression):
        return self.page.evaluate(expression)

    def visible_text(self, selector):
        """The element's text while it is shown, else None."""
        return self.page.evaluate(
            "(() => { const e = document.querySelector(%s);"
            " return e && e.offsetParent !== null ? e.textContent.trim() : null; })()" %
            json.dumps(selector))

    def said(self):
        return self.page.said() if self.page else ""

    def finish(self, run):
        try:
            if self.page:
                self.page.close()
        finally:
            if self.server:
                self.server.close()
            if self.policy:
                self.policy.remove()


class CommandWorld:
    """A command-line program (updater-cli, or updater-cli.exe under Wine on a display of its
    own): it runs to its end by itself; its exit status is its result."""

    has_screens = False

    def __init__(self, program, wine_prefix=None):
        self.program = list(program)
        self.wine_prefix = wine_prefix
        self.env = wine_environment(wine_prefix)
        if wine_prefix:
            self.program = [sys.executable, str(HERE / "with_display.py"),
                            shutil.which("wine") or "wine", *self.program]

    def describe(self):
        return Path(self.program[-1]).name

    def start(self, run):
        return run.start_program(self.program, self.env, self.wine_prefix)

    def appear(self, run):
        pass

    def finish(self, run):
        wait_for_bed(run.bed, RUN_BOUND, self.env, self.wine_prefix)


# --- the bed and Wine ---

def wine_environment(wine_prefix, debug="-all"):
    """The environment of a program run under Wine in wine_prefix, saying on standard error only
    what debug lets through; without a prefix, this process's own."""
    env = dict(os.environ)
    if wine_prefix:
        env.update(WINEPREFIX=str(Path(wine_prefix).resolve()), WINEDEBUG=debug,
                   WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def end_wine(env):
    """Ends the Wine server of env's prefix, and with it every program of the prefix."""
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)


def bed_command(bed, trace_path, summary_path, bed_options):
    """The bed's command line up to the program it runs."""
    return [str(bed), "--trace", str(trace_path), "--summary", str(summary_path), *bed_options,
            "--"]


def start_bed(command, program, env, wine, **streams):
    """Starts the bed's command with program after it; streams go to subprocess.Popen. Under
    Wine the prefix's server is ended first: Wine's server and device host must start inside
    the bed to see its devices."""
    if wine:
        end_wine(env)
    return subprocess.Popen([*command, *program], env=env, **streams)


def wait_for_bed(bed, bound, env, wine, late="the program did not end within %d s"):
    """Waits up to bound seconds for the bed to end, then kills it and fails with late (given the
    bound); under Wine, ends the prefix's server either way. Gives the bed's exit status."""
    try:
        return bed.wait(timeout=bound)
    except subprocess.TimeoutExpired:
        bed.kill()
        bed.wait()
        raise Failed(late % bound)
    finally:
        if wine:
            end_wine(env)


# --- one run ---

# Every run started, so that a failing case still ends its bed and program.
RUNS = []


class BedRun:
    """One program run in one bed, in one world."""

    def __init__(self, bed, work, bed_options, world, pictures=PICTURES, trace_path=None,
                 summary_path=None):
        RUNS.append(self)
        self.finished = False
        self.world = world
        self.work = Path(work)
        self.trace_path = Path(trace_path or self.work / "trace.txt")
        self.summary_path = Path(summary_path or self.work / "summary.txt")
        self.shots = self.work / "screens"
        self.shots.mkdir(parents=True, exist_ok=True)
        self.reader = ScreenReader(pictures) if world.has_screens else None
        self.screens = []  # every screen seen, in order, repeats folded
        self.log = open(self.work / "bed.log", "w")
        self.bed_command = bed_command(bed, self.trace_path, self.summary_path, bed_options)
        self.bed = None
        try:
            self.bed = world.start(self)
        except BaseException:
            self.log.close()
            self.finished = True
            raise

    # --- the bed ---

    def start_program(self, program, env, wine):
        """Starts the bed with program: the bed's control on a pipe (tell), the bed's and the
        program's output in bed.log."""
        return start_bed(self.bed_command, program, env, wine, stdin=subprocess.PIPE,
                         stdout=self.log, stderr=subprocess.STDOUT, text=True)

    def tell(self, command):
        """A line of the bed's control: plug, unplug or quit."""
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
        """Ends the program and the bed; gives the bed's summary."""
        self.finished = True
        try:
            self.world.finish(self)
        finally:
            self.log.close()
        return self.summary()

    def summary(self):
        return self.summary_path.read_text() if self.summary_path.exists() else ""

    def said(self, lines=8):
        """The last lines of the bed's log (the program's own output among them), without the
        browser's own log lines ("[pid:thread:time:LEVEL:file] ...", kept in the file)."""
        try:
            text = (self.work / "bed.log").read_text(errors="replace")
        except OSError:
            return []
        return [line for line in text.splitlines()
                if not BROWSER_LOG_LINE.match(line)][-lines:]

    # --- the window or page ---

    def appear(self):
        self.world.appear(self)

    def screen(self):
        index = len(self.screens)
        screen, save = self.world.photograph(self, self.reader)
        if screen is not None and (not self.screens or self.screens[-1] != screen):
            self.screens.append(screen)
            save(self.shots / ("%02d-%s.png" % (index, screen)))
        return screen

    def wait_screen(self, wanted, bound=SCREEN_BOUND, step=0.1):
        """Waits until the screen is one of wanted (a name or a tuple of names), looking every
        step seconds; gives it."""
        names = (wanted,) if isinstance(wanted, str) else tuple(wanted)

        def seen():
            if self.bed.poll() is not None:
                raise Failed("the bed ended (status %d) while waiting for the %s screen" %
                             (self.bed.returncode, " or ".join(names)))
            screen = self.screen()
            return screen if screen in names else None
        return wait_for("the %s screen (seen: %s)" % (" or ".join(names),
                                                      " ".join(self.screens) or "none"),
                        seen, bound, step)

    def click_update(self):
        """Clicks Update as a person would, again while no report reaches the device."""
        deadline = time.monotonic() + SCREEN_BOUND
        while not self.events("out"):
            self.world.click_update(self)
            try:
                wait_for("the first report after the click", lambda: self.events("out"), 15)
            except Failed:
                if time.monotonic() > deadline:
                    raise


def finish_all():
    """Ends every run still going; gives the failures that happened while ending them."""
    failures = []
    for run in RUNS:
        if not run.finished:
            try:
                run.finish()
            except Exception as failure:  # noqa: BLE001 - each run is ended whatever the last did
                failures.append(str(failure))
    return failures


def report(work):
    """What a failed case leaves to read: the screens seen, the trace's and the bed's last
    lines, what the page said."""
    lines = []
    for run in RUNS:
        lines.append("screens seen: %s" % (" ".join(run.screens) or "none"))
        lines.append("last trace lines:\n  %s" % "\n  ".join(
            line[:100] for line in run.trace()[-6:]))
        lines.append("last lines of the bed's log (the program's own output among them):\n  %s" %
                     "\n  ".join(line[:160] for line in run.said()))
        if isinstance(run.world, WebWorld):
            lines.append("what the page said:\n  %s" % run.world.said().replace("\n", "\n  "))
    lines.append("bed log, trace and photographs in %s" % work)
    return "\n".join(lines)


# --- what the trace must show ---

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
