#!/usr/bin/env python3
"""Runs a command on a virtual X display of its own:
    with_display.py [--screen WIDTHxHEIGHT] [--any-user] COMMAND [ARGS...]

Xvfb picks a free display number itself (-displayfd), so tests that start displays at the same
moment never race for one, as `xvfb-run -a` can (two of them may pick the same number, and one
program then opens its window on the other's display). The screen is 1280x1024 unless --screen
says otherwise; --any-user lets every local user draw on it (a test that runs a program as another
user). The command's exit status is this program's.
"""

import os
import subprocess
import sys
import tempfile


def main():
    args = sys.argv[1:]
    screen = "1280x1024"
    any_user = False
    while args and args[0].startswith("--"):
        if args[0] == "--screen" and len(args) > 1:
            screen = args[1]
            args = args[2:]
        elif args[0] == "--any-user":
            any_user = True
            args = args[1:]
        else:
            break
    if not args:
        print("usage: with_display.py [--screen WIDTHxHEIGHT] [--any-user] COMMAND [ARGS...]",
              file=sys.stderr)
        return 2
    read_end, write_end = os.pipe()
    # -noreset: by default the server resets whenever its last client leaves. Until the program
    # under test has connected, the tests' own short-lived clients (each poll for its window) are
    # all it has, so it reset after every poll, rebuilding its keymaps (about 70 ms of processor
    # time each), just when the program was connecting.
    server_command = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen + "x24",
                      "-nolisten", "tcp", "-noreset"] + (["-ac"] if any_user else [])
    # What the server says is kept apart from the command's output: with other X servers on the
    # machine, -displayfd's search for a free number makes Xvfb report every number it found
    # taken, and those lines are none of the command's. They are shown only if the server went
    # away under the command: a program that lost its display is then told apart from a program
    # that failed on its own.
    server_log = tempfile.TemporaryFile()
    server = subprocess.Popen(server_command, pass_fds=[write_end], stdout=subprocess.DEVNULL,
                              stderr=server_log)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        server.wait()
        server_log.seek(0)
        said = server_log.read().decode(errors="replace").strip().splitlines()[-5:]
        print("with_display.py: Xvfb gave no display", file=sys.stderr)
        for line in said:
            print("  Xvfb: " + line, file=sys.stderr)
        return 1
    display = ":" + number.decode().strip()
    env = dict(os.environ, DISPLAY=display)
    try:
        status = subprocess.run(args, env=env).returncode
        if server.poll() is not None:
            server_log.seek(0)
            said = server_log.read().decode(errors="replace").strip().splitlines()[-5:]
            print("with_display.py: Xvfb %s ended with status %d while the command ran "
                  "(the command's status: %d)" % (display, server.returncode, status),
                  file=sys.stderr)
            for line in said:
                print("  Xvfb: " + line, file=sys.stderr)
        return status
    finally:
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()


if __name__ == "__main__":
    sys.exit(main())
