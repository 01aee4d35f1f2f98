#!/usr/bin/env python3
# Independent PNG reader for the screenshot tests: checks the signature,
# every chunk's CRC and the IHDR fields, inflates the IDAT stream with zlib
# and writes the raw scanlines to the output file.
import struct
import sys
import zlib


def fail(msg):
    sys.stderr.write("png_check: %s\n" % msg)
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        fail("usage: png_check.py IN.png OUT.raw")
    data = open(sys.argv[1], "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("bad signature")
    pos = 8
    chunks = []
    while pos < len(data):
        if pos + 8 > len(data):
            fail("truncated chunk header")
        length, ctype = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            fail("truncated chunk")
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(ctype + body) & 0xFFFFFFFF != crc:
            fail("bad CRC in %r" % ctype)
        chunks.append((ctype, body))
        pos += 12 + length
    types = [c[0] for c in chunks]
    if types != [b"IHDR", b"IDAT", b"IEND"]:
        fail("chunk order %r" % types)
    w, h, depth, ctype, comp, filt, inter = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, ctype, comp, filt, inter) != (8, 2, 0, 0, 0):
        fail("unexpected IHDR fields")
    raw = zlib.decompress(chunks[1][1])
    if len(raw) != (3 * w + 1) * h:
        fail("inflated size %d" % len(raw))
    open(sys.argv[2], "wb").write(raw)
    print(w, h)


main()
