#!/usr/bin/env python3
"""Draws Kodrel's desktop icon from its logo: the disc of the logo's first
frame, the black around it and in its hole made transparent, as square PNG files of several
sizes for the hicolor icon theme (kodrel-16.png ... kodrel-256.png).

Usage: tools/make_icons.py [LOGO [FOLDER]]   (default: assets/logo.gif assets/icons)

Needs ImageMagick's convert; the output is the same on every run.
"""
import os
import subprocess
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)

# The logo's disc fills a 64 x 64 square exactly, its top left corner at (20, 3).
DISC = "64x64+20+3"
DISC_SIDE = 64


def convert_command(logo, size, target):
    command = ["convert", f"{logo}[0]", "-crop", DISC, "+repage", "-alpha", "set", "-fuzz", "0",
               "-fill", "none"]
    # Each corner outside the round edge is a black area of its own; the hole is in the middle.
    last, middle = DISC_SIDE - 1, DISC_SIDE // 2
    for x, y in ((0, 0), (last, 0), (0, last), (last, last), (middle, middle)):
        command += ["-draw", f"color {x},{y} floodfill"]
    if size >= DISC_SIDE:
        # Whole multiples: every logo pixel becomes a square block, as crisp as the logo.
        command += ["-sample", f"{size}x{size}"]
    else:
        command += ["-filter", "Box", "-resize", f"{size}x{size}"]
    # No dates or times in the file, so the output does not change from run to run.
    command += ["-strip", "-define", "png:exclude-chunks=date,time", f"PNG32:{target}"]
    return command


def main():
    logo = sys.argv[1] if len(sys.argv) > 1 else "assets/logo.gif"
    folder = sys.argv[2] if len(sys.argv) > 2 else "assets/icons"
    os.makedirs(folder, exist_ok=True)
    for size in SIZES:
        subprocess.run(convert_command(logo, size, os.path.join(folder, f"kodrel-{size}.png")), check=True)


if __name__ == "__main__":
    main()
