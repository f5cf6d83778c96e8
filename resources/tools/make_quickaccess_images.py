#!/usr/bin/env python3
"""Draws the pictures of the quick-access home page into resources/images/: the default site
icon shown for a tile or a visit without an icon of its own (a globe):

    python3 resources/tools/make_quickaccess_images.py

Glyphs are one flat colour with smooth edges, in the palette of the tab strip's buttons, drawn at
32 x 32 pixels for the 16-point icon place. Shares the canvas and PNG writer of make_images.py
and the painter of make_tab_images.py.
"""

import math

import make_images
from make_images import CLEAR, Canvas
from make_tab_images import GLYPH, paint

SIZE = 32
CENTRE = SIZE / 2
RADIUS = 13.5
STROKE = 2.0


def globe(px, py):
    """A ring with the equator, two parallels and two meridians inside it."""
    u, v = px - CENTRE, py - CENTRE
    r = math.hypot(u, v)
    if r > RADIUS:
        return False
    if r >= RADIUS - STROKE:
        return True  # the rim
    half = STROKE / 2
    equator = abs(v) <= half
    meridian = abs(u) <= half
    # Parallels: horizontal lines half the radius above and below the equator.
    parallels = abs(abs(v) - RADIUS * 0.5) <= half * 0.8
    # Curved meridians: ellipses half as wide as the globe.
    a = RADIUS * 0.5
    ellipse = (u / a) ** 2 + (v / RADIUS) ** 2
    curved = abs(math.sqrt(ellipse) - 1) * a <= half * 0.9
    return equator or meridian or parallels or curved


def default_icon():
    return paint(Canvas(SIZE, SIZE, CLEAR), globe, GLYPH)


IMAGES = [
    ("Icon_Default.png", default_icon),
]


if __name__ == "__main__":
    make_images.IMAGES = IMAGES  # written by the same loop as the other images
    make_images.main()
