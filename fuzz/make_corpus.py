#!/usr/bin/env python3
"""Writes the seed corpus of the GIF reader's fuzz target into fuzz/corpus.
Small files that reach every kind of block, and larger ones (tens of KB) so
that the fuzzer starts from large frames, long codes, interlacing and a full
code table. Standard library only."""
import os
import random
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools"))
from make_logo import lzw_encode, sub_blocks  # noqa: E402


def header(width, height, colours=4):
    bits = max(colours.bit_length() - 2, 0)
    table = bytes(c for i in range(colours) for c in (i * 60 % 256, 255 - i, i * 7 % 256))
    return b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF0 | bits, 0, 0) + table


def image(width, height, pixels, code_size=2, flags=0, local=b""):
    return (b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, flags) + local + bytes((code_size,)) +
            sub_blocks(lzw_encode(pixels, code_size)))


def control(delay):
    return b"\x21\xF9\x04\x00" + struct.pack("<H", delay) + b"\x00\x00"


def interlaced(width, height, pixels):
    rows = []
    for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)):
        rows += list(range(start, height, step))
    return bytes(b for y in rows for b in pixels[y * width:(y + 1) * width])


def main():
    target = os.path.join(os.path.dirname(__file__), "corpus")
    os.makedirs(target, exist_ok=True)
    checker = bytes((x + y) % 4 for y in range(8) for x in range(8))
    ramp = bytes((x * 7 + y) % 256 for y in range(16) for x in range(16))
    files = {
        "one-pixel.gif": header(1, 1) + image(1, 1, b"\x01") + b";",
        "two-frames.gif": header(8, 8) + b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00" + control(10) +
        image(8, 8, checker) + control(250) + image(4, 2, checker[:8]) + b";",
        "interlaced.gif": header(8, 8) + image(8, 8, interlaced(8, 8, checker), flags=0x40) + b";",
        "local-table.gif": header(16, 16, 2) + image(16, 16, ramp, 8, 0x87,
                                                     bytes(i % 256 for i in range(768))) + b";",
        "plain-text.gif": header(20, 10) + b"\x21\x01\x0C" + struct.pack("<HHHHBBBB", 1, 1, 18, 8, 6, 8, 1, 2) +
        b"\x03abc\x03def\x00" + image(20, 10, bytes(200)) + b";",
        "extensions.gif": header(4, 4) + b"\x21\xFE\x05hello\x00" + b"\x21\x02\x02xy\x00" +
        image(4, 4, bytes(16)) + control(30) + b";",
        "no-trailer.gif": header(4, 4) + image(4, 4, bytes(range(4)) * 4),
        "no-image.gif": header(2, 2) + b";",
    }
    # Larger seeds: a photo-like 256-colour frame, the same interlaced, an
    # animation of 12 frames, a large frame, and a file whose encoder
    # (gifsicle -O3) keeps coding with a full table.
    rng = random.Random(5)
    photo = bytes((x * 3 + y * 2 + rng.randrange(9)) % 256 for y in range(180) for x in range(240))
    files["photo-256.gif"] = header(240, 180, 256) + image(240, 180, photo, 8) + b";"
    files["interlaced-256.gif"] = (header(240, 180, 256) +
                                   image(240, 180, interlaced(240, 180, photo), 8, flags=0x40) + b";")
    animation = header(160, 120, 16) + b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for f in range(12):
        frame = bytes(((x + f * 5) // 20 + y // 15) % 16 for y in range(120) for x in range(160))
        animation += control(10) + image(160, 120, frame, 4)
    files["animation.gif"] = animation + b";"
    # A 4000 x 1000 frame from a few hundred bytes: the data ends long before
    # the frame does.
    files["large-frame.gif"] = header(4000, 1000) + image(4000, 1000, bytes(x // 7 % 4 for x in range(12000))) + b";"
    for name, data in files.items():
        with open(os.path.join(target, name), "wb") as file:
            file.write(data)
    shutil.copyfile(os.path.join(os.path.dirname(__file__), "..", "tests", "gif", "data", "gifsicle-deferred-clear.gif"),
                    os.path.join(target, "deferred-clear.gif"))


if __name__ == "__main__":
    main()
