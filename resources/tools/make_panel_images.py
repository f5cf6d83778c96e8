#!/usr/bin/env python3
"""Draws the glyphs of the bookmark panel and its forms into resources/images/: the bar buttons
(sync, new folder, clear history, done), the buttons of a swiped-open row (edit, delete), the
row icons (folder, bookmark, visit), the add-to panel's folder and the pressed glow behind them:

    python3 resources/tools/make_panel_images.py

Glyphs are one flat colour with smooth edges, in the palette of the tab strip's buttons. Shares
the canvas and PNG writer of make_images.py and the painter of make_tab_images.py.
"""

import math

import make_images
from make_images import CLEAR, Canvas, nine_patch
from make_tab_images import GLYPH, GLYPH_PRESSED, paint, pressed_glow

FOLDER = (0x5B, 0x8D, 0xD6, 0xFF)
RED = (0xD0, 0x3B, 0x3B, 0xFF)


def near_segment(px, py, a, b, width):
    """Whether (px, py) lies within width/2 of the segment a-b."""
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy) <= width / 2


def in_triangle(px, py, p1, p2, p3):
    def side(a, b):
        return (px - b[0]) * (a[1] - b[1]) - (a[0] - b[0]) * (py - b[1])
    d1, d2, d3 = side(p1, p2), side(p2, p3), side(p3, p1)
    return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))


def in_box(px, py, x0, y0, x1, y1):
    return x0 <= px <= x1 and y0 <= py <= y1


def glyph(size, inside, colour=GLYPH):
    """A nine-patch of one glyph: the screens load these pictures as nine-patches, drawn at
    their own size, so the single stretchable pixel in the middle never stretches."""
    def draw():
        picture = paint(Canvas(size, size, CLEAR), inside, colour)
        return nine_patch(picture, (size // 2, 1), (size // 2, 1))
    return draw


def sync(px, py):
    """Two arrows chasing each other round a circle, clockwise."""
    u, v = px - 18, py - 18
    r = math.hypot(u, v)
    angle = math.degrees(math.atan2(v, u))
    on_ring = 7.8 <= r <= 10.2 and (-165 <= angle <= -12 or 15 <= angle <= 168)
    heads = in_triangle(px, py, (22.5, 15.5), (31.5, 15.5), (27, 22)) \
        or in_triangle(px, py, (4.5, 20.5), (13.5, 20.5), (9, 14))
    return on_ring or heads


def new_folder(px, py):
    folder = in_box(px, py, 6, 11, 30, 28) or in_box(px, py, 6, 8, 15, 12)
    plus = (abs(px - 18) <= 1.2 and abs(py - 19.5) <= 5) or (abs(py - 19.5) <= 1.2 and abs(px - 18) <= 5)
    return folder and not plus


def trash(scale):
    """A bin with a lid and handle, its slots cut out; drawn on 36 points and scaled."""
    def inside(px, py):
        x, y = px / scale, py / scale
        lid = in_box(x, y, 9, 9.5, 27, 11.5)
        handle = in_box(x, y, 15, 7, 21, 9.5) and not in_box(x, y, 16.5, 8.2, 19.5, 9.5)
        body = 12 <= y <= 29 and 11 + (y - 12) * 0.08 <= x <= 25 - (y - 12) * 0.08
        slot = 15 <= y <= 26 and any(abs(x - c) <= 0.7 for c in (15, 18, 21))
        return lid or handle or (body and not slot)
    return inside


def check(px, py):
    return near_segment(px, py, (10, 18.5), (15.5, 24), 3.2) or near_segment(px, py, (15.5, 24), (27, 12), 3.2)


def pencil(px, py):
    body = near_segment(px, py, (17, 27), (30, 14), 5.5)
    tip = in_triangle(px, py, (13, 31), (13.8, 24.4), (19.6, 30.2))
    cap = near_segment(px, py, (27.5, 16.5), (28.5, 15.5), 7.5) and not body
    return body or tip or cap


def folder_icon(px, py):
    return in_box(px, py, 2, 7, 22, 20) or in_box(px, py, 2, 4.5, 9.5, 8)


def file_icon(px, py):
    outline = in_box(px, py, 5, 2, 19, 22) and not in_box(px, py, 6.6, 3.6, 17.4, 20.4)
    fold = in_triangle(px, py, (13.5, 2), (19, 2), (19, 7.5))
    corner = near_segment(px, py, (13.5, 2.5), (13.5, 8), 1.4) or near_segment(px, py, (13.5, 8), (19, 8), 1.4)
    lines = any(abs(py - y) <= 0.6 and 8.5 <= px <= 15.5 for y in (11.5, 14.5, 17.5))
    return (outline and not fold) or corner or lines


def history_icon(px, py):
    r = math.hypot(px - 12, py - 12)
    ring = 8.4 <= r <= 10
    hands = near_segment(px, py, (12, 12), (12, 6.5), 1.6) or near_segment(px, py, (12, 12), (16, 14.5), 1.6)
    return ring or hands


IMAGES = [
    ("Topbar_Icon_Sync.9.png", glyph(36, sync)),
    ("Topbar_Icon_NewTab.9.png", glyph(36, new_folder)),
    ("Topbar_Icon_Clean.9.png", glyph(36, trash(1.0))),
    ("SideBar_Slide_Icon_Back_Ok.9.png", glyph(36, check, GLYPH_PRESSED)),
    ("SideBar_Slide_Icon_Edit.9.png", glyph(44, lambda px, py: pencil(px - 4, py - 4))),
    ("SideBar_Slide_Icon_Delete.9.png", glyph(44, lambda px, py: trash(1.0)(px - 4, py - 4), RED)),
    ("SideBar_Favorite_Icon_Folder.9.png", glyph(24, folder_icon, FOLDER)),
    ("SideBar_Favorite_Icon_File.9.png", glyph(24, file_icon)),
    ("SideBar_History_Icon.9.png", glyph(24, history_icon)),
    ("TopMenu_Icon_Folder.9.png", glyph(22, lambda px, py: folder_icon(px + 1, py + 1), FOLDER)),
    ("SideBar_Btn_Pressed.9.png", pressed_glow),
]


if __name__ == "__main__":
    make_images.IMAGES = IMAGES  # written by the same loop as the other images
    make_images.main()
