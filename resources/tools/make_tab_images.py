#!/usr/bin/env python3
"""Draws the images of the tab strip and of the navigation bars over the browser and writes them as PNG files under resources/images/:

    python3 resources/tools/make_tab_images.py

Tabs are cards whose top corners round off over the part that neighbouring tabs overlap
(14 points on each side), so overlapping tabs read as a stack. The faces are nine-patch files;
the close and new-tab buttons are plain 36 x 36 pictures. Shares the canvas, palette helpers
and PNG writer of make_images.py.
"""

import math

import make_images
from make_images import CLEAR, Canvas, mix, navigation_bar, nine_patch, rounded_button

TAB_W = 48
TAB_H = 40
SLANT = 14       # the overlapped span on each side
CURVE_ROWS = 26  # rows over which a side turns from the slant into the vertical
SAMPLES = 4      # sub-samples per pixel and axis for smooth edges

BORDER = (0x9A, 0xA0, 0xA8, 0xFF)
TAB_TOP = (0xD4, 0xD8, 0xDE, 0xFF)
TAB_BOTTOM = (0xC2, 0xC7, 0xCE, 0xFF)
TAB_PRESSED_TOP = (0xBE, 0xC3, 0xCA, 0xFF)
TAB_PRESSED_BOTTOM = (0xAE, 0xB3, 0xBB, 0xFF)
CURRENT_TOP = (0xFC, 0xFC, 0xFD, 0xFF)
CURRENT_BOTTOM = (0xF4, 0xF5, 0xF7, 0xFF)
CURRENT_PRESSED_TOP = (0xE6, 0xE8, 0xEC, 0xFF)
CURRENT_PRESSED_BOTTOM = (0xDC, 0xDF, 0xE4, 0xFF)
GLYPH = (0x6E, 0x74, 0x7C, 0xFF)
GLYPH_PRESSED = (0x3C, 0x40, 0x46, 0xFF)
CIRCLE_PRESSED = (0xC8, 0xCC, 0xD2, 0xFF)


def side_inset(y):
    """How far the card's side lies inside the picture at height y (0 at the top row)."""
    if y >= CURVE_ROWS:
        return 1.0
    t = y / CURVE_ROWS
    return 1.0 + (SLANT - 3) * (1 - math.sin(t * math.pi / 2))


def coverage(inside, x, y):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if inside(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def blend(colour, alpha):
    return colour[:3] + (int(round(colour[3] * alpha)),)


def tab_face(top, bottom, bottom_line):
    def draw():
        picture = Canvas(TAB_W, TAB_H)

        def outer(x, y):
            return y >= 1 and side_inset(y) <= x <= TAB_W - side_inset(y)

        def inner(x, y):
            return y >= 2 and side_inset(y) + 1 <= x <= TAB_W - side_inset(y) - 1

        for y in range(TAB_H):
            fill = mix(top, bottom, y / (TAB_H - 1))
            for x in range(TAB_W):
                a = coverage(outer, x, y)
                if a == 0:
                    continue
                b = coverage(inner, x, y)
                colour = mix(BORDER, fill, b)
                if bottom_line and y == TAB_H - 1:
                    colour = BORDER
                picture.set(x, y, blend(colour, a))
        return nine_patch(picture, (SLANT + 2, TAB_W - 2 * (SLANT + 2)), (CURVE_ROWS + 2, TAB_H - CURVE_ROWS - 4))
    return draw


def paint(canvas, inside, colour):
    """Lays colour over the canvas wherever inside(x, y) holds, with smooth edges."""
    for y in range(canvas.height):
        for x in range(canvas.width):
            a = coverage(inside, x, y)
            if a:
                base = canvas.pixels[y][x]
                canvas.set(x, y, mix(base, colour, a) if base[3] else blend(colour, a))
    return canvas


def close_button(colour, circle):
    def draw():
        canvas = Canvas(36, 36, CLEAR)
        if circle is not None:
            paint(canvas, lambda px, py: (px - 18) ** 2 + (py - 18) ** 2 <= 8.5 ** 2, circle)

        def cross(px, py):
            u, v = px - 18, py - 18
            return abs(u) <= 4.5 and abs(v) <= 4.5 and (abs(u - v) <= 1.0 or abs(u + v) <= 1.0)

        return paint(canvas, cross, colour)
    return draw


def new_tab_button():
    def plus(px, py):
        u, v = px - 18, py - 18
        return (abs(u) <= 1.0 and abs(v) <= 7) or (abs(v) <= 1.0 and abs(u) <= 7)

    return paint(Canvas(36, 36, CLEAR), plus, GLYPH)


def back_arrow():
    """A 36 x 36 chevron pointing left."""
    def chevron(px, py):
        u, v = px - 16, py - 18
        return abs(v) <= 8 and abs(u - abs(v) * 0.75 + 3) <= 1.4

    return paint(Canvas(36, 36, CLEAR), chevron, GLYPH_PRESSED)


def pressed_glow():
    picture = rounded_button(16, 16, CIRCLE_PRESSED, TAB_PRESSED_BOTTOM, TAB_PRESSED_BOTTOM)
    return nine_patch(picture, (6, 4), (6, 4))


def bar_button(top, bottom):
    def draw():
        return rounded_button(52, 32, top, bottom, BORDER)
    return draw


IMAGES = [
    ("Topbar_Icon_Back.png", back_arrow),
    ("NavBar_Btn_Pressed.9.png", pressed_glow),
    ("NavBar_Button_Normal.png", bar_button(CURRENT_TOP, TAB_TOP)),
    ("NavBar_Button_Pressed.png", bar_button(TAB_PRESSED_TOP, TAB_PRESSED_BOTTOM)),
    ("AddressBar_Bg.9.png", navigation_bar),  # the same bar as the platform navigation stack
    ("TabBar_Tab_Background.9.png", tab_face(TAB_TOP, TAB_BOTTOM, True)),
    ("TabBar_Tab_Background_Pressed.9.png", tab_face(TAB_PRESSED_TOP, TAB_PRESSED_BOTTOM, True)),
    ("TabBar_Tab_Current.9.png", tab_face(CURRENT_TOP, CURRENT_BOTTOM, False)),
    ("TabBar_Tab_Current_Pressed.9.png", tab_face(CURRENT_PRESSED_TOP, CURRENT_PRESSED_BOTTOM, False)),
    ("TabBar_Tab_CloseButton_Normal.png", close_button(GLYPH, None)),
    ("TabBar_Tab_CloseButton_Pressed.png", close_button(GLYPH_PRESSED, CIRCLE_PRESSED)),
    ("TabBar_Tab_NewTab.png", new_tab_button),
]


if __name__ == "__main__":
    make_images.IMAGES = IMAGES  # written by the same loop as the other images
    make_images.main()
