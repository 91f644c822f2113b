"""Whole updates by the shipped programs against the emulated controller at the kernel's HID
interface: controller-bed puts it behind hidraw nodes, the program runs in the bed (the Linux
updater or updater.exe on Wine's HID stack on an X display, or the updater page in a real Chromium
started inside the bed), a real click on Update starts the run, and the run is judged from the
bed's trace, the bed's summary and the screens' pictures (the window's, or screenshots of the
page's form).

    whole_update_test.py CASE --bed BED --pictures DIR --work DIR
                         (--updater UPDATER | --wine-updater UPDATER_EXE --wine-prefix PREFIX
                          | --web-page DIR [--scale 1|2])

Every wait is for a condition, with a generous bound: the tests hold on a machine whose cores are
busy with other work. The window worlds run under an X display (tests/bed/with_display.py); the
web world needs none. The runs themselves are tests/bed/bed_worlds.py's, shared with
tools/update_in_bed.py.
"""

import argparse
import os
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bed_worlds import (WHOLE_RUN_PACKETS, RUN_BOUND, SCREEN_BOUND, BedRun,  # noqa: E402
                        CannotRun, Failed, WebWorld, WindowWorld, check, check_whole_run,
                        command_of, expect_start_and_reenumeration, finish_all, report,
                        wait_for)
from chromium_page import end_on_signals  # noqa: E402


# --- the cases ---

def start(args, bed_options, world):
    return BedRun(args.bed, args.work, bed_options, world, args.pictures)


def update(run, expect_success):
    run.appear()
    run.wait_screen("ready")
    run.click_update()
    run.wait_screen("success" if expect_success else "failure", RUN_BOUND)
    return run


def case_update(args, world):
    run = start(args, [], world)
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


def case_damaged_answer(args, world):
    run = start(args, ["--damage-answer", "00:10"], world)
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


def case_pulled_out(args, world):
    run = start(args, ["--unplug-at", "00:100"], world)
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


def case_no_return(args, world):
    run = start(args, ["--no-return"], world)
    update(run, expect_success=False)
    if isinstance(world, WebWorld):
        # The page cannot tell a controller that never came back from one it may not see: it
        # asked for it, nobody chose one within the bound, and it says what it knows.
        notice = wait_for("the page's words", lambda: world.visible_text("#notice"), SCREEN_BOUND)
        check("could not be confirmed" in notice and "no controller was chosen in time" in notice,
              "the page says %r" % notice)
    run.wait_screen("no-device")
    summary = run.finish()
    expect_start_and_reenumeration(run, comes_back=False)
    # Everything was written; only the controller's return is missing.
    check("flash: matches the image byte for byte" in summary, "flash: " + summary)
    return run


def case_no_return_beside_another(args, world):
    # A second controller, plugged in normally all along (a second player's), and the updated one
    # never comes back: the result is the failure screen, not the other's success.
    run = start(args, ["--no-return", "--controllers", "2", "--others-in-normal-mode"], world)
    update(run, expect_success=False)
    # The window then shows what is plugged in: the other controller, in normal mode.
    run.wait_screen("controller")
    summary = run.finish()
    check({e[2] for e in run.events("out")} == {"pad"},
          "reports to %r" % {e[2] for e in run.events("out")})
    check("flash: matches the image byte for byte" in summary, "flash: " + summary)
    check("pad2: controller: in normal mode, start commands: 0" in summary, summary)
    return run


def case_wine_update(args, world):
    # The bootloader is plugged in once the window shows: its arrival reaches updater.exe as a
    # real WM_DEVICECHANGE from Wine's HID stack.
    run = start(args, ["--scenario", "plug-later", "--plug-at", "3600000"], world)
    run.appear()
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


def case_device_model(args, world):
    # A bootloader of one's own behind a real device node.
    model = Path(__file__).resolve().parent.parent / "models" / "simple_bootloader.py"
    run = start(args, ["--device-model", "python3 '%s'" % model], world)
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


def case_chooser(args, world):
    # Not granted by policy, the page must ask the person through the browser's chooser, which
    # only a click may open. A headless Chromium's chooser offers no device to a driver (the
    # DevTools prompt events serve Bluetooth only), so what is checked is the way there and the
    # refusal: the no-device screen with the "Connect controller" button, and, every request
    # refused by policy, a real click on it leaving the page saying what to do; nothing reaches
    # the controller.
    if not isinstance(world, WebWorld):
        raise Failed("the chooser belongs to the page (--web-page)")
    world.grant = False
    world.extra_policy = {"DefaultWebHidGuardSetting": 2}
    run = start(args, [], world)
    run.appear()
    run.wait_screen("no-device")
    check(wait_for("the Connect controller button", lambda: world.visible_text("#connect"),
                   SCREEN_BOUND) == "Connect controller", "the button says %r" %
          world.visible_text("#connect"))
    check(not world.visible_text("#notice"), "a notice before anything was refused: %r" %
          world.visible_text("#notice"))
    world.page.click_element("#connect")
    notice = wait_for("the page's notice of the refusal", lambda: world.visible_text("#notice"),
                      SCREEN_BOUND)
    run.wait_screen("no-device")
    summary = run.finish()
    check(not run.events("out"), "a report reached the controller that was never granted")
    check("controller: in update mode, start commands: 0" in summary, summary)
    print("the page said: %s" % notice)
    return run


CASES = {
    "chooser": case_chooser,
    "device-model": case_device_model,
    "update": case_update,
    "damaged-answer": case_damaged_answer,
    "pulled-out": case_pulled_out,
    "no-return": case_no_return,
    "no-return-beside-another": case_no_return_beside_another,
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
    parser.add_argument("--web-page", help="the built static folder of the updater page")
    parser.add_argument("--scale", type=int, default=1, help="the page's device pixel ratio")
    args = parser.parse_args()
    if args.wine_updater:
        if not Path(args.wine_updater).is_file():
            print("not built: %s (build the mingw64 preset first)" % args.wine_updater,
                  file=sys.stderr)
            return 1 if os.environ.get("UPDATER_WINE_REQUIRED") == "1" else 77
        world = WindowWorld([args.wine_updater], wine_prefix=args.wine_prefix)
    elif args.web_page:
        world = WebWorld(args.web_page, scale=args.scale)
    else:
        world = WindowWorld([args.updater])
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    end_on_signals()
    try:
        CASES[args.case](args, world)
    except CannotRun as missing:
        print("cannot run: %s" % missing, file=sys.stderr)
        required = "UPDATER_WEB_REQUIRED" if args.web_page else "UPDATER_WINE_REQUIRED"
        return 1 if os.environ.get(required) == "1" else 77
    except Failed as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        print(report(work), file=sys.stderr)
        return 1
    finally:
        for failure in finish_all():
            print("FAILED: %s" % failure, file=sys.stderr)
    print("%s: passed" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
