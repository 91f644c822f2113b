#!/usr/bin/env python3
"""Runs inside controller-bed, against tests/bed/reader_queues_model.py behind /dev/hidraw0: what
the node's input queues hold for the programs that read it. Writes what it found to RESULT, one
"name value" a line, and exits 0 once it got that far.

    node_readers_in_bed.py CASE RESULT
"""

import errno
import fcntl
import os
import select
import sys
import time

NODE = "/dev/hidraw0"
BOUND = 120  # seconds for an answer on a loaded machine


HIDIOCGRAWINFO = 0x80084803  # _IOR('H', 0x03, struct hidraw_devinfo)


def open_node():
    deadline = time.monotonic() + BOUND
    while True:
        try:
            fd = os.open(NODE, os.O_RDWR | os.O_NONBLOCK)
            break
        except FileNotFoundError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.01)
    # A first request on the open, as every HID program makes (its IDs): answered, it shows the
    # bed has taken the open as a reader (umockdev's worker accepts a connection in its own time
    # after open() returns).
    info = fcntl.ioctl(fd, HIDIOCGRAWINFO, bytes(8))
    if info[4:8] != bytes([0x09, 0x12, 0x01, 0x00]):
        raise SystemExit("not the model's node: %s" % info.hex())
    return fd


def echo_request(marker):
    return bytes([0, 0x01, marker]) + bytes(62)


def flood_request(count, size):
    return bytes([0, 0x02, count & 0xFF, count >> 8, size & 0xFF, (size >> 8) & 0xFF,
                  size >> 16]) + bytes(58)


def wait_readable(fd):
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    if not poller.poll(BOUND * 1000):
        raise SystemExit("no input report within %d s" % BOUND)


def read_all(fd, size=65536):
    """Every report waiting for this reader now."""
    reports = []
    while True:
        try:
            reports.append(os.read(fd, size))
        except OSError as error:
            if error.errno != errno.EAGAIN:
                raise
            return reports


def bed_memory():
    fields = {}
    with open("/proc/%d/status" % os.getppid()) as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.split()[0] if value.split() else ""
    return int(fields["VmHWM"]), int(fields["VmRSS"])


def two_readers(result):
    # Two opens of the node: each gets every answer, whichever wrote the request.
    first, second = open_node(), open_node()
    for marker, writer in [(0x11, first), (0x22, second)]:
        os.write(writer, echo_request(marker))
        wait_readable(writer)
        for name, fd in [("first", first), ("second", second)]:
            reports = read_all(fd)
            result.write("%s_%02x %s\n" % (name, marker, ",".join(r[:2].hex() for r in reports)))


def queue_bound(result):
    # A reader that does not read holds what hidraw holds for it; the rest is dropped for it.
    fd = open_node()
    os.write(fd, flood_request(100, 64))
    wait_readable(fd)
    reports = read_all(fd)
    result.write("held %d\n" % len(reports))
    result.write("numbers %s\n" % ",".join(str(r[0] | r[1] << 8) for r in reports))


def report_size(result):
    # A report longer than any HID transport hands the kernel never reaches a reader.
    fd = open_node()
    os.write(fd, flood_request(1, 16385))
    os.write(fd, flood_request(1, 16384))
    os.write(fd, echo_request(0x33))  # its answer comes after both: the last one read
    wait_readable(fd)
    reports = []
    while not reports or reports[-1][:2] != bytes([0x01, 0x33]):
        wait_readable(fd)
        reports += read_all(fd)
    result.write("lengths %s\n" % ",".join(str(len(r)) for r in reports))


def flood(result):
    # A model answering each request with thousands of long reports, none of them read: the
    # bed's memory stays what one request's answers take, however many requests come.
    fd = open_node()
    requests = 8
    for i in range(requests):
        os.write(fd, flood_request(9999, 4096))
        # Served after the flood's answers took effect (the bed serves a request only once what
        # the previous one scheduled at once has been applied).
        os.write(fd, echo_request(i))
        if i == 0:
            result.write("after_first %d %d\n" % bed_memory())
    result.write("after_last %d %d\n" % bed_memory())


CASES = {"two-readers": two_readers, "queue-bound": queue_bound, "report-size": report_size,
         "flood": flood}

if __name__ == "__main__":
    with open(sys.argv[2], "w") as out:
        CASES[sys.argv[1]](out)
