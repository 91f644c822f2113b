#!/usr/bin/env python3
"""How long the updater page takes to its ready screen, and how many bytes it transfers.

Serves the built page on 127.0.0.1, starts headless Chromium inside controller-bed (the bootloader
plugged in and granted to the page's origin by the managed policy, as the web tests do) and opens
the page afresh (a new profile, so nothing is cached) once a run. For each run it prints:

  ready   from the start of the navigation to the moment the Update button is first shown
          (the ready screen: the bootloader found and opened), on the page's clock, as recorded
          by an observer the page is given before its own scripts run
  bytes   what the page transferred in all, once every picture has arrived: the document,
          updater.js, updater.wasm and every picture at the rendering the screen's scale asks for
          (the page fetches them all while the window is made; `performance` entries'
          transferSize)

    tools/page_load.py [--runs N] [--scale 1|2] [--page DIR] [--bed PATH]

The figures are measurements of this machine at this moment, not a check.
"""

import argparse
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
from chromium_page import ChromiumPage, ManagedPolicy, StaticServer  # noqa: E402

# Installed before the page's scripts: the time the Update button of #form is first shown.
OBSERVER = """
new MutationObserver((changes, observer) => {
  const button = [...document.querySelectorAll('#form button')]
      .find((b) => b.textContent.trim() === 'Update' && !b.hidden && b.offsetParent !== null);
  if (button && globalThis.readyAt === undefined) {
    globalThis.readyAt = performance.now();
    observer.disconnect();
  }
}).observe(document, {subtree: true, childList: true, attributes: true});
"""

SIZES = """
(() => {
  const entries = [...performance.getEntriesByType('navigation'),
                   ...performance.getEntriesByType('resource')];
  return entries.reduce((sum, e) => sum + (e.transferSize || 0), 0);
})()
"""

BOUND_S = 120


def run_once(args):
    work = Path(args.work)
    with StaticServer(args.page) as server, ManagedPolicy(server.origin), \
            ChromiumPage(prefix=[args.bed, "--"], stdin=subprocess.PIPE, scale=args.scale,
                         log_path=str(work / "chromium.log")) as page:
        page.command("Page.addScriptToEvaluateOnNewDocument", {"source": OBSERVER})
        page.navigate(server.url("index.html"))
        ready = page.wait_for("globalThis.readyAt", "the ready screen", BOUND_S)
        page.wait_for("[...document.images].every((image) => image.complete)",
                      "every picture fetched", BOUND_S)
        return ready, page.evaluate(SIZES)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--scale", choices=("1", "2"), default="1")
    parser.add_argument("--page", default=str(ROOT / "build" / "web" / "web"))
    parser.add_argument("--bed", default=str(ROOT / "build" / "default" / "tests" / "bed" /
                                             "controller-bed"))
    parser.add_argument("--work", default="/tmp")
    args = parser.parse_args()
    for label, path in (("page", Path(args.page) / "index.html"), ("bed", Path(args.bed))):
        if not path.exists():
            parser.error("no %s at %s" % (label, path))
    readies, sizes = [], []
    for _ in range(args.runs):
        ready, size = run_once(args)
        readies.append(ready)
        sizes.append(size)
        print("ready %6.0f ms  bytes %8d" % (ready, size))
        sys.stdout.flush()
    print("scale %s: ready %.0f to %.0f ms, %d to %d bytes transferred" %
          (args.scale, min(readies), max(readies), min(sizes), max(sizes)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
