"""The HID chooser of a headed Chromium on an X display, driven as a person drives it.

A page may ask for a device (navigator.hid.requestDevice) only in answer to a person's gesture; the
browser then shows its chooser, a bubble drawn inside the browser's window that the DevTools
protocol does not reach. So the chooser is driven from outside, by the display:

- The page is brought to the front first (Page.bringToFront): its document has the focus.
- A DevTools mouse click (Input.dispatchMouseEvent) on the page's button is a user gesture: the
  page's handler runs and the chooser opens. The chooser takes the focus from the page's document
  (document.hasFocus() turns false), which says it is up and takes keys.
- The bubble is drawn over the top of the page, a little after it took the focus: its keys wait
  until a strip of the page's top (CHOOSER_STRIP, beside the page's buttons, where nothing else
  moves) looks different on the screen from before the click.
- Focus starts on the chooser's Cancel: shift+Tab twice reaches the list of devices, Down selects
  its first row and Return presses Connect. Escape cancels, as a person's Esc does. The chooser
  has gone when the page's document has the focus again.
- `import -window root` photographs the whole screen, the chooser on it.

The browser must run headed (ChromiumPage(..., headless=False, flags=CHOOSER_FLAGS)) on the X
display of $DISPLAY (a display of its own: tests/bed/with_display.py). Every wait is for a
condition with a generous bound: the runs hold on a machine whose cores are busy.

Use:

    page = ChromiumPage(prefix=..., headless=False, flags=CHOOSER_FLAGS)
    chooser = Chooser(page)
    chooser.open("#connect")       # clicks the button, waits for the chooser
    chooser.photograph("chooser.png")
    chooser.choose_first()         # or chooser.cancel(); waits until the chooser has gone
"""

import os
import shutil
import subprocess
import time

# The flags a headed Chromium needs to show its chooser on an X display (Xvfb).
CHOOSER_FLAGS = ("--ozone-platform=x11",)

# Seconds; generous, since the tests run on a machine whose cores are busy with other work.
# The strip of the page's viewport (CSS pixels: left, top, width, height) that the chooser's
# bubble covers once drawn, and that stays still meanwhile: beside the page's buttons, over the
# words of the bar and the page's steps.
CHOOSER_STRIP = (220, 40, 320, 100)

FOCUS_BOUND = 60
APPEAR_BOUND = 60
GONE_BOUND = 60
# Seconds after which keys that closed nothing are pressed once more.
RETRY_AFTER = 10
LOOK = 0.1


class ChooserError(Exception):
    """The chooser did not appear, settle or go within its bound, or the display tools failed."""


def display_tools_missing():
    """The display tools the chooser needs that are not installed, or an empty list."""
    return [tool for tool in ("xdotool", "import") if not shutil.which(tool)]


def _run(command, env=None):
    return subprocess.run(command, capture_output=True, env=env, check=False)


def _wait(what, condition, bound, look=LOOK):
    deadline = time.monotonic() + bound
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise ChooserError("waited %d s for %s" % (bound, what))
        time.sleep(look)


class Chooser:
    """The HID chooser of a page of a headed browser on $DISPLAY."""

    def __init__(self, page, env=None):
        self.page = page
        self.env = env
        self.opened = False

    def _page_has_focus(self):
        return self.page.evaluate("document.hasFocus()") is True

    def open(self, selector):
        """Clicks the page's element as a person does, and waits until the chooser shows and has
        the focus."""
        self.page.command("Page.bringToFront")
        try:
            _wait("the page to have the focus", self._page_has_focus, FOCUS_BOUND)
            before = self._strip()
            self.page.click_element(selector)
            _wait("the chooser to open after a click on %s" % selector,
                  lambda: not self._page_has_focus(), APPEAR_BOUND)
            _wait("the chooser to be drawn", lambda: self._strip() != before, APPEAR_BOUND)
        except ChooserError as error:
            raise ChooserError("%s\nwhat the page said:\n%s" % (error, self.page.said())) from None
        self.opened = True

    def _strip(self):
        """The pixels of CHOOSER_STRIP as the screen shows them now."""
        x, y, scale = self.page.evaluate(
            "[window.screenX, window.screenY + window.outerHeight - window.innerHeight,"
            " window.devicePixelRatio]")
        left, top, width, height = (round(v * scale) for v in CHOOSER_STRIP)
        shot = _run(["import", "-window", "root", "-crop",
                     "%dx%d+%d+%d" % (width, height, round(x) + left, round(y) + top),
                     "ppm:-"], self.env)
        if shot.returncode != 0:
            raise ChooserError("import -window root failed: %s" %
                               shot.stderr.decode(errors="replace").strip())
        return shot.stdout

    def is_open(self):
        return self.opened and not self._page_has_focus()

    def _keys(self, *keys):
        result = _run(["xdotool", "key", *keys], self.env)
        if result.returncode != 0:
            raise ChooserError("xdotool key %s failed: %s" %
                               (" ".join(keys), result.stderr.decode(errors="replace").strip()))

    def _await_gone(self, what):
        _wait("the chooser to close after %s" % what, lambda: not self.is_open(), GONE_BOUND)
        self.opened = False

    def choose_first(self):
        """Selects the list's first row and presses Connect; waits until the chooser has gone.
        On a busy machine the bubble can be drawn before it takes keys, and the first keys are
        then lost with the chooser still on Cancel: once more, after a while, as a person who saw
        nothing happen presses again."""
        keys = ("--delay", "100", "shift+Tab", "shift+Tab", "Down", "Return")
        self._keys(*keys)
        try:
            _wait("the chooser to close after Connect", lambda: not self.is_open(), RETRY_AFTER)
        except ChooserError:
            self._keys(*keys)
        self._await_gone("Connect")

    def cancel(self):
        """Closes the chooser with nothing chosen (Escape); waits until it has gone."""
        self._keys("Escape")
        self._await_gone("Escape")

    def photograph(self, path):
        """A PNG of the whole screen (the page and the chooser over it)."""
        result = _run(["import", "-window", "root", str(path)], self.env)
        if result.returncode != 0 or not os.path.exists(path):
            raise ChooserError("import -window root failed: %s" %
                               result.stderr.decode(errors="replace").strip())
        return path
