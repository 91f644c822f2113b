#!/usr/bin/env python3
"""Runs a command on a virtual X display of its own: with_display.py COMMAND [ARGS...]

Xvfb picks a free display number itself (-displayfd), so tests that start displays at the same
moment never race for one, as `xvfb-run -a` can. The command's exit status is this program's.
"""

import os
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        print("usage: with_display.py COMMAND [ARGS...]", file=sys.stderr)
        return 2
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        print("with_display.py: Xvfb gave no display", file=sys.stderr)
        return 1
    env = dict(os.environ, DISPLAY=":" + number.decode().strip())
    try:
        return subprocess.run(sys.argv[1:], env=env).returncode
    finally:
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()


if __name__ == "__main__":
    sys.exit(main())
