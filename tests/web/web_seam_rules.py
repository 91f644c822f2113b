#!/usr/bin/env python3
"""The seam rules in the web world, in a real Chromium inside the controller bed.

The page seam.html (the web build's <build>/web-seam/, beside the updater's page in <build>/web/)
runs every seam rule over the web world as it loads, against the bed's emulated controller
reached through Chromium's WebHID. The page's binding bedControl("unplug" | "plug") becomes a
line to the bed's standard input. The managed policy grants the served origin both of the
controller's devices for the run and is removed after.

Exit status: 0 when every rule the web world can keep held, 1 when one did not, 77 (skipped)
without Chromium or without the built page unless UPDATER_WEB_REQUIRED=1, 2 for usage.

    web_seam_rules.py --bed build/default/tests/bed/controller-bed --page build/web/web-seam \\
                      --work /tmp/seam [--rule NAME] [bed options...]
"""

import argparse
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import chromium_page  # noqa: E402

SKIP = chromium_page.SKIP
# Seconds. Every rule together takes a few seconds; the bound is for a machine whose cores are
# busy with other work.
RULES_BOUND = 400
RESULT_LINE = re.compile(r"^seam rules: (\d+) passed, (\d+) failed, (\d+) passed over$")


def run(args, bed_options):
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    trace = work / "trace.txt"
    log = work / "chromium.log"
    page_path = "seam.html" + ("?rule=" + args.rule if args.rule else "")
    with chromium_page.StaticServer(args.page) as server, \
            chromium_page.ManagedPolicy(server.origin), \
            chromium_page.ChromiumPage(
                prefix=[args.bed, "--trace", str(trace), *bed_options, "--"],
                stdin=subprocess.PIPE, log_path=str(log)) as page:

        def tell_bed(command):
            # The page asks for nothing else; anything else is a fault of the page's.
            if command not in ("unplug", "plug"):
                page.exceptions.append("bedControl asked for %r" % command)
                return
            page.process.stdin.write(command + "\n")
            page.process.stdin.flush()

        page.add_binding("bedControl", tell_bed)
        page.navigate(server.url(page_path))
        try:
            page.wait_for("globalThis.seamRulesDone !== undefined", "the seam rules' end",
                          bound=RULES_BOUND)
        finally:
            said = [text for _, text in page.console]
            (work / "console.txt").write_text("\n".join(said) + "\n")
            print("\n".join(said))
            for text in page.exceptions:
                print("exception: %s" % text)
        failed = page.evaluate("globalThis.seamRulesDone.failed")
        exceptions = list(page.exceptions)
    ended = [RESULT_LINE.match(line) for line in said]
    ended = [match for match in ended if match]
    if not ended:
        print("web.bed_seam_rules: the page gave no result line")
        return 1
    passed = int(ended[-1].group(1))
    if failed != 0 or exceptions:
        print("web.bed_seam_rules: %s rule(s) failed, %d exception(s) on the page" %
              (failed, len(exceptions)))
        return 1
    if passed == 0 and int(ended[-1].group(3)) > 0:
        print("web.bed_seam_rules: skipped: the web world cannot provide %s" % args.rule)
        return SKIP
    if passed == 0:
        print("web.bed_seam_rules: no rule ran")
        return 1
    if not args.rule:
        fault = check_trace(trace.read_text() if trace.exists() else "")
        if fault:
            print("web.bed_seam_rules: the bed's trace: %s" % fault)
            return 1
    return 0


def check_trace(text):
    """What the whole run must have done on the bed's bus, by its trace: reports written to the
    bootloader and answered, the controller pulled out and plugged back in. None when it did."""
    events = [line.split()[1:3] for line in text.splitlines() if len(line.split()) >= 3]
    kinds = [kind for kind, _ in events]
    if "out" not in kinds or "in" not in kinds:
        return "no report went to the bootloader and back"
    if "unplug" not in kinds:
        return "the controller was never pulled out"
    if "plug" not in kinds[kinds.index("unplug"):]:
        return "the controller was not plugged back in after it was pulled out"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bed", required=True, help="the controller-bed program")
    parser.add_argument("--page", required=True, help="the folder of seam.html, seam.js, seam.wasm")
    parser.add_argument("--work", required=True, help="a folder for the trace, log and console")
    parser.add_argument("--rule", help="run only the rule of this name")
    args, bed_options = parser.parse_known_args()
    chromium_page.end_on_signals()
    page = Path(args.page)
    missing = chromium_page.skip_or_require("web.bed_seam_rules", [
        (chromium_page.find_chromium(), "no Chromium (install chromium)"),
        (all((page / name).is_file() for name in ("seam.html", "seam.js", "seam.wasm")),
         "no built page in %s (build the web preset)" % page),
        (Path(args.bed).is_file(), "no controller bed at %s" % args.bed)])
    if missing is not None:
        return missing
    try:
        return run(args, bed_options)
    except chromium_page.PageError as error:
        print("web.bed_seam_rules: %s" % error)
        return 1


if __name__ == "__main__":
    sys.exit(main())
