#!/usr/bin/env python3
"""Draws the application's images and writes them as PNG files under resources/images/.

Every image is described in IMAGES below by its file name and a drawing function, so the set
stays consistent (one palette, one corner radius) and can be regenerated at any time:

    python3 resources/tools/make_images.py

Stretchable images are nine-patch files, "<name>.9.png": the picture sits inside a one-pixel
transparent ring, and opaque black pixels on the ring's top row and left column mark the one
span that stretches horizontally and vertically. The right column and bottom row stay clear.
Only the standard library is used (PNG written with zlib and struct).
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "images"))

# The palette shared by every image (RGBA).
BAR_TOP = (0xF4, 0xF5, 0xF7, 0xFF)
BAR_BOTTOM = (0xD9, 0xDC, 0xE1, 0xFF)
BAR_LINE = (0xB0, 0xB4, 0xBA, 0xFF)
BLUE_TOP = (0x4A, 0x90, 0xE2, 0xFF)
BLUE_BOTTOM = (0x2F, 0x6F, 0xC0, 0xFF)
BLUE_BORDER = (0x24, 0x5A, 0x9C, 0xFF)
BLUE_PRESSED_TOP = (0x2F, 0x6F, 0xC0, 0xFF)
BLUE_PRESSED_BOTTOM = (0x1F, 0x52, 0x94, 0xFF)
CLEAR = (0, 0, 0, 0)
MARKER = (0, 0, 0, 0xFF)
RADIUS = 5


class Canvas:
    def __init__(self, width, height, fill=CLEAR):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def png(self):
        raw = bytearray()
        for row in self.pixels:
            raw.append(0)  # filter type "none"
            for r, g, b, a in row:
                raw += bytes((r, g, b, a))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(4))


def vertical_gradient(canvas, top, bottom, x0=0, y0=0, width=None, height=None):
    width = canvas.width if width is None else width
    height = canvas.height if height is None else height
    for y in range(height):
        colour = mix(top, bottom, y / max(1, height - 1))
        for x in range(width):
            canvas.set(x0 + x, y0 + y, colour)


def inside_rounded(x, y, width, height, radius):
    """Whether pixel (x, y) lies inside a rounded rectangle of that size (pixel centres)."""
    cx = min(max(x + 0.5, radius), width - radius)
    cy = min(max(y + 0.5, radius), height - radius)
    return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius ** 2


def rounded_button(width, height, top, bottom, border):
    canvas = Canvas(width, height)
    for y in range(height):
        fill = mix(top, bottom, y / max(1, height - 1))
        for x in range(width):
            if not inside_rounded(x, y, width, height, RADIUS):
                continue
            edge = not inside_rounded(x, y, width, height, RADIUS - 1) or x in (0, width - 1) \
                or y in (0, height - 1)
            canvas.set(x, y, border if edge else fill)
    return canvas


def nine_patch(picture, stretch_x, stretch_y):
    """Wraps a picture in the marker ring; stretch_x/y are (first, length) in picture pixels."""
    canvas = Canvas(picture.width + 2, picture.height + 2)
    for y in range(picture.height):
        for x in range(picture.width):
            canvas.set(x + 1, y + 1, picture.pixels[y][x])
    for x in range(stretch_x[0], stretch_x[0] + stretch_x[1]):
        canvas.set(x + 1, 0, MARKER)
    for y in range(stretch_y[0], stretch_y[0] + stretch_y[1]):
        canvas.set(0, y + 1, MARKER)
    return canvas


def navigation_bar():
    picture = Canvas(8, 44)
    vertical_gradient(picture, BAR_TOP, BAR_BOTTOM, height=43)
    for x in range(8):
        picture.set(x, 43, BAR_LINE)
    return nine_patch(picture, (1, 6), (2, 40))


def blue_button(top, bottom):
    def draw():
        picture = rounded_button(24, 32, top, bottom, BLUE_BORDER)
        return nine_patch(picture, (RADIUS + 1, 24 - 2 * (RADIUS + 1)), (RADIUS + 1, 32 - 2 * (RADIUS + 1)))
    return draw


IMAGES = [
    ("Navbar_BG.9.png", navigation_bar),
    ("Button_Blue_Normal.9.png", blue_button(BLUE_TOP, BLUE_BOTTOM)),
    ("Button_Blue_Pressed.9.png", blue_button(BLUE_PRESSED_TOP, BLUE_PRESSED_BOTTOM)),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, draw in IMAGES:
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(draw().png())
        print(os.path.join("resources", "images", name))


if __name__ == "__main__":
    main()
