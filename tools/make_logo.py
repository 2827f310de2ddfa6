#!/usr/bin/env python3
"""Draws Kodrel's animated logo, a spinning disc over the program's name in
lime on black, and writes it as an animated GIF (105 x 89 pixels).

Usage: tools/make_logo.py [OUTPUT]   (default: assets/logo.gif)

Standard library only; the output is the same on every run.
"""
import math
import struct
import sys

WIDTH, HEIGHT = 105, 89

PALETTE = [
    (0, 0, 0),        # 0 background
    (0, 64, 0),       # 1 disc body
    (0, 128, 0),      # 2 disc tracks
    (0, 255, 0),      # 3 lime
    (160, 255, 160),  # 4 highlight
    (255, 255, 0),    # 5 yellow
    (0, 192, 0),      # 6 mid green
    (32, 32, 32),     # 7 hole edge
]

# 5 x 7 letters of the name.
FONT = {
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
}

FRAMES = 8
# Delays as stored in the file. The program shows a stored value d for
# 10 x min(d div 10, 30) ms (at least 55 ms): a 300 ms pause on the first
# frame, 80 ms for the spin, 150 ms on the last frame.
DELAYS = [300, 80, 80, 80, 80, 80, 80, 150]


def draw_frame(index):
    pixels = bytearray(WIDTH * HEIGHT)
    cx, cy, outer, inner = 52, 35, 31, 6
    sweep = 2 * math.pi * index / FRAMES
    for y in range(HEIGHT):
        for x in range(WIDTH):
            dx, dy = x - cx + 0.5, y - cy + 0.5
            r = math.hypot(dx, dy)
            if r > outer + 0.5 or r < inner - 0.5:
                continue
            if r >= outer - 0.7:
                colour = 3
            elif r <= inner + 0.7:
                colour = 7
            else:
                angle = (math.atan2(dy, dx) - sweep) % (2 * math.pi)
                if angle < 0.45:
                    colour = 4
                elif angle < 0.9:
                    colour = 6
                elif int(r) % 5 == 0:
                    colour = 2
                else:
                    colour = 1
            pixels[y * WIDTH + x] = colour
    # The name, two pixels a font dot.
    text = "KODREL"
    left = (WIDTH - (len(text) * 12 - 2)) // 2
    top = 72
    for n, letter in enumerate(text):
        for row, bits in enumerate(FONT[letter]):
            for column, bit in enumerate(bits):
                if bit != '1':
                    continue
                colour = 5 if n == index % len(text) and index != 0 else 3
                for sy in range(2):
                    for sx in range(2):
                        x = left + n * 12 + column * 2 + sx
                        y = top + row * 2 + sy
                        pixels[y * WIDTH + x] = colour
    return pixels


def lzw_encode(pixels, code_size):
    clear, end = 1 << code_size, (1 << code_size) + 1
    out, buffer, bits = bytearray(), 0, 0
    width, decoder_next, first = code_size + 1, end + 1, True

    def put(code):
        nonlocal buffer, bits
        buffer |= code << bits
        bits += width
        while bits >= 8:
            out.append(buffer & 0xFF)
            buffer >>= 8
            bits -= 8

    def data_code(code):
        nonlocal width, decoder_next, first
        put(code)
        if not first:
            decoder_next += 1
            if decoder_next == 1 << width and width < 12:
                width += 1
        first = False

    def reset():
        nonlocal width, decoder_next, first
        width, decoder_next, first = code_size + 1, end + 1, True

    table, next_code = {}, end + 1
    put(clear)
    string = pixels[0]
    for value in pixels[1:]:
        key = (string, value)
        if key in table:
            string = table[key]
            continue
        data_code(string)
        if next_code >= 4095:
            put(clear)
            reset()
            table, next_code = {}, end + 1
        else:
            table[key] = next_code
            next_code += 1
        string = value
    data_code(string)
    put(end)
    if bits:
        out.append(buffer & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for at in range(0, len(data), 255):
        chunk = data[at:at + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def make_gif():
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", WIDTH, HEIGHT, 0xF2, 0, 0)  # 8-entry global table
    for red, green, blue in PALETTE:
        out += bytes((red, green, blue))
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    out += b"\x21\xFE" + sub_blocks(b"Kodrel logo")
    for index in range(FRAMES):
        out += b"\x21\xF9\x04\x00" + struct.pack("<H", DELAYS[index]) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0)
        out += bytes((3,)) + sub_blocks(lzw_encode(draw_frame(index), 3))
    out += b"\x3B"
    return bytes(out)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "assets/logo.gif"
    with open(target, "wb") as file:
        file.write(make_gif())


if __name__ == "__main__":
    main()
