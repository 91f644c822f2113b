#!/usr/bin/env python3
"""The window-system rules against the web window system, in a real Chromium.

Opens the rules' page (rules.html of the web build's web-window-rules/) in headless Chromium,
served from 127.0.0.1, and reads the page's console: a line per rule ("rule NAME: holds" or
"rule NAME: FAILED at ..."), then "rules: N failed". No device is involved.

    web_window_rules.py --page build/web/web-window-rules [--rule NAME]

Exit status: 0 when every rule held, 1 when one did not (or the page never finished), 77
(skipped) without Chromium or without the built page unless UPDATER_WEB_REQUIRED=1, 2 for usage.
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tools"))
from chromium_page import (ChromiumPage, StaticServer, Timeout, find_chromium,  # noqa: E402
                           skip_or_require)

# Every rule together takes about a second; a machine busy with other work may take far longer.
FINISH_BOUND = 120


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True, help="the folder holding rules.html")
    parser.add_argument("--rule", default="", help="run this rule alone")
    args = parser.parse_args()
    folder = Path(args.page)
    missing = skip_or_require("widgets.web_window_rules", [
        ((folder / "rules.html").is_file() and (folder / "rules.wasm").is_file(),
         "no built rules page in %s" % folder),
        (find_chromium(), "no Chromium")])
    if missing is not None:
        return missing
    address = "rules.html" + ("?rule=" + args.rule if args.rule else "")
    with StaticServer(folder) as server, ChromiumPage() as page:
        page.navigate(server.url(address))
        try:
            page.wait_for("window.rulesFinished === true", "the rules' last line",
                          bound=FINISH_BOUND)
        except Timeout:
            pass
        lines = [text for kind, text in page.console if kind == "log"]
        for line in lines:
            print(line)
        for exception in page.exceptions:
            print("exception:", exception)
        ran = [line for line in lines if line.startswith("rule ")]
        if not any(line.startswith("rules: ") for line in lines) or not ran:
            print("the rules' page did not finish")
            return 1
        return 0 if all(line.endswith(": holds") for line in ran) and not page.exceptions else 1


if __name__ == "__main__":
    sys.exit(main())
