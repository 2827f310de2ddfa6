#!/usr/bin/env python3
"""Draws the splash picture: 329 x 96 pixels, 16 colours, bright green on black.

Writes a 4-bit Windows bitmap with the standard 16-colour palette. Standard
library only: python3 tools/make_splash.py assets/splash.bmp
"""
import struct
import sys

WIDTH, HEIGHT = 329, 96
BLACK, GREEN, LIME = 0, 2, 10
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
           (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
           (255, 0, 255), (0, 255, 255), (255, 255, 255)]

GLYPHS = {  # 5 x 7 letters of the program's name
    "К": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "О": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "Д": ["..XX.", ".X.X.", ".X.X.", ".X.X.", ".X.X.", "XXXXX", "X...X"],
    "Р": ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    "Е": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "Л": ["..XXX", ".X..X", ".X..X", ".X..X", ".X..X", ".X..X", "X...X"],
}


def draw():
    pixels = [[BLACK] * WIDTH for _ in range(HEIGHT)]
    scale, gap = 8, 8
    word = "КОДРЕЛ"
    left = (WIDTH - (len(word) * 5 * scale + (len(word) - 1) * gap)) // 2
    top = 8
    for index, letter in enumerate(word):
        x0 = left + index * (5 * scale + gap)
        for row, bits in enumerate(GLYPHS[letter]):
            for col, bit in enumerate(bits):
                if bit != "X":
                    continue
                for y in range(top + row * scale, top + (row + 1) * scale):
                    for x in range(x0 + col * scale, x0 + (col + 1) * scale):
                        # a darker green edge gives the letters some depth
                        edge = y == top + (row + 1) * scale - 1 or x == x0 + (col + 1) * scale - 1
                        pixels[y][x] = GREEN if edge else LIME
    for x in range(left, WIDTH - left):  # an underline of dots
        if x % 4 < 2:
            pixels[74][x] = LIME
            pixels[75][x] = LIME
    for x in range(left, WIDTH - left, 16):  # small discs along the bottom
        for y in range(80, 92):
            for dx in range(-6, 7):
                d2 = dx * dx + (y - 86) ** 2
                if 4 <= d2 <= 30 and 0 <= x + dx < WIDTH:
                    pixels[y][x + dx] = GREEN if d2 > 20 else LIME
    return pixels


def write_bmp(path, pixels):
    row_bytes = ((WIDTH + 1) // 2 + 3) & ~3
    image = bytearray()
    for row in reversed(pixels):  # bottom-up
        packed = bytearray()
        for x in range(0, WIDTH, 2):
            high = row[x]
            low = row[x + 1] if x + 1 < WIDTH else 0
            packed.append((high << 4) | low)
        packed += b"\0" * (row_bytes - len(packed))
        image += packed
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 0, len(image), 2835, 2835, 16, 0)
    with open(path, "wb") as out:
        out.write(header + info + palette + image)


if __name__ == "__main__":
    write_bmp(sys.argv[1] if len(sys.argv) > 1 else "assets/splash.bmp", draw())
