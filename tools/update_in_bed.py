#!/usr/bin/env python3
"""Runs one whole update of the emulated controller in controller-bed, in the world named, as a
person would: by a real click on Update in the window or the page, or by the command.

    tools/update_in_bed.py --world WORLD [--build DIR] [--windows-build DIR] [--web-page DIR]
                           [--wine-prefix DIR] [--scale 1|2] [--work DIR] [BED OPTIONS...]

Worlds:
  linux-window   the Linux updater's window on an X display (Xvfb of its own when $DISPLAY is
                 unset); a real click on Update
  linux-cli      updater-cli
  wine-window    updater.exe of the MinGW-w64 build on Wine's HID stack; a real click on Update
  wine-cli       updater-cli.exe of the MinGW-w64 build on Wine's HID stack
  web            the updater page, served on 127.0.0.1, in a headless Chromium started inside the
                 bed, the origin granted both HID devices by a managed policy for the run; a real
                 mouse click on the Update button of #form. With --chooser, as a person meets it:
                 a headed Chromium on an X display (Xvfb of its own when $DISPLAY is unset), no
                 policy, the controller granted only in the browser's chooser ("Connect
                 controller", and "Choose the controller" when the page asks once more after the
                 update; --decline-second-choice closes that one with nothing chosen); the
                 chooser's photographs are kept in the work folder

Every other option goes to controller-bed as it is (see controller-bed --help), for example
--device-model COMMAND, --unplug-at CHUNK:N, --damage-answer CHUNK:N, --no-return, --trace FILE,
--summary FILE. The window worlds and the page wait for the ready screen, click Update, and take
the success or failure screen as the program's report; the command-line worlds take the exit
status. The bed's log, trace, summary and the photographs of each screen are kept in the work
folder.

Exit status:
  0  the program reported success (the success screen; updater-cli's status 0)
  1  the program reported failure (the failure screen; updater-cli's status 1)
  2  usage: this driver's options, or the bed's refused
  3  could not run: a program, Chromium, the page, Wine or the display tools missing, or no
     controller in update mode (no ready screen; updater-cli's status 3)
  4  no report: the program ended, or showed no result screen within the bound
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "bed"))
sys.path.insert(0, str(ROOT / "tools"))
import bed_worlds  # noqa: E402
from bed_worlds import (RUN_BOUND, BedRun, CannotRun, CommandWorld, Failed,  # noqa: E402
                        WebWorld, WindowWorld)
from chromium_page import end_on_signals  # noqa: E402

SUCCESS, FAILURE, USAGE, CANNOT_RUN, NO_REPORT = 0, 1, 2, 3, 4
WORLDS = ("linux-window", "linux-cli", "wine-window", "wine-cli", "web")


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="update_in_bed.py", allow_abbrev=False,
        formatter_class=argparse.RawDescriptionHelpFormatter,
        usage=argparse.SUPPRESS, description=__doc__)
    parser.add_argument("--world", required=True, choices=WORLDS)
    parser.add_argument("--build", default=str(ROOT / "build" / "default"),
                        help="the Linux build with controller-bed, updater and updater-cli "
                             "(default: build/default)")
    parser.add_argument("--windows-build", default=str(ROOT / "build" / "mingw64"),
                        help="the MinGW-w64 build for the wine worlds (default: build/mingw64)")
    parser.add_argument("--web-page", default=str(ROOT / "build" / "web" / "web"),
                        help="the built static folder of the updater page (default: "
                             "build/web/web)")
    parser.add_argument("--wine-prefix",
                        help="a Wine prefix whose HID bus reads hidraw nodes (default: one made "
                             "once in the temporary folder)")
    parser.add_argument("--scale", type=int, choices=(1, 2), default=1,
                        help="the page's device pixel ratio (web)")
    parser.add_argument("--chooser", action="store_true",
                        help="web: grant the controller through the browser's chooser, headed, "
                             "with no policy, as a person does")
    parser.add_argument("--decline-second-choice", action="store_true",
                        help="web --chooser: close the chooser the page opens after the update "
                             "with nothing chosen")
    parser.add_argument("--look-every", type=float, default=0.1, metavar="SECONDS",
                        help="how often the result screen is looked for while the update runs "
                             "(default 0.1); each look photographs the window or the page, which "
                             "costs a browser a rendering frame: a measurement of the exchange "
                             "looks less often")
    parser.add_argument("--work", help="where the log, trace, summary and photographs go "
                                       "(default: a new temporary folder, named at the end)")
    args, bed_options = parser.parse_known_args(argv)
    if "--" in bed_options:
        parser.error("the bed's command is the world's program; give no '--'")
    # The trace and summary the person names are the run's own.
    for name in ("--trace", "--summary"):
        if name in bed_options:
            at = bed_options.index(name)
            if at + 1 >= len(bed_options):
                parser.error("%s needs a file" % name)
            setattr(args, name[2:], bed_options[at + 1])
            del bed_options[at:at + 2]
        else:
            setattr(args, name[2:], None)
    return args, bed_options


def wine_prefix(args):
    prefix = Path(args.wine_prefix or Path(tempfile.gettempdir()) / "update-in-bed-wineprefix")
    made = subprocess.run([str(ROOT / "tests" / "bed" / "wine_bed_prefix.sh"), str(prefix)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if made.returncode != 0:
        raise CannotRun("cannot make the Wine prefix %s" % prefix)
    return prefix


def needs(path, what):
    if not Path(path).is_file():
        raise CannotRun("%s not built: %s" % (what, path))
    return str(path)


def world_of(args):
    build, windows = Path(args.build), Path(args.windows_build)
    programs = build / "platform" / "programs"
    windows_programs = windows / "platform" / "programs" / "windows"
    if args.world in ("wine-window", "wine-cli") and not shutil.which("wine"):
        raise CannotRun("no wine")
    if args.world == "linux-window":
        return WindowWorld([needs(programs / "updater", "the Linux updater")])
    if args.world == "linux-cli":
        return CommandWorld([needs(programs / "updater-cli", "updater-cli")])
    if args.world == "wine-window":
        exe = needs(windows_programs / "updater.exe", "updater.exe")
        return WindowWorld([exe], wine_prefix=wine_prefix(args))
    if args.world == "wine-cli":
        exe = needs(windows_programs / "updater-cli.exe", "updater-cli.exe")
        return CommandWorld([exe], wine_prefix=wine_prefix(args))
    world = WebWorld(args.web_page, scale=args.scale, chooser=args.chooser)
    if args.decline_second_choice:
        world.second_choice = "decline"
    return world


def bed_refused(work):
    """The bed's own usage message, when it refused its options."""
    try:
        said = (Path(work) / "bed.log").read_text(errors="replace")
    except OSError:
        return None
    lines = [line for line in said.splitlines() if line.startswith(("controller-bed: ", "Try "))]
    return "\n".join(lines) if "Try 'controller-bed --help'" in said else None


def update_by_click(run, look_every=0.1):
    try:
        run.appear()
        run.wait_screen("ready")
    except Failed as failure:
        if run.bed.poll() is not None and bed_refused(run.work):
            return USAGE, bed_refused(run.work)
        return CANNOT_RUN, "no ready screen: %s" % failure
    run.click_update()
    try:
        screen = run.wait_screen(("success", "failure"), RUN_BOUND, step=look_every)
    except Failed as failure:
        return NO_REPORT, str(failure)
    return (SUCCESS if screen == "success" else FAILURE), "the %s screen" % screen


def update_by_command(run):
    run.finish()
    status = run.bed.returncode
    if status == 2 and bed_refused(run.work):
        return USAGE, bed_refused(run.work)
    meaning = {0: (SUCCESS, "success"), 1: (FAILURE, "failure"),
               3: (CANNOT_RUN, "no controller in update mode")}
    code, what = meaning.get(status, (NO_REPORT, "no result"))
    return code, "%s (exit status %d)" % (what, status)


def main(argv):
    args, bed_options = parse(argv)
    if (args.chooser or args.decline_second_choice) and args.world != "web":
        print("update_in_bed.py: --chooser and --decline-second-choice belong to --world web",
              file=sys.stderr)
        return USAGE
    if args.decline_second_choice and not args.chooser:
        print("update_in_bed.py: --decline-second-choice needs --chooser", file=sys.stderr)
        return USAGE
    needs_display = args.world in ("linux-window", "wine-window") or args.chooser
    if needs_display and not os.environ.get("DISPLAY"):
        # A display of its own, for as long as this run lasts.
        with_display = ROOT / "tests" / "bed" / "with_display.py"
        os.execv(sys.executable, [sys.executable, str(with_display), sys.executable,
                                  str(Path(__file__).resolve()), *argv])
    work = Path(args.work) if args.work else Path(tempfile.mkdtemp(prefix="update-in-bed-"))
    work.mkdir(parents=True, exist_ok=True)
    (work / "bed.log").unlink(missing_ok=True)  # a log of an earlier run tells nothing of this one
    bed = Path(args.build) / "tests" / "bed" / "controller-bed"
    end_on_signals()
    code, what = CANNOT_RUN, "not started"
    run = None
    try:
        needs(bed, "controller-bed")
        world = world_of(args)
        if needs_display and not (shutil.which("xdotool") and shutil.which("import")):
            raise CannotRun("xdotool or ImageMagick's import is missing")
        run = BedRun(bed, work, bed_options, world, trace_path=args.trace,
                     summary_path=args.summary)
        if isinstance(world, CommandWorld):
            code, what = update_by_command(run)
        else:
            code, what = update_by_click(run, args.look_every)
            if code in (SUCCESS, FAILURE):
                # The screen after the result: the controller's (or none), as the program shows it.
                try:
                    run.wait_screen(("controller", "no-device"))
                except Failed:
                    pass
    except CannotRun as missing:
        code, what = CANNOT_RUN, str(missing)
    except Failed as failure:
        code, what = NO_REPORT, str(failure)
    finally:
        for failure in bed_worlds.finish_all():
            print("update_in_bed.py: %s" % failure, file=sys.stderr)
    if code != SUCCESS and bed_refused(work):
        # However the world noticed it (the browser ended at once), the bed refused its options.
        code, what = USAGE, bed_refused(work)
    if run is not None:
        summary = run.summary()
        if run.screens:
            print("screens: %s" % " ".join(run.screens))
        if summary.strip():
            print(summary.rstrip())
        if isinstance(run.world, CommandWorld) and code != USAGE:
            # What the program said, without its progress lines and the bed's own.
            print("\n".join(line for line in run.said(40) if ": progress " not in line and
                            not line.startswith(("controller-bed: ", "  UMOCKDEV_DIR="))))
    words = {SUCCESS: "success", FAILURE: "failure", USAGE: "usage", CANNOT_RUN: "could not run",
             NO_REPORT: "no report"}
    print("update_in_bed.py: %s: %s: %s" % (args.world, words[code], what),
          file=sys.stderr if code else sys.stdout)
    print("log, trace, summary and photographs in %s" % work)
    return code


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Exception:  # noqa: BLE001 - the driver's own fault is no report of the program's
        import traceback
        traceback.print_exc()
        print("update_in_bed.py: could not run: the driver failed (above)", file=sys.stderr)
        sys.exit(CANNOT_RUN)
