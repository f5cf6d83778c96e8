#!/usr/bin/env python3
"""Draws the images of the account screens (sign-in, sign-up, account page, avatar and level
badge, notices) into resources/images/, with the palette and helpers of make_images.py:

    python3 resources/tools/make_account_images.py
"""

import math

import make_images

from make_images import (BLUE_BORDER, BLUE_BOTTOM, BLUE_PRESSED_BOTTOM, BLUE_PRESSED_TOP, BLUE_TOP,
                         CLEAR, OUT, RADIUS, Canvas, mix, nine_patch, rounded_button,
                         vertical_gradient)

WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
WHITE_BOTTOM = (0xF0, 0xF1, 0xF3, 0xFF)
GREY_BORDER = (0xC4, 0xC8, 0xCE, 0xFF)
SPLIT = (0xD6, 0xD9, 0xDE, 0xFF)
RED_TOP = (0xE2, 0x4A, 0x4A, 0xFF)
RED_BOTTOM = (0xC0, 0x2F, 0x2F, 0xFF)
RED_BORDER = (0x9C, 0x24, 0x24, 0xFF)
RED_PRESSED_TOP = (0xC0, 0x2F, 0x2F, 0xFF)
RED_PRESSED_BOTTOM = (0x94, 0x1F, 0x1F, 0xFF)
GREEN = (0x3C, 0xB3, 0x5A, 0xFF)
GOLD = (0xF2, 0xB1, 0x1E, 0xFF)
SILVER = (0x9A, 0xA7, 0xB8, 0xFF)
GREY = (0x88, 0x88, 0x88, 0xFF)
AVATAR = 58


def button_patch(top, bottom, border, width=24, height=32):
    def draw():
        picture = rounded_button(width, height, top, bottom, border)
        edge = RADIUS + 1
        return nine_patch(picture, (edge, width - 2 * edge), (edge, height - 2 * edge))
    return draw


def split_line():
    picture = Canvas(4, 1, SPLIT)
    return nine_patch(picture, (1, 2), (0, 1))


def message_bg():
    return button_patch((0xFF, 0xF8, 0xE1, 0xFF), (0xFF, 0xF3, 0xCC, 0xFF), (0xE0, 0xC8, 0x80, 0xFF))()


def banner():
    canvas = Canvas(540, 100)
    vertical_gradient(canvas, BLUE_TOP, BLUE_BOTTOM)
    # A few soft circles, the account's mark.
    for cx, cy, r in ((460, 30, 60), (500, 90, 40), (80, 110, 70)):
        for y in range(100):
            for x in range(540):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    canvas.set(x, y, mix(canvas.pixels[y][x], WHITE, 0.12))
    return canvas


def arrow():
    canvas = Canvas(12, 8)
    for y in range(6):
        for x in range(y, 11 - y):
            canvas.set(x, y + 1, GREY)
    return canvas


def check_box(checked):
    def draw():
        canvas = rounded_button(20, 20, WHITE, WHITE_BOTTOM, GREY_BORDER)
        if checked:
            for t in range(0, 100):
                s = t / 100
                if s < 0.4:
                    x, y = 4 + s / 0.4 * 4, 10 + s / 0.4 * 4
                else:
                    x, y = 8 + (s - 0.4) / 0.6 * 8, 14 - (s - 0.4) / 0.6 * 9
                for dx in (0, 1):
                    for dy in (0, 1):
                        canvas.set(int(x) + dx, int(y) + dy, BLUE_BOTTOM)
        return canvas
    return draw


def stripes():
    canvas = Canvas(8, 8)
    for y in range(8):
        for x in range(8):
            canvas.set(x, y, (0xF2, 0xF3, 0xF5, 0xFF) if (x + y) % 8 < 4 else (0xEA, 0xEC, 0xEF, 0xFF))
    return canvas


def inside_avatar(x, y):
    return (x + 0.5 - AVATAR / 2) ** 2 + (y + 0.5 - AVATAR / 2) ** 2 <= (AVATAR / 2 - 0.5) ** 2


def avatar_default():
    canvas = Canvas(AVATAR, AVATAR, (0xDD, 0xE3, 0xEA, 0xFF))
    for y in range(AVATAR):
        for x in range(AVATAR):
            head = (x - 29) ** 2 + (y - 22) ** 2 <= 11 ** 2
            body = (x - 29) ** 2 + ((y - 58) * 1.2) ** 2 <= 22 ** 2
            if head or body:
                canvas.set(x, y, SILVER)
    return canvas


def avatar_mask():
    canvas = Canvas(AVATAR, AVATAR)
    for y in range(AVATAR):
        for x in range(AVATAR):
            if inside_avatar(x, y):
                canvas.set(x, y, (0, 0, 0, 0xFF))
    return canvas


def avatar_cover(pressed):
    def draw():
        canvas = Canvas(70, 70)
        for y in range(70):
            for x in range(70):
                d = math.hypot(x + 0.5 - 35, y + 0.5 - 33)
                if 29 <= d <= 31.5:
                    canvas.set(x, y, WHITE)
                elif 31.5 < d <= 33:
                    canvas.set(x, y, GREY_BORDER)
                elif pressed and d < 29:
                    canvas.set(x, y, (0, 0, 0, 0x50))
        return canvas
    return draw


def disc(colour, cut=None):
    canvas = Canvas(16, 16)
    for y in range(16):
        for x in range(16):
            if math.hypot(x + 0.5 - 8, y + 0.5 - 8) <= 6.5:
                if cut and math.hypot(x + 0.5 - cut[0], y + 0.5 - cut[1]) <= 6:
                    continue
                canvas.set(x, y, colour)
    return canvas


def sun():
    canvas = disc(GOLD)
    for k in range(8):
        a = k * math.pi / 4
        for r in (7, 7.5):
            canvas.set(int(8 + r * math.cos(a)), int(8 + r * math.sin(a)), GOLD)
    for y in range(16):
        for x in range(16):
            if math.hypot(x + 0.5 - 8, y + 0.5 - 8) <= 4.5:
                canvas.set(x, y, (0xF8, 0xCC, 0x4A, 0xFF))
    return canvas


def star():
    canvas = Canvas(16, 16)
    points = []
    for k in range(10):
        a = -math.pi / 2 + k * math.pi / 5
        r = 7 if k % 2 == 0 else 3
        points.append((8 + r * math.cos(a), 8 + r * math.sin(a)))
    for y in range(16):
        for x in range(16):
            px, py = x + 0.5, y + 0.5
            inside = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                    inside = not inside
                j = i
            if inside:
                canvas.set(x, y, (0xF5, 0xA6, 0x23, 0xFF))
    return canvas


def notice(kind):
    def draw():
        canvas = Canvas(37, 37)
        colour = WHITE
        for y in range(37):
            for x in range(37):
                d = math.hypot(x + 0.5 - 18.5, y + 0.5 - 18.5)
                if 15.5 <= d <= 17.5:
                    canvas.set(x, y, colour)
        def line(x0, y0, x1, y1):
            steps = 60
            for t in range(steps + 1):
                x = x0 + (x1 - x0) * t / steps
                y = y0 + (y1 - y0) * t / steps
                for dx in (0, 1):
                    for dy in (0, 1):
                        canvas.set(int(x) + dx, int(y) + dy, colour)
        if kind == "success":
            line(10, 19, 16, 25)
            line(16, 25, 27, 12)
        elif kind == "failure":
            line(12, 12, 25, 25)
            line(25, 12, 12, 25)
        else:
            for i, r in enumerate((10, 6.5, 3)):
                for a in range(225, 316, 2):
                    rad = math.radians(a)
                    canvas.set(int(18.5 + r * math.cos(rad)), int(26 + r * math.sin(rad)), colour)
            canvas.set(18, 25, colour)
            canvas.set(19, 25, colour)
            line(8, 8, 29, 29)
        return canvas
    return draw


IMAGES = [
    ("Banner.png", banner),
    ("Text_Bg.9.png", button_patch(WHITE, WHITE, GREY_BORDER)),
    ("Btn_Blue_Normal.9.png", button_patch(BLUE_TOP, BLUE_BOTTOM, BLUE_BORDER)),
    ("Btn_Blue_Pressed.9.png", button_patch(BLUE_PRESSED_TOP, BLUE_PRESSED_BOTTOM, BLUE_BORDER)),
    ("Btn_White_Normal.9.png", button_patch(WHITE, WHITE_BOTTOM, GREY_BORDER)),
    ("Button_Red_Normal.9.png", button_patch(RED_TOP, RED_BOTTOM, RED_BORDER)),
    ("Button_Red_Pressed.9.png", button_patch(RED_PRESSED_TOP, RED_PRESSED_BOTTOM, RED_BORDER)),
    ("Account_Text_Field_SplitLine.9.png", split_line),
    ("Account_Message_Bg.9.png", message_bg),
    ("TextBox_Arrow.png", arrow),
    ("CheckBox_Normal.png", check_box(False)),
    ("CheckBox_Pressed.png", check_box(True)),
    ("Account_Stripe_Bg.png", stripes),
    ("Account_Avatar_Image_Default.png", avatar_default),
    ("Account_Avatar_Image_Mask.png", avatar_mask),
    ("Account_Avatar_Cover_Normal.png", avatar_cover(False)),
    ("Account_Avatar_Cover_Pressed.png", avatar_cover(True)),
    ("Account_Icon_Sun.png", sun),
    ("Account_Icon_Moon.png", lambda: disc(SILVER, cut=(11, 5))),
    ("Account_Icon_Star.png", star),
    ("Account_Notice_Success.png", notice("success")),
    ("Account_Notice_Failure.png", notice("failure")),
    ("Account_Notice_No_Network.png", notice("offline")),
]


if __name__ == "__main__":
    make_images.IMAGES = IMAGES
    make_images.main()
