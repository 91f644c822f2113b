#!/usr/bin/env python3
"""A device model for the bed's own tests of its nodes' input queues, over the device-model
protocol of updater-sim: one interface, "dev", plugged in at start. A report written to it is a
request, report ID first:

    00 01 ...                      one answer: the request itself, 64 bytes after the ID
    00 02 N(le16) SIZE(le24)       N answers of SIZE bytes after the ID, each starting with its
                                   number (le16), all at once
"""
import sys

for line in sys.stdin:
    fields = line.split()
    if fields[0] == "hello":
        print("plug 0 dev 1209 0001")
        print("ok", flush=True)
        continue
    request = bytes.fromhex(fields[3]).ljust(65, b"\0")
    if request[1] == 0x01:
        print("in 0 dev %s" % request[:65].hex())
    elif request[1] == 0x02:
        count = request[2] | request[3] << 8
        size = request[4] | request[5] << 8 | request[6] << 16
        filler = "ab" * (size - 2)
        for number in range(count):
            print("in 0 dev 00%02x%02x%s" % (number & 0xFF, number >> 8, filler))
    print("ok", flush=True)
