#!/usr/bin/env python3
"""Makes the GIF files of the whole-process benchmark (scripts/bench-gif) in a
folder: the same pictures written by several encoders.

  photo       3000 x 2000, 256 colours, a photo-like plasma with noise
  interlaced  1920 x 1080, the same kind of picture, interlaced
  screencast  120 frames of 800 x 600, 16 colours: a desktop with a moving window
  flat        8000 x 8000, 4 colours in large areas
  one         1 x 1, the start-up cost of a tool

Encoders: ImageMagick's convert (im), Pillow (pil), gifsicle -O3 (gifsicle,
from ImageMagick's file) and the tests' writer through gif-write (ours). The
flat picture is also written by Pillow's encoder asked for 2-bit codes
(flat-pil-2bit; Pillow's save always asks for 8).
Needs Pillow for the system's python3, convert, gifsicle, and gif-write's path
as the second argument. Files that exist already are kept."""
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFile

CONVERT = shutil.which("convert-im6.q16") or shutil.which("convert")


def run(*command):
    subprocess.run(command, check=True)


def photo_source(path, width, height, seed):
    # Plasma is smooth like a photograph; the noise and the dithering of the
    # 256-colour palette give the 6 to 7 bits a pixel of quantised photos.
    run(CONVERT, "-seed", str(seed), "-size", f"{width}x{height}", "plasma:fractal", "-blur", "0x3",
        "-attenuate", "0.4", "+noise", "Gaussian", "-dither", "FloydSteinberg", "-colors", "256", "PNG8:" + path)


def flat_source(path):
    image = Image.new("P", (8000, 8000), 0)
    image.putpalette([0, 0, 96, 240, 240, 240, 200, 40, 40, 40, 160, 40] + [0] * (252 * 3))
    draw = ImageDraw.Draw(image)
    for i in range(40):
        x, y = (i * 1237) % 7000, (i * 2741) % 7000
        draw.rectangle((x, y, x + 300 + (i * 97) % 900, y + 200 + (i * 53) % 700), fill=1 + i % 3)
        draw.ellipse((y, x, y + 400, x + 400), fill=1 + (i + 1) % 3)
    image.save(path)


def screencast_frames():
    palette = [0, 90, 130, 40, 40, 40, 220, 220, 220, 0, 0, 0, 255, 255, 255, 30, 80, 200, 250, 250, 200,
               200, 60, 60] + [0] * (248 * 3)
    frames = []
    for f in range(120):
        image = Image.new("P", (800, 600), 0)
        image.putpalette(palette)
        draw = ImageDraw.Draw(image)
        draw.rectangle((0, 570, 799, 599), fill=1)  # task bar
        for i in range(6):
            draw.rectangle((20 + i * 90, 20, 80 + i * 90, 80), fill=6)  # icons
        x, y = 60 + f * 3, 80 + f
        draw.rectangle((x, y, x + 400, y + 300), fill=4)  # window
        draw.rectangle((x, y, x + 400, y + 22), fill=5)  # its caption
        for line in range(12):
            draw.text((x + 10, y + 32 + line * 20), f"line {line} of the text, frame {f}", fill=3)
        draw.polygon([(x + 200, y + 150), (x + 200, y + 170), (x + 212, y + 162)], fill=7)  # the pointer
        frames.append(image)
    return frames


def pillow_two_bit(source, path):
    """A 4-colour picture coded by Pillow's LZW encoder with 2-bit codes; the
    file's blocks around it are written here, since Pillow's save asks its
    encoder for 8-bit codes whatever the palette."""
    image = Image.open(source)
    image.load()
    width, height = image.size
    with open(path, "wb") as file:
        # A global table of 4 colours (flags 0x81), one image without a local table.
        file.write(b"GIF89a" + struct.pack("<2H3B", width, height, 0x81, 0, 0) + bytes(image.getpalette()[:12]))
        file.write(b"," + struct.pack("<4HB", 0, 0, width, height, 0) + bytes([2]))
        image.encoderconfig = (2, False)
        ImageFile._save(image, file, [("gif", (0, 0) + image.size, 0, "P")])
        file.write(b"\0;")


def write_raw(image, path):
    image = image.convert("P") if image.mode != "P" else image
    palette = image.getpalette()[: 3 * 256]
    colours = len(palette) // 3
    with open(path, "wb") as raw:
        raw.write(f"{image.width} {image.height} {colours}\n".encode())
        raw.write(bytes(palette))
        raw.write(image.tobytes())


def main():
    folder, gif_write = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    out = lambda name: os.path.join(folder, name)  # noqa: E731

    sources = {"photo": ("photo.png", False), "interlaced": ("interlaced.png", True), "flat": ("flat.png", False),
               "one": ("one.png", False)}
    if not os.path.exists(out("photo.png")):
        photo_source(out("photo.png"), 3000, 2000, 7)
    if not os.path.exists(out("interlaced.png")):
        photo_source(out("interlaced.png"), 1920, 1080, 11)
    if not os.path.exists(out("flat.png")):
        flat_source(out("flat.png"))
    if not os.path.exists(out("one.png")):
        one = Image.new("P", (1, 1), 0)
        one.putpalette([0, 0, 0, 255, 255, 255])
        one.save(out("one.png"))

    def make(name, write):
        """Writes the file through a temporary name, so that a failed encoder leaves none."""
        if not os.path.exists(out(name)):
            part = out(name + ".part.gif")
            write(part)
            os.replace(part, out(name))

    for content, (source, interlaced) in sources.items():
        option = lambda flag: [flag] if interlaced else []  # noqa: E731
        make(f"{content}-im.gif", lambda to: run(CONVERT, out(source), *option("-interlace"),
                                                   *(["GIF"] if interlaced else []), to))
        make(f"{content}-pil.gif", lambda to: Image.open(out(source)).save(to, interlace=interlaced))
        make(f"{content}-gifsicle.gif",
             lambda to: run("gifsicle", "-O3", *option("--interlace"), out(f"{content}-im.gif"), "-o", to))

        def ours(to):
            raw = out(content + ".raw")
            write_raw(Image.open(out(source)), raw)
            run(gif_write, raw, to, *option("interlaced"))
            os.remove(raw)
        make(f"{content}-ours.gif", ours)

    make("flat-pil-2bit.gif", lambda to: pillow_two_bit(out("flat.png"), to))

    frames = []
    if not os.path.exists(out("screencast-pil.gif")):
        frames = screencast_frames()
    make("screencast-pil.gif",
         lambda to: frames[0].save(to, save_all=True, append_images=frames[1:], duration=100, loop=0))
    make("screencast-im.gif", lambda to: run(CONVERT, out("screencast-pil.gif"), to))
    make("screencast-gifsicle.gif", lambda to: run("gifsicle", "-O3", out("screencast-pil.gif"), "-o", to))

if __name__ == "__main__":
    main()
