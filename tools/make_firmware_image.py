#!/usr/bin/env python3
"""Writes the controller firmware image that travels inside the updater's window.

Outputs (paths relative to the top of the tree):
  resources/WMX3R415_V10_20150203_A34A.hex  the image as Intel HEX text, the lines of Memo1
  image/expected_checksum.cpp               ExpectedDeviceChecksum, the sum of the image bytes mod 65536

The image is a pure function of this script: no clock, no outside randomness. Run it again and both
files come out byte for byte the same. `--check` compares instead of writing (exit status 1 when a
file is stale).

Record layout of the HEX file, which the updater's reader relies on: one extended linear address
record (upper address 0), 1322 data records at gap-free ascending addresses from 0 (1321 of 16 bytes
and a last one of 4), a start linear address record, the end-of-file record and an empty last line.
"""

import argparse
import struct
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
HEX_PATH = ROOT / "resources" / "WMX3R415_V10_20150203_A34A.hex"
CHECKSUM_PATH = ROOT / "image" / "expected_checksum.cpp"

IMAGE_SIZE = 21140  # 0x5294: 1321 records of 16 bytes and one of 4
RECORD_SIZE = 16
# The image's name carries its byte sum; the erased-flash padding is balanced to reach it.
TARGET_SUM = 0xA34A

RAM_TOP = 0x20001800  # initial stack pointer: top of the controller's 6 KiB of RAM
VECTOR_COUNT = 48  # 16 core exceptions and 32 interrupt lines
CODE_END = 0x4400  # code and its literal pools below this offset, constant tables above


class Xorshift32:
    """A small fixed-seed generator, so that the image never depends on Python's own."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def below(self, n):
        return self.next() % n


def thumb_bl(source, target):
    """The two half-words of a Thumb BL from source to target."""
    offset = (target - (source + 4)) >> 1
    offset &= 0x3FFFFF
    return [0xF000 | (offset >> 11), 0xF800 | (offset & 0x7FF)]


def body_halfword(rng):
    """One instruction of the ordinary kind found in a small controller's application."""
    kind = rng.below(10)
    rd = rng.below(8)
    rs = rng.below(8)
    if kind == 0:  # movs rd, #imm8
        return 0x2000 | (rd << 8) | rng.below(256)
    if kind == 1:  # cmp rd, #imm8
        return 0x2800 | (rd << 8) | rng.below(64)
    if kind == 2:  # adds rd, rs, rn
        return 0x1800 | (rng.below(8) << 6) | (rs << 3) | rd
    if kind == 3:  # ldr rd, [rs, #imm5*4]
        return 0x6800 | (rng.below(8) << 6) | (rs << 3) | rd
    if kind == 4:  # str rd, [rs, #imm5*4]
        return 0x6000 | (rng.below(8) << 6) | (rs << 3) | rd
    if kind == 5:  # ldrb rd, [rs, #imm5]
        return 0x7800 | (rng.below(32) << 6) | (rs << 3) | rd
    if kind == 6:  # lsls rd, rs, #imm5
        return 0x0000 | (rng.below(31) + 1 << 6) | (rs << 3) | rd
    if kind == 7:  # ands / orrs / eors rd, rs
        return 0x4000 | ([0, 1, 12][rng.below(3)] << 6) | (rs << 3) | rd
    if kind == 8:  # short conditional branch forwards
        return 0xD000 | (rng.below(14) << 8) | rng.below(8)
    return 0x4600 | (rs << 3) | rd  # mov rd, rs


def build_code(rng, start, end):
    """Functions with prologue, body, epilogue and literal pool, laid out from start to end.

    Returns the code bytes and the offsets of the functions' entry points."""
    code = bytearray()
    entries = []
    while True:
        address = start + len(code)
        body_length = 12 + rng.below(60)
        # room for prologue, body, calls, epilogue, alignment and a literal pool of 4 words
        if address + 2 * (2 * body_length + 8) + 4 + 16 > end:
            break
        entries.append(address)
        halfwords = [0xB500 | (0xF0 if rng.below(2) else 0x30)]  # push {r4-r7 / r4-r5, lr}
        for _ in range(body_length):
            if entries[:-1] and rng.below(12) == 0:
                source = address + 2 * len(halfwords)
                halfwords.extend(thumb_bl(source, entries[rng.below(len(entries) - 1)]))
            else:
                halfwords.append(body_halfword(rng))
        halfwords.append(halfwords[0] | 0x0800)  # pop {..., pc}
        for halfword in halfwords:
            code += struct.pack("<H", halfword)
        while (start + len(code)) % 4:
            code += struct.pack("<H", 0x46C0)  # nop
        for _ in range(rng.below(5)):  # literal pool: peripheral and RAM addresses, constants
            choice = rng.below(3)
            if choice == 0:
                word = 0x40000000 | (rng.below(0x100) << 8) | (rng.below(64) << 2)
            elif choice == 1:
                word = 0x20000000 | (rng.below(0x1800) & ~3)
            else:
                word = rng.next()
            code += struct.pack("<I", word)
    code += b"\xff" * (end - start - len(code))
    return code, entries


def crc16_table():
    table = bytearray()
    for byte in range(256):
        crc = byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
        table += struct.pack("<H", crc & 0xFFFF)
    return table


def stick_curve():
    """Response curve of the analogue sticks: 128 entries, dead zone then a gentle slope."""
    curve = bytearray()
    for i in range(128):
        value = 0 if i < 8 else min(127, ((i - 8) * (i - 8) // 113) + (i - 8) * 2 // 3)
        curve.append(value)
    return curve


def usb_string(text):
    encoded = text.encode("utf-16-le")
    return bytes([2 + len(encoded), 3]) + encoded


def usb_descriptors():
    device = struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0200, 0, 0, 0, 64, 0x4B32, 0x7E21, 0x0100, 1, 2,
                         3, 1)
    report = bytes([
        0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,  # generic desktop, game pad, application
        0x15, 0x00, 0x25, 0x01, 0x35, 0x00, 0x45, 0x01, 0x75, 0x01, 0x95, 0x0E,
        0x05, 0x09, 0x19, 0x01, 0x29, 0x0E, 0x81, 0x02,  # 14 buttons
        0x95, 0x02, 0x81, 0x01,  # padding
        0x05, 0x01, 0x25, 0x07, 0x46, 0x3B, 0x01, 0x75, 0x04, 0x95, 0x01, 0x65, 0x14,
        0x09, 0x39, 0x81, 0x42, 0x65, 0x00, 0x95, 0x01, 0x81, 0x01,  # hat switch
        0x26, 0xFF, 0x00, 0x46, 0xFF, 0x00, 0x09, 0x30, 0x09, 0x31, 0x09, 0x32, 0x09, 0x35,
        0x75, 0x08, 0x95, 0x04, 0x81, 0x02,  # four stick axes
        0xC0,
    ])
    configuration = struct.pack("<BBHBBBBB", 9, 2, 41, 1, 1, 0, 0x80, 250)
    interface = struct.pack("<BBBBBBBBB", 9, 4, 0, 0, 2, 3, 0, 0, 0)
    hid = struct.pack("<BBHBBBH", 9, 0x21, 0x0111, 0, 1, 0x22, len(report))
    endpoint_in = struct.pack("<BBBBHB", 7, 5, 0x81, 3, 64, 1)
    endpoint_out = struct.pack("<BBBBHB", 7, 5, 0x02, 3, 64, 1)
    blob = device + configuration + interface + hid + endpoint_in + endpoint_out + report
    blob += bytes([4, 3, 0x09, 0x04])  # language: English (United States)
    blob += usb_string("Wired Controller")
    blob += usb_string("Wired Gamepad")
    blob += usb_string("WMX3R415")
    return blob


def build_image():
    rng = Xorshift32(0x3A34A415)
    vector_bytes = 4 * VECTOR_COUNT
    code, entries = build_code(rng, vector_bytes, CODE_END)

    # Core exception handlers are the first functions; interrupt lines without a handler of their
    # own share the default one, as a small application's start-up code arranges it.
    reset, nmi, hard_fault, svc, pend_sv, sys_tick, default = entries[:7]
    own_irq = {2: entries[7], 5: entries[8], 12: entries[9], 20: entries[10]}  # USB, timers, ADC
    vectors = [RAM_TOP, reset | 1, nmi | 1, hard_fault | 1] + [0] * 7 + [svc | 1, 0, 0,
                                                                          pend_sv | 1, sys_tick | 1]
    vectors += [(own_irq.get(line, default)) | 1 for line in range(VECTOR_COUNT - 16)]
    image = bytearray(struct.pack("<%dI" % VECTOR_COUNT, *vectors)) + code

    version = b"WMX3R415 V1.0 2015-02-03\x00"
    tables = version + bytes(-len(version) % 4)
    tables += crc16_table() + stick_curve() + usb_descriptors()
    tables += bytes(-len(tables) % 4)
    image += tables

    trailer = struct.pack("<II", 0x5A3C0010, IMAGE_SIZE)  # image header word and length
    padding_length = IMAGE_SIZE - len(image) - len(trailer)
    assert padding_length > 300, "the padding must leave room to balance the byte sum"
    rest = (sum(image) + sum(trailer)) & 0xFFFF
    needed = (TARGET_SUM - rest) & 0xFFFF
    # Largest sum of the padding that is congruent to `needed` and that the padding can hold.
    most = padding_length * 0xFF
    padding_sum = needed + ((most - needed) // 0x10000) * 0x10000
    full, remainder = divmod(padding_sum, 0xFF)
    padding = b"\xff" * full + (bytes([remainder]) if remainder else b"")
    padding += bytes(padding_length - len(padding))
    image += padding + trailer

    assert len(image) == IMAGE_SIZE
    assert sum(image) & 0xFFFF == TARGET_SUM
    return bytes(image), reset | 1


def record(address, kind, data):
    fields = bytes([len(data), address >> 8, address & 0xFF, kind]) + data
    checksum = (-sum(fields)) & 0xFF
    return ":" + (fields + bytes([checksum])).hex().upper()


def hex_text(image, entry):
    lines = [record(0, 0x04, b"\x00\x00")]
    for address in range(0, len(image), RECORD_SIZE):
        lines.append(record(address, 0x00, image[address:address + RECORD_SIZE]))
    lines.append(record(0, 0x05, struct.pack(">I", entry)))
    lines.append(record(0, 0x01, b""))
    lines.append("")  # the empty last line
    assert len(lines) == 1326
    # A final line break after the empty line: line lists drop nothing and add nothing.
    return "\n".join(lines) + "\n"


def checksum_source(checksum):
    return (
        "// Written by tools/make_firmware_image.py together with resources/"
        "WMX3R415_V10_20150203_A34A.hex;\n"
        "// run the tool rather than editing the value, so that image and checksum stay a pair.\n"
        '#include "image/expected_checksum.h"\n'
        "\n"
        "const std::uint16_t ExpectedDeviceChecksum = 0x%04X;\n" % checksum)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the files in the tree instead of writing them")
    args = parser.parse_args()

    image, entry = build_image()
    checksum = sum(image) & 0xFFFF
    outputs = {
        HEX_PATH: hex_text(image, entry).encode("ascii"),
        CHECKSUM_PATH: checksum_source(checksum).encode("ascii"),
    }
    stale = False
    for path, content in outputs.items():
        if args.check:
            if not path.exists() or path.read_bytes() != content:
                print("stale: %s" % path.relative_to(ROOT))
                stale = True
        else:
            path.write_bytes(content)
    print("ExpectedDeviceChecksum = 0x%04X (%d bytes from address 0)" % (checksum, len(image)))
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
