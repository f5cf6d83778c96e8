#!/usr/bin/env python3
"""Draws the pictures of the settings panel into resources/images/: the dark panel background
and bar, the grouped rows (top, middle, bottom, each normal and pressed) with their split line,
the reset button, the row arrow and check mark, the switch (two faces, their icons and the knob)
and the bar's back and save glyphs with their pressed glow:

    python3 resources/tools/make_settings_images.py

Shares the canvas and PNG writer of make_images.py and the painter of make_tab_images.py and
make_panel_images.py.
"""

import math

import make_images
from make_images import (BLUE_BORDER, BLUE_BOTTOM, BLUE_PRESSED_BOTTOM, BLUE_PRESSED_TOP, BLUE_TOP,
                         CLEAR, Canvas, inside_rounded, mix, nine_patch, vertical_gradient)
from make_panel_images import check, near_segment
from make_tab_images import blend, coverage, paint

PANEL = (0x2B, 0x2E, 0x33, 0xFF)
PANEL_DOT = (0x30, 0x33, 0x39, 0xFF)
BAR_TOP = (0x45, 0x4A, 0x52, 0xFF)
BAR_BOTTOM = (0x2F, 0x33, 0x39, 0xFF)
BAR_LINE = (0x1B, 0x1D, 0x20, 0xFF)
CELL_TOP = (0x3D, 0x41, 0x48, 0xFF)
CELL_BOTTOM = (0x37, 0x3B, 0x41, 0xFF)
CELL_BORDER = (0x22, 0x25, 0x29, 0xFF)
SPLIT_DARK = (0x25, 0x28, 0x2C, 0xFF)
SPLIT_LIGHT = (0x4A, 0x4F, 0x56, 0xFF)
RESET_TOP = (0xEC, 0xEE, 0xF1, 0xFF)
RESET_BOTTOM = (0xC9, 0xCD, 0xD3, 0xFF)
RESET_PRESSED_TOP = (0xC4, 0xC8, 0xCE, 0xFF)
RESET_PRESSED_BOTTOM = (0xA9, 0xAE, 0xB6, 0xFF)
RESET_BORDER = (0x8E, 0x93, 0x9A, 0xFF)
OFF_TOP = (0x5C, 0x61, 0x69, 0xFF)
OFF_BOTTOM = (0x4A, 0x4E, 0x55, 0xFF)
KNOB_TOP = (0xF7, 0xF8, 0xFA, 0xFF)
KNOB_BOTTOM = (0xD3, 0xD7, 0xDC, 0xFF)
KNOB_BORDER = (0x7D, 0x82, 0x8A, 0xFF)
LIGHT_TEXT = (0xB9, 0xB9, 0xB9, 0xFF)
CHECK_BLUE = (0x5A, 0xA6, 0xF5, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
GLOW = (0xFF, 0xFF, 0xFF, 0x38)

CELL_W = 24
CELL_H = 44
CELL_RADIUS = 6


def panel_background():
    """A small tile with one lighter dot, repeated over the panel."""
    canvas = Canvas(4, 4, PANEL)
    canvas.set(1, 1, PANEL_DOT)
    return canvas


def navigation_bar():
    """The same along its width: the bar repeats it sideways."""
    canvas = Canvas(8, 44)
    vertical_gradient(canvas, BAR_TOP, BAR_BOTTOM, height=43)
    for x in range(8):
        canvas.set(x, 43, BAR_LINE)
    return canvas


def cell(place, top, bottom):
    """A row picture: rounded above ("top"), below ("bottom") or not at all ("middle"), with a
    one-pixel border on its open sides; the split line below a row is drawn by the row."""
    def draw():
        picture = Canvas(CELL_W, CELL_H)
        # A rounded rectangle twice as tall, of which the picture shows the upper or lower half.
        shift = CELL_H if place == "bottom" else 0
        tall = 2 * CELL_H

        def inside(x, y):
            if place == "middle":
                return True
            return inside_rounded(x, y + shift, CELL_W, tall, CELL_RADIUS)

        for y in range(CELL_H):
            fill = mix(top, bottom, y / (CELL_H - 1))
            for x in range(CELL_W):
                if not inside(x, y):
                    continue
                edge = x in (0, CELL_W - 1) or not inside_rounded(x, y + shift, CELL_W, tall, CELL_RADIUS - 1) \
                    if place != "middle" else x in (0, CELL_W - 1)
                if place == "top" and y == 0 or place == "bottom" and y == CELL_H - 1:
                    edge = True
                picture.set(x, y, CELL_BORDER if edge else fill)
        edge = CELL_RADIUS + 1
        return nine_patch(picture, (edge, CELL_W - 2 * edge), (edge, CELL_H - 2 * edge))
    return draw


def reset_button(top, bottom):
    def draw():
        picture = Canvas(CELL_W, CELL_H)
        for y in range(CELL_H):
            fill = mix(top, bottom, y / (CELL_H - 1))
            for x in range(CELL_W):
                if not inside_rounded(x, y, CELL_W, CELL_H, CELL_RADIUS):
                    continue
                edge = not inside_rounded(x, y, CELL_W, CELL_H, CELL_RADIUS - 1) or x in (0, CELL_W - 1) \
                    or y in (0, CELL_H - 1)
                picture.set(x, y, RESET_BORDER if edge else fill)
        edge = CELL_RADIUS + 1
        return nine_patch(picture, (edge, CELL_W - 2 * edge), (edge, CELL_H - 2 * edge))
    return draw


def split_line():
    """An etched line: dark, then a lighter pixel under it."""
    picture = Canvas(4, 2)
    for x in range(4):
        picture.set(x, 0, SPLIT_DARK)
        picture.set(x, 1, SPLIT_LIGHT)
    return nine_patch(picture, (1, 2), (0, 2))


def arrow():
    """A 44 x 44 chevron pointing right, for rows that open a screen."""
    def chevron(px, py):
        return near_segment(px, py, (19, 15), (26, 22), 2.4) or near_segment(px, py, (26, 22), (19, 29), 2.4)
    return paint(Canvas(44, 44), chevron, LIGHT_TEXT)


def check_mark():
    return paint(Canvas(44, 44), lambda px, py: check(px - 4, py - 4), CHECK_BLUE)


def switch_face(top, bottom):
    def draw():
        canvas = Canvas(78, 26)
        vertical_gradient(canvas, top, bottom)
        return canvas
    return draw


def switch_on_icon():
    """A short upright bar: "on"."""
    return paint(Canvas(20, 20), lambda px, py: abs(px - 10) <= 1.3 and 4 <= py <= 16, WHITE)


def switch_off_icon():
    """A ring: "off"."""
    return paint(Canvas(20, 20), lambda px, py: 4.3 <= math.hypot(px - 10, py - 10) <= 6.5, LIGHT_TEXT)


def switch_knob():
    """The knob's body fills the window's height; the rows below stay clear."""
    canvas = Canvas(44, 31)

    def outer(x, y):
        return inside_rounded(int(x), int(y), 44, 26, 4) and y < 26

    def inner(x, y):
        return 1 <= x < 43 and 1 <= y < 25 and inside_rounded(int(x) - 1, int(y) - 1, 42, 24, 3)

    for y in range(26):
        fill = mix(KNOB_TOP, KNOB_BOTTOM, y / 25)
        for x in range(44):
            a = coverage(outer, x, y)
            if a:
                colour = fill if coverage(inner, x, y) == 1 else KNOB_BORDER
                canvas.set(x, y, blend(colour, a))
    return canvas


def back_glyph():
    def chevron(px, py):
        return near_segment(px, py, (20, 10), (13, 17.5), 2.6) or near_segment(px, py, (13, 17.5), (20, 25), 2.6)
    return paint(Canvas(34, 35), chevron, WHITE)


def ok_glyph():
    return paint(Canvas(34, 35), lambda px, py: check(px + 1, py + 0.5), WHITE)


def pressed_background():
    canvas = Canvas(34, 35)
    for y in range(35):
        for x in range(34):
            if inside_rounded(x, y, 34, 35, 6):
                canvas.set(x, y, GLOW)
    return canvas


IMAGES = [
    ("SideBar_Bg.png", panel_background),
    ("SideBar_Navigation_Bg.png", navigation_bar),
    ("Settings_Top_Cell_Normal.9.png", cell("top", CELL_TOP, CELL_BOTTOM)),
    ("Settings_Top_Cell_Pressed.9.png", cell("top", BLUE_TOP, BLUE_BOTTOM)),
    ("Settings_Middle_Cell_Normal.9.png", cell("middle", CELL_TOP, CELL_BOTTOM)),
    ("Settings_Middle_Cell_Pressed.9.png", cell("middle", BLUE_TOP, BLUE_BOTTOM)),
    ("Settings_Bottom_Cell_Normal.9.png", cell("bottom", CELL_TOP, CELL_BOTTOM)),
    ("Settings_Bottom_Cell_Pressed.9.png", cell("bottom", BLUE_TOP, BLUE_BOTTOM)),
    ("Settings_Reset_Btn_Normal.9.png", reset_button(RESET_TOP, RESET_BOTTOM)),
    ("Settings_Reset_Btn_Pressed.9.png", reset_button(RESET_PRESSED_TOP, RESET_PRESSED_BOTTOM)),
    ("SideBar_Cell_Split_Line.9.png", split_line),
    ("Settings_Cell_Arrow.png", arrow),
    ("Settings_Cell_Check.png", check_mark),
    ("Settings_Switch_On_BG.png", switch_face(BLUE_TOP, BLUE_BOTTOM)),
    ("Settings_Switch_Off_BG.png", switch_face(OFF_TOP, OFF_BOTTOM)),
    ("Settings_Switch_On_Icon.png", switch_on_icon),
    ("Settings_Switch_Off_Icon.png", switch_off_icon),
    ("Settings_Switch_Knob_BG.png", switch_knob),
    ("SideBar_Nav_Icon_Back.png", back_glyph),
    ("SideBar_Nav_Icon_Ok.png", ok_glyph),
    ("SideBar_Nav_Pressed_BG.png", pressed_background),
]


if __name__ == "__main__":
    make_images.IMAGES = IMAGES  # written by the same loop as the other images
    make_images.main()
