#!/usr/bin/env python3
"""The serial number and product name each identity of the bed's controller reports, where a
program reads them: the HID device's uevent (HID_UNIQ, HID_NAME), HIDIOCGRAWUNIQ and HIDIOCGRAWNAME
on the hidraw node, and the USB device's serial and product attributes.

    identity_strings_test.py --bed BED

Each case runs this file inside the bed (--probe), which prints what it reads of the one hidraw
node as JSON; the case compares it with what the options say.
"""

import argparse
import fcntl
import glob
import json
import os
import subprocess
import sys

# The strings of a device without a serial number, as the kernel shows it: no attribute at all.
ABSENT = None

CASES = [
    # (bed options, vendor:product of the node, serial, product name)
    ([], "4b31:9c02", "", "Emulated pad"),
    (["--scenario", "normal-mode"], "4b32:7e21", "", "Emulated pad"),
    (["--serial", "bootloader=BL-7", "--product", "bootloader=Boot pad"], "4b31:9c02", "BL-7",
     "Boot pad"),
    (["--scenario", "normal-mode", "--serial", "controller=PAD-9", "--product",
      "controller=Game pad", "--serial", "bootloader=BL-7"], "4b32:7e21", "PAD-9", "Game pad"),
    (["--product", "bootloader="], "4b31:9c02", "", ""),
]


def read_ioctl_text(fd, number):
    length = 256
    request = (2 << 30) | (length << 16) | (ord("H") << 8) | number
    buffer = bytearray(length)
    fcntl.ioctl(fd, request, buffer, True)
    return bytes(buffer).split(b"\0", 1)[0].decode()


def attribute(path):
    try:
        with open(path) as file:
            return file.read().strip()
    except FileNotFoundError:
        return ABSENT


def probe():
    nodes = sorted(glob.glob("/sys/class/hidraw/hidraw*"))
    if len(nodes) != 1:
        print(json.dumps({"error": "%d hidraw nodes" % len(nodes)}))
        return 1
    # The node's parents: .../1-1 (USB device) /1-1:1.0 (interface) /0003:... (HID) /hidraw/hidrawN
    hid = os.path.dirname(os.path.dirname(os.path.realpath(nodes[0])))
    said = attribute(os.path.join(hid, "uevent")) or ""
    uevent = dict(line.split("=", 1) for line in said.splitlines() if "=" in line)
    usb = os.path.dirname(os.path.dirname(hid))
    fd = os.open("/dev/" + os.path.basename(nodes[0]), os.O_RDWR)
    try:
        raw_name, raw_uniq = read_ioctl_text(fd, 0x04), read_ioctl_text(fd, 0x08)
    finally:
        os.close(fd)
    vid, pid = uevent.get("HID_ID", "0:0:0").split(":")[1:]
    print(json.dumps({
        "ids": "%04x:%04x" % (int(vid, 16), int(pid, 16)),
        "HID_UNIQ": uevent.get("HID_UNIQ"), "HID_NAME": uevent.get("HID_NAME"),
        "HIDIOCGRAWUNIQ": raw_uniq, "HIDIOCGRAWNAME": raw_name,
        "serial": attribute(os.path.join(usb, "serial")),
        "product": attribute(os.path.join(usb, "product")),
    }))
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bed")
    parser.add_argument("--probe", action="store_true")
    args = parser.parse_args()
    if args.probe:
        return probe()
    failures = 0
    for options, ids, serial, name in CASES:
        run = subprocess.run([args.bed, *options, "--", sys.executable, os.path.abspath(__file__),
                              "--probe"], capture_output=True, text=True, timeout=300)
        lines = [line for line in run.stdout.splitlines() if line.startswith("{")]
        seen = json.loads(lines[-1]) if lines else {"error": run.stdout + run.stderr}
        wanted = {"ids": ids, "HID_UNIQ": serial, "HID_NAME": name, "HIDIOCGRAWUNIQ": serial,
                  "HIDIOCGRAWNAME": name, "serial": serial or ABSENT, "product": name or ABSENT}
        if seen != wanted:
            failures += 1
            print("FAILED %s:\n  wanted %s\n  seen   %s" % (" ".join(options) or "(default)",
                                                           wanted, seen))
        else:
            print("ok %s" % (" ".join(options) or "(default)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
