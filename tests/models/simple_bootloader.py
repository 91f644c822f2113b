#!/usr/bin/env python3
"""A bootloader of one's own, spoken to over the device-model protocol of updater-sim (and of
controller-bed): it keeps no flash, answers every request with the request's packet number plus 1,
the echoed checksum and the running device checksum, and re-enumerates as the normal-mode
controller after the start command."""
import sys

def le32(b, at):
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)

def put16(b, at, v):
    b[at] = v & 0xff; b[at + 1] = (v >> 8) & 0xff

def put32(b, at, v):
    for i in range(4):
        b[at + i] = (v >> (8 * i)) & 0xff

length = written = checksum = 0
last = 0
for line in sys.stdin:
    f = line.split()
    if f[0] == 'hello':
        print('# a bootloader, plugged in at start')
        print('plug 0 boot 4b31 9c02')
        print('ok', flush=True)
        continue
    req = bytes.fromhex(f[3])
    code, number = le32(req, 1), le32(req, 5)
    ans = bytearray(65)
    put16(ans, 1, sum(req[1:65]) & 0xffff)
    put32(ans, 5, number + 1)
    delay = 1
    if code == 0xa6:
        ans[9] = 35
    elif code == 0xb1:
        put32(ans, 9, 0x4a21)
    elif code == 0xa0:
        length, written, checksum = le32(req, 13), 0, 0
        n = min(length, 48)
        last = sum(req[17:17 + n]); written = n; checksum = last & 0xffff
        put16(ans, 9, checksum)
        delay = 150
    elif code == 0x00:
        n = min(length - written, 56)
        last = sum(req[9:9 + n]); written += n; checksum = (checksum + last) & 0xffff
        put16(ans, 9, checksum)
    elif code == 0xff:
        checksum = (checksum - last) & 0xffff; last = 0
    elif code == 0xab:
        print('unplug 50 boot')
        print('plug 550 pad 4b32 7e21 usb 4b32 7e21')
        print('ok', flush=True)
        continue
    print('in %d boot %s' % (delay, ans.hex()))
    print('ok', flush=True)
