#!/usr/bin/env python3
"""Draws the pictures of the send-to device chooser into resources/images/: the panel's
background and its cancel button (normal and pressed), and the row icons: the user's cloud,
other people, and a computer, a tablet and a phone, each offline (grey) and online (blue, with a
green dot):

    python3 resources/tools/make_devices_images.py

Icons are 32 x 32, one flat colour with smooth edges. Shares the canvas and PNG writer of
make_images.py and the painter of make_tab_images.py.
"""

import math

import make_images
from make_images import CLEAR, Canvas, mix, nine_patch, rounded_button, inside_rounded
from make_panel_images import in_box
from make_tab_images import blend, coverage, paint

PANEL_TOP = (0xFB, 0xFB, 0xFC, 0xFF)
PANEL_BOTTOM = (0xEE, 0xF0, 0xF3, 0xFF)
PANEL_BORDER = (0x9A, 0xA0, 0xA8, 0xFF)
BUTTON_TOP = (0xFA, 0xFA, 0xFB, 0xFF)
BUTTON_BOTTOM = (0xE2, 0xE5, 0xE9, 0xFF)
BUTTON_PRESSED_TOP = (0xD6, 0xD9, 0xDE, 0xFF)
BUTTON_PRESSED_BOTTOM = (0xC6, 0xCA, 0xD0, 0xFF)
BUTTON_BORDER = (0xA8, 0xAD, 0xB4, 0xFF)
OFFLINE = (0x8C, 0x92, 0x9A, 0xFF)
ONLINE = (0x2F, 0x6F, 0xC0, 0xFF)
GREEN = (0x3C, 0xB3, 0x4A, 0xFF)
CLOUD = (0x4A, 0x90, 0xE2, 0xFF)
PEOPLE = (0xE0, 0x8A, 0x2E, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
PANEL_RADIUS = 10
SIZE = 32


def panel_background():
    """A rounded white card with a thin border; only its middle stretches."""
    width = height = 4 * PANEL_RADIUS
    picture = Canvas(width, height)
    for y in range(height):
        fill = mix(PANEL_TOP, PANEL_BOTTOM, y / (height - 1))
        for x in range(width):
            a = coverage(lambda px, py: inside_rounded(px - 0.5, py - 0.5, width, height, PANEL_RADIUS), x, y)
            if not a:
                continue
            b = coverage(lambda px, py: inside_rounded(px - 1.5, py - 1.5, width - 2, height - 2,
                                                       PANEL_RADIUS - 1), x, y)
            picture.set(x, y, blend(mix(PANEL_BORDER, fill, b), a))
    edge = PANEL_RADIUS + 1
    return nine_patch(picture, (edge, width - 2 * edge), (edge, height - 2 * edge))


def cancel_button(top, bottom):
    def draw():
        picture = rounded_button(24, 40, top, bottom, BUTTON_BORDER)
        edge = make_images.RADIUS + 1
        return nine_patch(picture, (edge, 24 - 2 * edge), (edge, 40 - 2 * edge))
    return draw


def cloud(px, py):
    return ((px - 12) ** 2 + (py - 18) ** 2 <= 6.5 ** 2
            or (px - 18) ** 2 + (py - 14) ** 2 <= 8 ** 2
            or (px - 24) ** 2 + (py - 19) ** 2 <= 5.5 ** 2
            or in_box(px, py, 7, 18, 27, 24.5))


def people(px, py):
    def person(cx, scale):
        head = (px - cx) ** 2 + (py - (11 * scale + 1)) ** 2 <= (4.5 * scale) ** 2
        u = (px - cx) / (8 * scale)
        v = (py - 27) / (9 * scale)
        body = py <= 27 and u * u + v * v <= 1
        return head or body
    return person(12, 1.0) or person(21, 0.9)


def computer(px, py):
    frame = in_box(px, py, 4, 6, 28, 22)
    screen = in_box(px, py, 6.5, 8.5, 25.5, 19.5)
    stand = in_box(px, py, 14, 22, 18, 25)
    foot = in_box(px, py, 10, 25, 22, 27)
    return (frame and not screen) or stand or foot


def pad(px, py):
    outer = inside_rounded(px - 7, py - 3, 18, 26, 3)
    screen = in_box(px, py, 9.5, 6, 22.5, 23)
    button = (px - 16) ** 2 + (py - 26) ** 2 <= 1.2 ** 2
    return outer and not screen and not button


def phone(px, py):
    outer = inside_rounded(px - 10, py - 3, 12, 26, 3)
    screen = in_box(px, py, 11.8, 7, 20.2, 22)
    button = (px - 16) ** 2 + (py - 25.5) ** 2 <= 1.1 ** 2
    return outer and not screen and not button


def icon(shape, colour, online=False):
    def draw():
        canvas = paint(Canvas(SIZE, SIZE, CLEAR), shape, colour)
        if online:
            paint(canvas, lambda px, py: (px - 26) ** 2 + (py - 26) ** 2 <= 5.5 ** 2, WHITE)
            paint(canvas, lambda px, py: (px - 26) ** 2 + (py - 26) ** 2 <= 4 ** 2, GREEN)
        return canvas
    return draw


IMAGES = [
    ("DevicesList_Bg.9.png", panel_background),
    ("DevicesList_Btn_Normal.9.png", cancel_button(BUTTON_TOP, BUTTON_BOTTOM)),
    ("DevicesList_Btn_Pressed.9.png", cancel_button(BUTTON_PRESSED_TOP, BUTTON_PRESSED_BOTTOM)),
    ("DevicesList_Icon_Cloud.png", icon(cloud, CLOUD)),
    ("Forum_Devices_Icon_Friends.png", icon(people, PEOPLE)),
    ("DevicesList_Icon_Comupter.png", icon(computer, OFFLINE)),
    ("DevicesList_Icon_Comupter_Online.png", icon(computer, ONLINE, True)),
    ("DevicesList_Icon_Pad.png", icon(pad, OFFLINE)),
    ("DevicesList_Icon_Pad_Online.png", icon(pad, ONLINE, True)),
    ("DevicesList_Icon_Phone.png", icon(phone, OFFLINE)),
    ("DevicesList_Icon_Phone_Online.png", icon(phone, ONLINE, True)),
]


if __name__ == "__main__":
    make_images.IMAGES = IMAGES  # written by the same loop as the other images
    make_images.main()
