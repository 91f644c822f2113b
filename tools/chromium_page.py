#!/usr/bin/env python3
"""A page in a real Chromium, driven over the DevTools protocol on --remote-debugging-pipe.

Standard library only. Chromium reads commands from its descriptor 3 and writes answers and
events to its descriptor 4, each message one JSON object ending in a NUL byte; the harness opens
a page target of its own and speaks to it through a flat session (Target.attachToTarget with
flatten, every page command carrying its sessionId).

Use:

    from chromium_page import ChromiumPage, ManagedPolicy, StaticServer, find_chromium

    with StaticServer("build/web/web") as server, \\
         ManagedPolicy(server.origin), \\
         ChromiumPage(prefix=["controller-bed", "--trace", "t.txt", "--"],
                      stdin=subprocess.PIPE, log_path="chromium.log") as page:
        page.add_binding("bedControl", lambda payload: page.process.stdin.write(payload + "\\n"))
        page.navigate(server.url("index.html"))
        page.wait_for("document.querySelector('#form') !== null", "the form")
        page.click_element("#form button")
        page.screenshot("form.png", selector="#form")
        print(page.console, page.exceptions)

- `prefix` is a command Chromium runs under, such as controller-bed and its options followed by
  `--`: Chromium then inherits the bed's environment (its preload library and folder) and lists
  the bed's devices. Descriptors 3 and 4 pass through the prefix to Chromium.
- Every wait is for a condition with a bound (`Timeout` past it); the browser's end is noticed
  (`BrowserGone`).
- The browser's output (and the prefix's) goes to `log_file` (an open file) or `log_path`.
- `close()` (or leaving the `with`) closes the browser, ends the prefix, and kills whatever of
  the process group started here is left: no process outlives the page. The user data folder is
  a temporary one of its own unless one is given, and is removed; so are its home and temporary
  folders, and it is given no message bus (`own_folders`): nothing of another Chromium of the
  machine, or of a person's session, is shared. Services it would start of its own accord and a
  page test never uses are off (`FEATURES_OFF`).
- `ManagedPolicy(origin)` writes the managed policy that grants the origin (scheme, host and port)
  both of the controller's HID devices, the bootloader and the controller in normal mode, with no
  chooser, and removes it on leaving, whatever happened; a file left by a run that was killed is
  removed by the next. It holds a lock (an flock on /tmp/updater-chromium-policy.lock) meanwhile,
  so that runs of any build folder take their turns.
- `StaticServer(folder)` serves a folder on 127.0.0.1 at a free port, quietly, with the WebAssembly
  MIME type, in a thread of its own.
- `skip_or_require(test, needs)` is a page test's start: without Chromium, the built page or
  whatever else it needs, the test is skipped (77), or fails when UPDATER_WEB_REQUIRED=1.

Run as a program, it opens a URL and prints what the page said:
    chromium_page.py [--prefix 'COMMAND ...'] [--serve DIR] [--policy] [--expression JS] URL
"""

import base64
import fcntl
import functools
import http.server
import json
import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# Seconds; generous, since the tests run on a machine whose cores are busy with other work.
COMMAND_BOUND = 120
CONDITION_BOUND = 180
START_BOUND = 180
CLOSE_BOUND = 60

BOOTLOADER = (0x4B31, 0x9C02)
CONTROLLER = (0x4B32, 0x7E21)
POLICY_DIR = Path("/etc/chromium/policies/managed")
POLICY_PREFIX = "updater-bed-"
POLICY_LOCK = "/tmp/updater-chromium-policy.lock"
POLICY_LOCK_BOUND = 600


class PageError(Exception):
    """The browser answered a command with an error, or a script threw."""


class Timeout(PageError):
    """A condition was not met within its bound."""


class BrowserGone(PageError):
    """The browser (or the command it ran under) ended."""


SKIP = 77


def skip_or_require(test, needs):
    """Whether a page test can run: needs are (ready, reason) pairs, looked at in order. None when
    every one is ready; else, for the first that is not, the test's exit status after saying why:
    77 (skipped), or 1 (a failure) when UPDATER_WEB_REQUIRED=1 asks that the test run."""
    for ready, reason in needs:
        if ready:
            continue
        if os.environ.get("UPDATER_WEB_REQUIRED") == "1":
            print("%s: %s (UPDATER_WEB_REQUIRED=1)" % (test, reason))
            return 1
        print("%s: skipped: %s" % (test, reason))
        return SKIP
    return None


def find_chromium():
    """The Chromium program to run, or None: $CHROMIUM, else chromium on the path."""
    named = os.environ.get("CHROMIUM")
    if named:
        return shutil.which(named)
    return shutil.which("chromium") or shutil.which("chromium-browser")


# Services the browser starts of its own accord that a page test never uses: the optimization
# guide's hints and models, translation, casting. Each is work (and, for some, one more process
# forked from the busy browser) while a test waits. The on-device model's service still starts
# about three minutes in, whatever of its features is named here (it measures the machine's
# graphics and fails to load its backend, "Error loading backend"); it touches no page.
FEATURES_OFF = ("OptimizationHints", "OptimizationHintsFetching", "OptimizationTargetPrediction",
                "OptimizationGuideModelDownloading", "Translate", "MediaRouter",
                "DialMediaRouteProvider")


def with_features_off(flags):
    """flags with FEATURES_OFF added to their --disable-features (Chromium heeds only the last
    one given)."""
    named = [flag.split("=", 1)[1] for flag in flags if flag.startswith("--disable-features=")]
    others = [flag for flag in flags if not flag.startswith("--disable-features=")]
    features = [name for value in named for name in value.split(",") if name]
    features += [name for name in FEATURES_OFF if name not in features]
    return [*others, "--disable-features=" + ",".join(features)]


def own_folders(folder):
    """The environment (NAME=VALUE, for env) that keeps a browser out of whatever another program
    on the machine holds: a home of its own (the crash database, the certificate store and the
    settings it keeps there whatever its profile folder), a temporary folder of its own (its
    singleton socket, shared memory files), and no message bus (a person's session bus, with its
    keyring, portal and screensaver services, answers every browser on it)."""
    home = os.path.join(folder, "home")
    temporary = os.path.join(folder, "tmp")
    os.makedirs(home, exist_ok=True)
    os.makedirs(temporary, exist_ok=True)
    no_bus = "unix:path=" + os.path.join(folder, "no-bus")
    return ["HOME=" + home, "TMPDIR=" + temporary, "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_CACHE_HOME=" + home + "/.cache", "XDG_DATA_HOME=" + home + "/.local/share",
            "XDG_RUNTIME_DIR=" + temporary, "DBUS_SESSION_BUS_ADDRESS=" + no_bus,
            "DBUS_SYSTEM_BUS_ADDRESS=" + no_bus]


class ChromiumPage:
    """One headless Chromium and one page in it."""

    def __init__(self, prefix=(), chromium=None, flags=(), stdin=None, log_path=None,
                 log_file=None, env=None, user_data_dir=None, window_size=(1024, 768), scale=1,
                 start_bound=START_BOUND, headless=True):
        self.console = []     # (type, text) of every console message, in order
        self.exceptions = []  # text of every uncaught exception and promise rejection
        self.log_entries = []  # (level, text) of the browser's own log about the page
        self._bindings = {}
        self._listeners = {}  # method -> callbacks of the page's events
        self._answers = {}
        self._buffer = b""
        self._next_id = 0
        self._events = []
        self._closed = False
        self.session = None
        chromium = chromium or find_chromium()
        if not chromium:
            raise BrowserGone("no Chromium found (install chromium, or name it in $CHROMIUM)")
        self._own_profile = user_data_dir is None
        self.user_data_dir = user_data_dir or tempfile.mkdtemp(prefix="chromium-page-")
        # Everything of the browser's own in folders of this run: see own_folders. Headed (headless
        # False), the browser shows its windows on $DISPLAY, its HID chooser among them
        # (tools/chromium_chooser.py).
        self._own_folders = tempfile.mkdtemp(prefix="chromium-page-home-")
        command = [*prefix, "env", *own_folders(self._own_folders), chromium,
                   *(["--headless=new"] if headless else []),
                   "--no-sandbox", "--user-data-dir=" + str(self.user_data_dir),
                   "--remote-debugging-pipe", "--no-first-run", "--no-default-browser-check",
                   "--disable-sync", "--disable-background-networking",
                   "--disable-component-update", "--disable-default-apps",
                   "--password-store=basic", "--disable-breakpad", "--disable-crash-reporter",
                   "--window-size=%d,%d" % window_size, "--force-device-scale-factor=%s" % scale,
                   *with_features_off(flags), "about:blank"]
        # Pipes whose other ends become the browser's descriptors 3 (commands in) and 4 (answers
        # out); first moved above 9 so that placing one never overwrites the other.
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        child_in = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD_CLOEXEC, 10)
        child_out = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(to_browser_read)
        os.close(from_browser_write)

        def place_descriptors():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        # The browser's (and the prefix's) output: to log_file, or a file of its own, or nowhere.
        self._own_log = bool(log_path) and not log_file
        self._log = log_file or (open(log_path, "wb") if log_path else subprocess.DEVNULL)
        try:
            # A process group of its own, so that every process the browser starts is ended here.
            self.process = subprocess.Popen(
                command, stdin=stdin, stdout=self._log, stderr=self._log, env=env,
                pass_fds=(3, 4), preexec_fn=place_descriptors, start_new_session=True,
                text=True if stdin == subprocess.PIPE else None)
        except BaseException:
            for fd in (child_in, child_out, self._to_browser, self._from_browser):
                os.close(fd)
            self._close_log()
            shutil.rmtree(self._own_folders, ignore_errors=True)
            raise
        os.close(child_in)
        os.close(child_out)
        try:
            self._open_page(start_bound)
        except BaseException:
            self.close()
            raise

    # --- the protocol ---

    def _send(self, method, params=None, session=True):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        data = json.dumps(message).encode() + b"\0"
        try:
            while data:
                data = data[os.write(self._to_browser, data):]
        except (BrokenPipeError, OSError) as error:
            raise BrowserGone("the browser took no more commands (%s)%s" %
                              (error, self._ended())) from None
        return self._next_id

    def command(self, method, params=None, session=True, bound=COMMAND_BOUND):
        """Sends a command (to the page unless session is False) and gives its result."""
        number = self._send(method, params, session)
        self._pump_until(lambda: number in self._answers, "the answer to " + method, bound)
        answer = self._answers.pop(number)
        if "error" in answer:
            raise PageError("%s: %s" % (method, answer["error"].get("message", answer["error"])))
        return answer.get("result", {})

    def _ended(self):
        status = self.process.poll()
        return "" if status is None else " (the browser's command ended with status %d)" % status

    def _pump_until(self, condition, what, bound):
        deadline = time.monotonic() + bound
        while not condition():
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout("waited %d s for %s" % (bound, what))
            self._read(min(left, 0.25))
            if not condition() and self.process.poll() is not None:
                # Whatever was still in the pipe came before the end.
                while self._read(0):
                    pass
                if not condition():
                    raise BrowserGone("the browser ended while waiting for %s%s" %
                                      (what, self._ended()))

    def _read(self, timeout):
        """Reads what the browser sent within timeout seconds; handles every whole message.
        True when something came."""
        ready, _, _ = select.select([self._from_browser], [], [], timeout)
        if not ready:
            return False
        chunk = os.read(self._from_browser, 1 << 20)
        if not chunk:
            return False
        self._buffer += chunk
        while b"\0" in self._buffer:
            raw, self._buffer = self._buffer.split(b"\0", 1)
            message = json.loads(raw)
            if "id" in message:
                self._answers[message["id"]] = message
            else:
                self._events.append(message)
        # Events are handled after the messages are in: a binding's callback may itself send a
        # command and wait for its answer.
        while self._events:
            self._on_event(self._events.pop(0))
        return True

    def _on_event(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Runtime.consoleAPICalled":
            text = " ".join(_remote_text(arg) for arg in params.get("args", []))
            self.console.append((params.get("type", "log"), text))
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            self.exceptions.append(_exception_text(details))
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            self.log_entries.append((entry.get("level"), entry.get("text")))
        elif method == "Runtime.bindingCalled":
            callback = self._bindings.get(params.get("name"))
            if callback:
                callback(params.get("payload", ""))
        elif method == "Target.detachedFromTarget" and params.get("sessionId") == self.session:
            self.session = None
        for callback in self._listeners.get(method, []):
            callback(params)

    def _open_page(self, bound):
        # The first answer says the browser stands; a page target of its own then takes the
        # session.
        self.command("Browser.getVersion", session=False, bound=bound)
        target = self.command("Target.createTarget", {"url": "about:blank"}, session=False)
        self.target = target["targetId"]
        attached = self.command("Target.attachToTarget",
                                {"targetId": self.target, "flatten": True}, session=False)
        self.session = attached["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.command(domain + ".enable")

    # --- the page ---

    def navigate(self, url, bound=CONDITION_BOUND):
        """Opens url in the page and waits until its document has loaded."""
        # The answer comes once the navigation has committed, which needs the browser's network
        # service: under the controller bed a fork of it once hung for good (the bed's fork guard
        # ends that), and asking again never helped.
        result = self.command("Page.navigate", {"url": url}, bound=bound)
        if result.get("errorText"):
            raise PageError("cannot open %s: %s" % (url, result["errorText"]))
        self.wait_for("document.readyState === 'complete' && location.href === %s" %
                      json.dumps(url), "%s loaded" % url, bound)

    def evaluate(self, expression, await_promise=True, bound=COMMAND_BOUND):
        """The value of a JavaScript expression in the page (promises awaited), as JSON gives it."""
        result = self.command("Runtime.evaluate",
                              {"expression": expression, "returnByValue": True,
                               "awaitPromise": await_promise}, bound=bound)
        if "exceptionDetails" in result:
            raise PageError("%s threw: %s" % (expression[:80],
                                              _exception_text(result["exceptionDetails"])))
        return result.get("result", {}).get("value")

    def wait_for(self, expression, what=None, bound=CONDITION_BOUND, interval=0.05):
        """Waits until expression is truthy in the page; gives its value. A script error while
        the page is being replaced counts as not yet."""
        what = what or expression
        deadline = time.monotonic() + bound
        last_error = None
        while True:
            try:
                value = self.evaluate(expression, bound=max(1, deadline - time.monotonic()))
                if value:
                    return value
            except Timeout:
                pass
            except BrowserGone:
                raise
            except PageError as error:
                last_error = error
            if time.monotonic() > deadline:
                raise Timeout("waited %d s for %s%s" % (
                    bound, what, " (last error: %s)" % last_error if last_error else ""))
            self._read(interval)

    def rect(self, selector):
        """The element's bounding rectangle in CSS pixels of the viewport: x, y, width, height."""
        value = self.evaluate(
            "(() => { const e = document.querySelector(%s); if (!e) return null;"
            " const r = e.getBoundingClientRect();"
            " return [r.x, r.y, r.width, r.height, window.scrollX, window.scrollY]; })()" %
            json.dumps(selector))
        if value is None:
            raise PageError("no element %s in the page" % selector)
        return value

    def click(self, x, y):
        """A real left click at viewport coordinates (CSS pixels): the mouse moves there, is
        pressed and released, as a person's hand does, and the page gets a user gesture."""
        self.command("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        for kind in ("mousePressed", "mouseReleased"):
            self.command("Input.dispatchMouseEvent",
                         {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def click_element(self, selector):
        """A real click at the centre of the element; gives the point clicked."""
        x, y, width, height, _, _ = self.rect(selector)
        point = (x + width / 2, y + height / 2)
        self.click(*point)
        return point

    def screenshot(self, path, selector=None, clip=None):
        """Writes a PNG of the viewport, or of the element's rectangle, or of clip (x, y, width,
        height in CSS pixels of the viewport). The picture has the device's pixels: twice the CSS
        size at scale 2."""
        params = {"format": "png"}
        if selector:
            x, y, width, height, scroll_x, scroll_y = self.rect(selector)
            clip = (x + scroll_x, y + scroll_y, width, height)
        if clip:
            x, y, width, height = clip
            params["clip"] = {"x": x, "y": y, "width": width, "height": height, "scale": 1}
        data = self.command("Page.captureScreenshot", params)["data"]
        Path(path).write_bytes(base64.b64decode(data))
        return path

    def add_binding(self, name, callback):
        """Gives the page a function window[name](text); each call runs callback(text) here,
        while the harness waits for anything. Added before navigate, it is there from the page's
        first script on."""
        self._bindings[name] = callback
        self.command("Runtime.addBinding", {"name": name})

    def listen(self, method, callback):
        """Runs callback(params) for every event of that name (for example
        DeviceAccess.deviceRequestPrompted once DeviceAccess is enabled), while the harness
        waits for anything."""
        self._listeners.setdefault(method, []).append(callback)

    def said(self):
        """What the page said, for a failure's message."""
        lines = ["console %s: %s" % entry for entry in self.console[-20:]]
        lines += ["exception: %s" % text for text in self.exceptions[-10:]]
        lines += ["log %s: %s" % entry for entry in self.log_entries[-10:]]
        return "\n".join(lines) or "(nothing)"

    # --- the end ---

    def close(self):
        """Closes the browser and ends everything started with it; gives the exit status of the
        command (the prefix's, when there is one)."""
        if self._closed:
            return self.process.returncode
        self._closed = True
        try:
            if self.process.poll() is None:
                try:
                    self._send("Browser.close", session=False)
                except BrowserGone:
                    pass
            os.close(self._to_browser)  # the browser also ends when its command pipe closes
            self._to_browser = -1
            if not _wait(self.process, CLOSE_BOUND):
                _signal_group(self.process.pid, signal.SIGTERM)
                if not _wait(self.process, CLOSE_BOUND):
                    _signal_group(self.process.pid, signal.SIGKILL)
                    self.process.wait()
        finally:
            # Whatever the browser left behind in its group (a crash handler, a helper) goes too,
            # and is gone (reaped) before this returns.
            _signal_group(self.process.pid, signal.SIGKILL)
            deadline = time.monotonic() + CLOSE_BOUND
            while _group_alive(self.process.pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if self._to_browser >= 0:
                os.close(self._to_browser)
            os.close(self._from_browser)
            if self.process.stdin:
                try:
                    self.process.stdin.close()
                except OSError:
                    pass
            self._close_log()
            if self._own_profile:
                shutil.rmtree(self.user_data_dir, ignore_errors=True)
            shutil.rmtree(self._own_folders, ignore_errors=True)
        return self.process.returncode

    def _close_log(self):
        if self._own_log:
            self._log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def _wait(process, bound):
    try:
        process.wait(timeout=bound)
        return True
    except subprocess.TimeoutExpired:
        return False


def _signal_group(pgid, signum):
    try:
        os.killpg(pgid, signum)
    except (ProcessLookupError, PermissionError):
        pass


def _group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def _remote_text(arg):
    if "value" in arg:
        return str(arg["value"])
    return arg.get("description") or arg.get("unserializableValue") or arg.get("type", "")


def _exception_text(details):
    exception = details.get("exception", {})
    text = exception.get("description") or details.get("text", "")
    where = details.get("url", "")
    if where:
        text += " (%s:%s)" % (where, details.get("lineNumber", "?"))
    return text


class ManagedPolicy:
    """The managed Chromium policy that lets an origin use both of the controller's HID devices
    without a chooser (WebHidAllowDevicesForUrls: decimal IDs, the exact origin with its port).
    Written on entering, removed on leaving, whatever happened. extra adds other policies, e.g.
    {"DefaultWebHidGuardSetting": 2}: every request for a device refused."""

    def __init__(self, origin, devices=(BOOTLOADER, CONTROLLER), folder=POLICY_DIR, extra=None):
        self.origin = origin  # None: no device granted
        self.devices = devices
        self.extra = extra or {}  # other policies, by name
        self.folder = Path(folder)
        self.path = self.folder / ("%s%d.json" % (POLICY_PREFIX, os.getpid()))
        self._made = []
        self._lock = None

    def policy(self):
        policy = dict(self.extra)
        if self.origin:
            policy["WebHidAllowDevicesForUrls"] = [{
                "devices": [{"vendor_id": vid, "product_id": pid} for vid, pid in self.devices],
                "urls": [self.origin]}]
        return policy

    def __enter__(self):
        # One managed policy at a time on the machine: two runs granting different origins (two
        # test runs in different build folders, a person's run beside them) would each take the
        # other's grant, as Chromium lets one file's value of a policy win.
        self._lock = open(POLICY_LOCK, "a")
        deadline = time.monotonic() + POLICY_LOCK_BOUND
        while True:
            try:
                fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    self._lock.close()
                    raise Timeout("waited %d s for the managed policy, held by another run (%s)" %
                                  (POLICY_LOCK_BOUND, POLICY_LOCK))
                time.sleep(0.2)
        remove_stale_policies(self.folder)
        for folder in reversed([self.folder, *self.folder.parents]):
            if not folder.exists():
                folder.mkdir()
                self._made.append(folder)
        self.path.write_text(json.dumps(self.policy(), indent=1) + "\n")
        return self

    def __exit__(self, *exc):
        self.remove()
        return False

    def remove(self):
        self.path.unlink(missing_ok=True)
        # The folders made for it go too when nothing else is in them.
        for folder in reversed(self._made):
            try:
                folder.rmdir()
            except OSError:
                break
        self._made = []
        if self._lock:
            self._lock.close()  # lets the next run have it
            self._lock = None


def remove_stale_policies(folder=POLICY_DIR):
    """Removes the policy files of runs whose process is gone (a run that was killed)."""
    folder = Path(folder)
    if not folder.is_dir():
        return
    for path in folder.glob(POLICY_PREFIX + "*.json"):
        pid = path.stem[len(POLICY_PREFIX):]
        if pid.isdigit() and not Path("/proc/" + pid).exists():
            path.unlink(missing_ok=True)


def end_on_signals():
    """Makes SIGTERM and SIGHUP end the program through its finally clauses, as Ctrl-C does, so
    that a test ended by its runner still removes its policy file and ends its browser."""
    def leave(signum, _frame):
        raise SystemExit(128 + signum)
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, leave)


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass

    def end_headers(self):
        # Always the files as they are now: a page rebuilt between runs is never taken from cache.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


class StaticServer:
    """A folder served on 127.0.0.1 at a free port, from a thread of its own."""

    def __init__(self, folder, port=0):
        self.folder = str(folder)
        handler = functools.partial(_QuietHandler, directory=self.folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.origin = "http://127.0.0.1:%d" % self.port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return "%s/%s" % (self.origin, path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def main():
    import argparse
    import contextlib
    parser = argparse.ArgumentParser(
        description="Open a URL in headless Chromium (optionally under a command such as "
                    "controller-bed ... --) and print what the page said.")
    parser.add_argument("url", help="the URL, or with --serve a path inside the folder")
    parser.add_argument("--prefix", default="", help="the command Chromium runs under")
    parser.add_argument("--serve", metavar="DIR", help="serve DIR on 127.0.0.1 first")
    parser.add_argument("--policy", action="store_true",
                        help="grant the URL's origin both HID devices by managed policy")
    parser.add_argument("--expression", action="append", default=[],
                        help="JavaScript to evaluate once the page has loaded (awaited)")
    parser.add_argument("--screenshot", metavar="PNG")
    args = parser.parse_args()
    end_on_signals()
    with contextlib.ExitStack() as stack:
        url = args.url
        if args.serve:
            url = stack.enter_context(StaticServer(args.serve)).url(args.url)
        if args.policy:
            origin = "/".join(url.split("/")[:3])
            stack.enter_context(ManagedPolicy(origin))
        page = stack.enter_context(ChromiumPage(prefix=shlex.split(args.prefix)))
        page.navigate(url)
        for expression in args.expression:
            print(json.dumps(page.evaluate(expression)))
        if args.screenshot:
            page.screenshot(args.screenshot)
        print(page.said())
    return 0


if __name__ == "__main__":
    sys.exit(main())
