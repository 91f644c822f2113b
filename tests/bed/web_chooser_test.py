"""The updater page as a person meets it: a headed Chromium on an X display of its own, started
inside controller-bed, with no policy. Every device reaches the page only through the browser's
chooser, opened by a real click on the page's button and driven by the display's keys
(tools/chromium_chooser.py); the screens are judged from screenshots of the page's form, and the
runs from the bed's trace and summary.

    web_chooser_test.py CASE --bed BED --pictures DIR --work DIR --web-page DIR

Cases:
  update-no-serial   the controller reports no serial number (the browser forgets it when it
                     restarts): granted in the chooser, updated; the page asks for the controller
                     once more, it is chosen, success; flash equal
  update-serial      the same with a serial number and a product name on both identities
  declined           the person closes the second chooser with nothing chosen: no success shown,
                     the page says what it knows; flash equal
  first-visit        the controller plugged in update mode, nothing granted: the page leads to
                     the chooser, and the controller chosen there is ready to update
  two-pages          a second window of the page while the first updates: the second's run is
                     refused before anything reaches the controller, with the words of the other
                     worlds; the first ends in success; flash equal

Runs under tests/bed/with_display.py. Every wait is for a condition with a generous bound.
"""

import argparse
import contextlib
import os
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bed_worlds import (RUN_BOUND, SCREEN_BOUND, WHOLE_RUN_PACKETS, BedRun,  # noqa: E402
                        CannotRun, Failed, WebWorld, check, check_whole_run, command_of,
                        expect_start_and_reenumeration, finish_all, report, wait_for)
from chromium_page import end_on_signals  # noqa: E402

FLASH_EQUAL = "flash: matches the image byte for byte"
WITH_SERIAL = ["--serial", "bootloader=BL-0001", "--product", "bootloader=Emulated pad",
               "--serial", "controller=PAD-0001", "--product", "controller=Emulated pad"]


def start(args, bed_options, world):
    return BedRun(args.bed, args.work, bed_options, world, args.pictures)


def check_one_whole_update(run, summary, readers=1):
    """One whole update reached the controller. Every answer is read by each of the browser's
    connections open on the device (readers: one for each page that opened it)."""
    outs, ins = run.events("out"), run.events("in")
    check_whole_run(run.trace(), outs, ins)
    check(len(outs) == WHOLE_RUN_PACKETS, "%d reports written, not %d" % (len(outs),
                                                                          WHOLE_RUN_PACKETS))
    check(len(ins) == readers * (len(outs) - 1), "%d answers read to %d requests by %d pages" %
          (len(ins), len(outs), readers))
    check(sum(1 for e in outs if command_of(e) == 0xAB) == 1, "not one start command")
    expect_start_and_reenumeration(run, comes_back=True)
    check(FLASH_EQUAL in summary, "flash: " + summary)


def update_through_chooser(args, bed_options):
    world = WebWorld(args.web_page, chooser=True)
    run = start(args, bed_options, world)
    run.appear()  # the first visit: "Connect controller" and the chooser
    run.wait_screen("ready")
    check(not world.visible_text("#lead"), "the lead to the chooser stays with the controller seen")
    run.click_update()
    # The second choice, when the page asks for it, is answered while the result is awaited.
    run.wait_screen("success", RUN_BOUND)
    check(world.second_choices == 1, "the page asked %d times for the controller once more, not "
          "once (the controller that restarted was never chosen)" % world.second_choices)
    check("failure" not in run.screens, "a failure was shown: %s" % " ".join(run.screens))
    run.wait_screen("controller")
    summary = run.finish()
    check_one_whole_update(run, summary)
    return run


def case_update_no_serial(args):
    return update_through_chooser(args, [])


def case_update_serial(args):
    return update_through_chooser(args, WITH_SERIAL)


def case_declined(args):
    world = WebWorld(args.web_page, chooser=True)
    world.second_choice = "decline"
    run = start(args, [], world)
    run.appear()
    run.wait_screen("ready")
    run.click_update()
    run.wait_screen("failure", RUN_BOUND)
    check(world.second_choices == 1, "the page asked %d times for the controller once more" %
          world.second_choices)
    notice = wait_for("the page's words on what it knows", lambda: world.visible_text("#notice"),
                      SCREEN_BOUND)
    for words in ("could not be confirmed", "written and checked", "no controller was chosen",
                  "plug it back in"):
        check(words in notice, "the notice does not say %r: %r" % (words, notice))
    world.page.screenshot(run.work / "declined.png")
    # The result's screen goes; whatever follows, success never shows.
    run.wait_screen("no-device")
    check("success" not in run.screens, "success was shown: %s" % " ".join(run.screens))
    summary = run.finish()
    check_one_whole_update(run, summary)
    return run


def case_first_visit(args):
    world = WebWorld(args.web_page, chooser=True)
    world.connect_on_appear = False
    run = start(args, [], world)
    run.appear()
    run.wait_screen("no-device")
    lead = wait_for("the page's lead to the chooser", lambda: world.visible_text("#lead"),
                    SCREEN_BOUND)
    for words in ("does not see your controller", "Connect controller", "choose the controller",
                  "hold Right and L3"):
        check(words in lead, "the lead does not say %r: %r" % (words, lead))
    hint = world.visible_text("#hint") or ""
    check("as it is" not in hint, "the page still asks to grant the controller as it is: %r" % hint)
    world.connect_by_chooser(run)
    run.wait_screen("ready")
    wait_for("the lead to go", lambda: not world.visible_text("#lead"), SCREEN_BOUND)
    summary = run.finish()
    check(not run.events("out"), "a report reached the controller before Update was pressed")
    check("start commands: 0" in summary, summary)
    return run


@contextlib.contextmanager
def in_tab(page, session):
    """Speaks to another page of the same browser for a while."""
    saved = page.session
    page.session = session
    try:
        yield
    finally:
        page.session = saved


def case_two_pages(args):
    world = WebWorld(args.web_page, chooser=True)
    run = start(args, [], world)
    run.appear()
    run.wait_screen("ready")
    page = world.page
    # A second window of the page, as a person opens one.
    target = page.command("Target.createTarget", {"url": "about:blank", "newWindow": True},
                          session=False)
    second = page.command("Target.attachToTarget", {"targetId": target["targetId"],
                                                    "flatten": True}, session=False)["sessionId"]
    world.connect_on_appear = False
    with in_tab(page, second):
        for domain in ("Page", "Runtime", "Log"):
            page.command(domain + ".enable")
        world.appear(run)  # the grant is the origin's: the second page may need none of its own
        if world.visible_text("#lead"):
            world.connect_by_chooser(run)
        wait_for("the second page's ready screen",
                 lambda: world.photograph(run, run.reader)[0] == "ready", SCREEN_BOUND)
    # The first page starts; once its first report has reached the controller the second tries.
    run.click_update()
    with in_tab(page, second):
        world.click_update(run)
        notice = wait_for("the second page's refusal", lambda: world.visible_text("#notice"),
                          RUN_BOUND)
        check("being updated by another program" in notice, "the second page says %r" % notice)
        wait_for("the second page's failure screen",
                 lambda: world.photograph(run, run.reader)[0] == "failure", RUN_BOUND)
        page.screenshot(run.work / "second-page-refused.png")
    run.wait_screen("success", RUN_BOUND)
    run.wait_screen("controller")
    summary = run.finish()
    # The second page opened the bootloader for its ready screen and kept it open: the browser
    # read every answer for it too, and it wrote nothing.
    check_one_whole_update(run, summary, readers=2)
    return run


CASES = {
    "update-no-serial": case_update_no_serial,
    "update-serial": case_update_serial,
    "declined": case_declined,
    "first-visit": case_first_visit,
    "two-pages": case_two_pages,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bed", required=True)
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--web-page", required=True, help="the built static folder of the page")
    args = parser.parse_args()
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    end_on_signals()
    try:
        CASES[args.case](args)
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
    print("%s: passed" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
