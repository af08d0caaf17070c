#!/usr/bin/env python3
"""Reads a grey PNG back on its own (chunk checksums, deflate, row filters)
and holds its ink against the boxes --boxes reported for it: ink in every
staff line's box, and none in the margin above and below all the boxes.
usage: png_ink.py PAGE.png BOXES.tsv"""
import struct
import sys
import zlib


def read_grey_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: no PNG signature")
    at, idat, header = 8, b"", None
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            sys.exit(f"{path}: bad checksum on {kind}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    if (depth, colour) != (8, 0):
        sys.exit(f"{path}: not 8-bit grey")
    raw, rows, above = zlib.decompress(idat), [], bytes(width)
    for y in range(height):
        kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            left = line[x - 1] if x else 0
            up, corner = above[x], above[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        above = line
    return rows


rows = read_grey_png(sys.argv[1])
boxes = [line.rstrip("\n").split("\t") for line in open(sys.argv[2])]
top = min(int(b[6]) for b in boxes)
bottom = max(int(b[8]) for b in boxes)
bad = [y for y in list(range(0, top)) + list(range(bottom + 1, len(rows))) if min(rows[y]) != 255]
if bad:
    sys.exit(f"ink in the margin, rows {bad[:5]}")
for b in boxes:
    if b[1] == "staff-line":
        left, up, right, down = map(int, b[5:9])
        if not any(min(rows[y][left:right + 1]) < 128 for y in range(up, down + 1)):
            sys.exit(f"no ink in {b}")
