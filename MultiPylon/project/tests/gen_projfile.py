#!/usr/bin/env python3
"""Independent writer of the project file container, for the tests.

Written from the container's format table alone: a 96-byte header, a
directory of 32-byte entries (CRC-32 unaligned at byte 11), payloads padded
with zeros to a multiple of 16; the BUFF payload unpadded, with its CRC-32.

usage: gen_projfile.py OUT [--reserved N] [--devtype T] [--bind S]
                       [--magic PRJ|TPL] [--word88 N] ITEM...
ITEM is TAG=FILE (a tag payload from a file) or BUFF=FILE (the data buffer
image, written where it stands in the list).
"""
import struct
import sys
import zlib

NAMES = {
    9: "CHIPDATA", 16: "ALOGFILE", 17: "FPGAFILE", 18: "APPFILE", 21: "BUFF",
    22: "BUFFINFO", 23: "OPTION", 24: "CONFIG", 25: "ALVBUFF", 26: "FPGAFILEG8",
    27: "SNCFG", 28: "DRVVOLTAGE", 29: "DRVTIME", 30: "SYSTEM", 31: "FACTORYMODE",
    32: "EMMCOPTION", 33: "SECURE", 34: "PROJINFO", 99: "MULTIFILESINFO",
    100: "FILEINFO", 101: "CREATEPARA",
}


def header_checksum(head92):
    words = struct.unpack("<23I", head92)
    total = sum(words) & 0xFFFFFFFF
    rotated = ((total << 3) | (total >> 29)) & 0xFFFFFFFF
    return ~rotated & 0xFFFFFFFF


def main(argv):
    out = argv[1]
    reserved, devtype, bind, magic, word88 = 25, b"", b"", b"PRJ\x19", 0
    items = []
    i = 2
    while i < len(argv):
        a = argv[i]
        if a == "--reserved":
            reserved = int(argv[i + 1]); i += 2
        elif a == "--devtype":
            devtype = argv[i + 1].encode(); i += 2
        elif a == "--bind":
            bind = argv[i + 1].encode(); i += 2
        elif a == "--magic":
            magic = argv[i + 1].encode() + b"\x19"; i += 2
        elif a == "--word88":
            word88 = int(argv[i + 1], 0); i += 2
        else:
            tag, path = a.split("=", 1)
            with open(path, "rb") as f:
                items.append((tag, f.read()))
            i += 1

    pos = 96 + 32 * reserved
    entries = []
    body = b""
    for tag, data in items:
        if tag == "BUFF":
            tid, crc, pad = 21, zlib.crc32(data) & 0xFFFFFFFF, 0
        else:
            tid, crc = int(tag), zlib.crc32(data) & 0xFFFFFFFF
            pad = (16 - len(data) % 16) % 16
        name = NAMES.get(tid, "UNKNOWN").encode()[:11].ljust(11, b"\0")
        entries.append(struct.pack("<IIHBI11s6s", pos, len(data), 1, tid, crc, name, b"\0" * 6))
        body += data + b"\0" * pad
        pos += len(data) + pad

    head = magic + struct.pack("<iI", len(entries), 0)
    head += devtype[:15].ljust(16, b"\0") + bind[:15].ljust(16, b"\0")
    head += struct.pack("<II", 0, 0) + b"\0" * 32 + struct.pack("<II", 0x110, word88)
    assert len(head) == 92
    head += struct.pack("<I", header_checksum(head))

    directory = b"".join(entries) + b"\0" * (32 * (reserved - len(entries)))
    with open(out, "wb") as f:
        f.write(head + directory + body)


if __name__ == "__main__":
    main(sys.argv)
