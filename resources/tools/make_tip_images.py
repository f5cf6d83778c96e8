#!/usr/bin/env python3
"""Draws the pictures of the tip bubbles into resources/images/: the info mark that opens every
tip, the four mouse-gesture marks (new tab, close tab, next tab, previous tab) and the light
bubble behind the account tip:

    python3 resources/tools/make_tip_images.py

The marks sit on a dark, translucent bubble, so they are light glyphs on a blue disc that reads
on dark and light grounds alike. Shares the canvas and PNG writer of make_images.py and the
painter of make_tab_images.py.
"""

import math

import make_images
from make_images import CLEAR, Canvas, inside_rounded, nine_patch
from make_panel_images import in_box, in_triangle, near_segment
from make_tab_images import paint

DISC = (0x3A, 0x86, 0xE0, 0xFF)
MARK = (0xFF, 0xFF, 0xFF, 0xFF)
CREAM = (0xFF, 0xF4, 0xD6, 0xFF)
CREAM_EDGE = (0xC9, 0xA8, 0x62, 0xFF)
SIZE = 30


def disc(px, py):
    return math.hypot(px - SIZE / 2, py - SIZE / 2) <= SIZE / 2 - 1


def mark(inside):
    def draw():
        picture = paint(Canvas(SIZE, SIZE, CLEAR), disc, DISC)
        return paint(picture, inside, MARK)
    return draw


def info(px, py):
    dot = math.hypot(px - 15, py - 8.5) <= 2.1
    stem = in_box(px, py, 13.3, 12, 16.7, 23)
    return dot or stem


def plus(px, py):
    return in_box(px, py, 13.4, 7.5, 16.6, 22.5) or in_box(px, py, 7.5, 13.4, 22.5, 16.6)


def cross(px, py):
    return near_segment(px, py, (9.5, 9.5), (20.5, 20.5), 3.2) or near_segment(px, py, (20.5, 9.5), (9.5, 20.5), 3.2)


def arrow(direction):
    """A shaft and a head pointing right (1) or left (-1)."""
    def inside(px, py):
        x = px if direction > 0 else SIZE - px
        shaft = in_box(x, py, 7, 13.4, 17, 16.6)
        head = in_triangle(x, py, (15, 8), (23.5, 15), (15, 22))
        return shaft or head
    return inside


def account_bubble():
    """A light rounded bubble whose pointer leaves its lower left corner; the middle stretches."""
    width, height, radius, pointer = 40, 40, 8, 8
    body_h = height - pointer
    picture = Canvas(width, height)

    def outer(px, py):
        in_body = py < body_h and inside_rounded(int(px), int(py), width, body_h, radius)
        return in_body or in_triangle(px, py, (10, body_h - 1), (22, body_h - 1), (12, height - 0.5))

    def inner(px, py):
        in_body = 1 <= py < body_h - 1 and inside_rounded(int(px) - 1, int(py) - 1, width - 2, body_h - 2, radius - 1)
        return in_body or in_triangle(px, py, (11.5, body_h - 2), (20, body_h - 2), (12.5, height - 2))

    paint(picture, outer, CREAM_EDGE)
    paint(picture, inner, CREAM)
    return nine_patch(picture, (radius + 16, width - radius * 2 - 16), (radius, body_h - radius * 2))


IMAGES = [
    ("Tips_Icon_Info.png", mark(info)),
    ("Tips_Gesture_Icon_NewTab.png", mark(plus)),
    ("Tips_Gesture_Icon_CloseTab.png", mark(cross)),
    ("Tips_Gesture_Icon_NextTab.png", mark(arrow(1))),
    ("Tips_Gesture_Icon_PrevTab.png", mark(arrow(-1))),
    ("Tips_BG_BottomLeft.9.png", account_bubble),
]


if __name__ == "__main__":
    make_images.IMAGES = IMAGES  # written by the same loop as the other images
    make_images.main()
