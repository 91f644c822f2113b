#!/usr/bin/env python3
"""tools/chromium_page.py against a real headless Chromium and a small page of its own: a real
click reaches the page as a trusted event, a binding calls back, console messages and uncaught
exceptions are collected, a screenshot clipped to an element has the element's size in device
pixels, a failing wait ends with Timeout; and whatever happens, the browser's processes end and
the managed policy goes.

    chromium_page_test.py --work DIR

Skipped (77) without Chromium unless UPDATER_WEB_REQUIRED=1.
"""

import argparse
import json
import os
import shutil
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import chromium_page  # noqa: E402

PAGE = """<!doctype html><title>harness</title>
<div id="box" style="position:absolute;left:30px;top:40px;width:200px;height:100px;
     background:#3a7"></div>
<button id="press" style="position:absolute;left:60px;top:200px;width:80px;height:30px"
        >press</button>
<script>
  window.presses = [];
  document.getElementById('press').addEventListener('click', (event) => {
    presses.push(event.isTrusted);
    console.log('pressed', presses.length);
    if (window.harness) harness('pressed ' + presses.length);
  });
  setTimeout(() => { throw new Error('thrown on purpose'); }, 0);
</script>
"""


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def png_size(path):
    width, height = struct.unpack(">II", Path(path).read_bytes()[16:24])
    return width, height


def run(work):
    (work / "index.html").write_text(PAGE)
    called = []
    with chromium_page.StaticServer(work) as server:
        policy = chromium_page.ManagedPolicy(server.origin)
        with policy:
            granted = json.loads(policy.path.read_text())["WebHidAllowDevicesForUrls"][0]
            check(granted["urls"] == [server.origin], granted)
            check(granted["devices"] == [{"vendor_id": 0x4B31, "product_id": 0x9C02},
                                         {"vendor_id": 0x4B32, "product_id": 0x7E21}], granted)
            page = chromium_page.ChromiumPage(scale=2, log_path=work / "chromium.log")
            pgid = page.process.pid
            try:
                page.add_binding("harness", called.append)
                page.navigate(server.url("index.html"))
                page.click_element("#press")
                page.wait_for("presses.length === 1", "the click", 60)
                check(page.evaluate("presses") == [True], "the click was not trusted")
                page.wait_for("true")  # lets the callback's event arrive
                check(called == ["pressed 1"], "binding calls: %r" % called)
                check(("log", "pressed 1") in page.console, "console: %r" % page.console)
                check(any("thrown on purpose" in text for text in page.exceptions),
                      "exceptions: %r" % page.exceptions)
                shot = page.screenshot(work / "box.png", selector="#box")
                check(png_size(shot) == (400, 200), "the box's picture is %r" % (png_size(shot),))
                try:
                    page.wait_for("false", "nothing", bound=1)
                    raise Failed("a wait for a condition never met ended without Timeout")
                except chromium_page.Timeout:
                    pass
                try:
                    page.evaluate("undefinedName.x")
                    raise Failed("a script error did not raise")
                except chromium_page.PageError as error:
                    check("undefinedName" in str(error), str(error))
            finally:
                status = page.close()
            check(status == 0, "the browser ended with status %s" % status)
            check(not group_alive(pgid), "processes of the browser are left")
            check(not Path(page.user_data_dir).exists(), "the browser's profile folder is left")
        check(not policy.path.exists(), "the policy is left")

        # Ending on a failure inside the with-blocks still ends the browser and removes the policy.
        policy = chromium_page.ManagedPolicy(server.origin)
        try:
            with policy, chromium_page.ChromiumPage() as page:
                pgid = page.process.pid
                page.navigate(server.url("index.html"))
                raise KeyError("a failure of the test")
        except KeyError:
            pass
        check(not policy.path.exists(), "the policy is left after a failure")
        check(not group_alive(pgid), "processes of the browser are left after a failure")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if not chromium_page.find_chromium():
        print("cannot run: no Chromium", file=sys.stderr)
        return 1 if os.environ.get("UPDATER_WEB_REQUIRED") == "1" else 77
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    chromium_page.end_on_signals()
    try:
        run(work)
    except (Failed, chromium_page.PageError) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
