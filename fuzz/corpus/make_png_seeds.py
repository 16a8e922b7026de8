#!/usr/bin/env python3
# Writes the small PNG seeds of fuzz/corpus/png/: one of each colour type and bit depth the
# decoder must handle, with palette transparency, a tRNS key and Adam7 interlacing.
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "png")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_row(samples, depth):
    if depth >= 8:
        fmt = ">" + ("B" if depth == 8 else "H") * len(samples)
        return struct.pack(fmt, *samples)
    bits, out, n = 0, bytearray(), 0
    for s in samples:
        bits = (bits << depth) | s
        n += depth
        if n == 8:
            out.append(bits)
            bits, n = 0, 0
    if n:
        out.append(bits << (8 - n))
    return bytes(out)


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def image_data(width, height, ctype, depth, pixel, interlaced):
    raw = bytearray()
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        for y in range(y0, height, dy):
            xs = list(range(x0, width, dx))
            if not xs:
                continue
            samples = [v for x in xs for v in pixel(x, y)]
            raw += b"\x00" + pack_row(samples, depth)
    return zlib.compress(bytes(raw), 9)


def png(width, height, ctype, depth, pixel, extra=b"", interlaced=False):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 1 if interlaced else 0)
    body = chunk(b"IHDR", ihdr) + extra
    body += chunk(b"IDAT", image_data(width, height, ctype, depth, pixel, interlaced))
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IEND", b"")


SEEDS = {
    "rgba8_1x1.png": png(1, 1, 6, 8, lambda x, y: (255, 0, 0, 128)),
    "rgba8_adam7_5x5.png": png(5, 5, 6, 8, lambda x, y: (x * 50, y * 50, 7, 255 - x * y), interlaced=True),
    "rgb16_2x2.png": png(2, 2, 2, 16, lambda x, y: (x * 65535, y * 40000, 1234)),
    "gray1_9x2.png": png(9, 2, 0, 1, lambda x, y: ((x + y) % 2,)),
    "gray16_trns_3x1.png": png(3, 1, 0, 16, lambda x, y: (x * 1000,), chunk(b"tRNS", struct.pack(">H", 1000))),
    "graya8_2x3.png": png(2, 3, 4, 8, lambda x, y: (x * 200, y * 100)),
    "palette4_trns_4x4.png": png(4, 4, 3, 4, lambda x, y: ((x + y) % 3,),
                                 chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255, 63, 81, 181]))
                                 + chunk(b"tRNS", bytes([0, 128]))),
    "rgb8_bkgd_gama_2x1.png": png(2, 1, 2, 8, lambda x, y: (10, 20, 30 + x),
                                  chunk(b"gAMA", struct.pack(">I", 45455))
                                  + chunk(b"bKGD", struct.pack(">HHH", 255, 255, 255))),
}

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
