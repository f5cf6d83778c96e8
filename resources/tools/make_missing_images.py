#!/usr/bin/env python3
"""Draws the remaining pictures the screens ask for into resources/images/: the add-to panel's row
icons (favourites, quick access, share, send to a device; normal, chosen and disabled) and its
"new" badge, the "added" tick of its tip, the download list's buttons and state marks, the quick
access bar's buttons, the app centre tile, the cloud promotion picture, the default search engine
mark and the stretchable backgrounds of the find bar, the bottom search bar and the address
field's load progress:

    python3 resources/tools/make_missing_images.py

Each picture is drawn at the size its screen shows it. Pictures the screens read as nine-patches
(NinePatchImage) are written as "<name>.9.png" with the marker ring; glyphs among them keep a
single stretchable pixel in the middle, as they are drawn at their own size. Shares the canvas
and PNG writer of make_images.py and the painters of make_tab_images.py and make_panel_images.py.
"""

import math

import make_images
from make_images import BAR_BOTTOM, BAR_LINE, BAR_TOP, CLEAR, Canvas, inside_rounded, mix, nine_patch, \
    vertical_gradient
from make_panel_images import FOLDER, RED, glyph, in_box, in_triangle, near_segment
from make_tab_images import GLYPH, paint

DISABLED = (0xBC, 0xC1, 0xC8, 0xFF)
GOLD = (0xF2, 0xB1, 0x2C, 0xFF)
GREEN = (0x4C, 0xB0, 0x5C, 0xFF)
ORANGE = (0xF0, 0xA0, 0x2C, 0xFF)
BLUE = (0x4F, 0x9B, 0xE8, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
CLOUD = (0x8C, 0xC2, 0xF2, 0xFF)
BUTTON_TOP = (0x5C, 0x63, 0x6D, 0xE6)
BUTTON_BOTTOM = (0x40, 0x46, 0x4F, 0xE6)
BUTTON_PRESSED_TOP = (0x35, 0x3A, 0x42, 0xF0)
BUTTON_PRESSED_BOTTOM = (0x25, 0x29, 0x2F, 0xF0)
PROGRESS_TOP = (0x50, 0x96, 0xE6, 0x66)
PROGRESS_BOTTOM = (0x50, 0x96, 0xE6, 0x40)


def star(cx, cy, outer, inner):
    """A five-pointed star, one point up."""
    corners = []
    for i in range(10):
        radius = outer if i % 2 == 0 else inner
        angle = math.radians(-90 + 36 * i)
        corners.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))

    def inside(px, py):
        centre = (cx, cy)
        return any(in_triangle(px, py, centre, corners[i], corners[(i + 1) % 10]) for i in range(10))
    return inside


def star_icon(px, py):
    return star(11, 11.6, 10, 4.2)(px, py)


def star_outline(px, py):
    return star_icon(px, py) and not star(11, 11.6, 7.2, 2.8)(px, py)


def tiles(px, py):
    """Four rounded tiles, two by two."""
    for x0 in (2, 12):
        for y0 in (2, 12):
            if in_box(px, py, x0, y0, x0 + 8, y0 + 8) and inside_rounded(px - x0 - 0.5, py - y0 - 0.5, 8, 8, 2):
                return True
    return False


def share(px, py):
    """Three dots joined by two lines: the usual sign for passing something on."""
    dots = [(16.5, 5), (5.5, 11), (16.5, 17)]
    if any(math.hypot(px - x, py - y) <= 3.2 for x, y in dots):
        return True
    return near_segment(px, py, dots[0], dots[1], 1.6) or near_segment(px, py, dots[1], dots[2], 1.6)


def device_push(px, py):
    """A phone with an arrow going out to its right."""
    body = in_box(px, py, 3, 2, 13, 20) and not in_box(px, py, 4.6, 4.5, 11.4, 16)
    button = math.hypot(px - 8, py - 18) <= 0.9
    shaft = in_box(px, py, 12, 10, 17, 12)
    head = in_triangle(px, py, (16, 6.5), (21.5, 11), (16, 15.5))
    return (body and not button) or shaft or head


def new_badge():
    """A red pill with "NEW" in white, the size of the badge's place on the row (34 x 25)."""
    picture = Canvas(34, 25, CLEAR)
    paint(picture, lambda px, py: in_box(px, py, 1, 4, 33, 20) and inside_rounded(px - 1.5, py - 4.5, 32, 16, 8), RED)

    def letters(px, py):
        w = 1.5
        n = [((6, 16), (6, 8)), ((6, 8), (11, 16)), ((11, 16), (11, 8))]
        e = [((14, 8), (14, 16)), ((14, 8), (18.5, 8)), ((14, 12), (18, 12)), ((14, 16), (18.5, 16))]
        wide = [((21, 8), (22.5, 16)), ((22.5, 16), (24.5, 10.5)), ((24.5, 10.5), (26.5, 16)),
                ((26.5, 16), (28, 8))]
        return any(near_segment(px, py, a, b, w) for a, b in n + e + wide)

    paint(picture, letters, WHITE)
    return nine_patch(picture, (16, 1), (12, 1))


def disc_mark(size, colour, inside):
    def draw():
        picture = paint(Canvas(size, size, CLEAR), lambda px, py: math.hypot(px - size / 2, py - size / 2)
                        <= size / 2 - 1, colour)
        return paint(picture, inside, WHITE)
    return draw


def tick(px, py):
    """A tick across a 30-point disc."""
    return near_segment(px, py, (8, 15.5), (13, 20.5), 3.2) or near_segment(px, py, (13, 20.5), (22.5, 10), 3.2)


def ring_button(colour, inside):
    """A 40 x 40 ring round a glyph: the download list's transfer buttons."""
    def draw():
        ring = lambda px, py: 15.5 <= math.hypot(px - 20, py - 20) <= 18
        return paint(paint(Canvas(40, 40, CLEAR), ring, colour), inside, colour)
    return draw


def pause_bars(px, py):
    return in_box(px, py, 14, 12, 18, 28) or in_box(px, py, 22, 12, 26, 28)


def play(px, py):
    return in_triangle(px, py, (15, 11), (29, 20), (15, 29))


def retry(px, py):
    r = math.hypot(px - 20, py - 20)
    angle = math.degrees(math.atan2(py - 20, px - 20))
    arc = 7.5 <= r <= 10.5 and not (-95 <= angle <= -40)
    head = in_triangle(px, py, (18, 6), (27, 11.5), (19, 15.5))
    return arc or head


def state_mark(colour, inside):
    """The 14 x 9 mark before a download's state."""
    def draw():
        return paint(Canvas(14, 9, CLEAR), inside, colour)
    return draw


def small_tick(px, py):
    return near_segment(px, py, (3.5, 4.5), (6, 7), 1.8) or near_segment(px, py, (6, 7), (10.5, 1.5), 1.8)


def small_pause(px, py):
    return in_box(px, py, 4, 1, 6.2, 8) or in_box(px, py, 7.8, 1, 10, 8)


def small_cross(px, py):
    return near_segment(px, py, (4, 1.5), (10, 7.5), 1.8) or near_segment(px, py, (10, 1.5), (4, 7.5), 1.8)


def bar_button(back, top, bottom):
    """A 60 x 30 dark pill for the quick access bar's white titles; the back button's left end is
    a point."""
    def draw():
        canvas = Canvas(60, 30, CLEAR)

        def inside(px, py):
            if back:
                if px < 12:
                    return abs(py - 15) <= (px - 1) * 14 / 11 and px >= 1
                return inside_rounded(px - 0.5, py - 0.5, 60, 30, 6) or px < 20
            return inside_rounded(px - 0.5, py - 0.5, 60, 30, 6)

        for y in range(30):
            colour = mix(top, bottom, y / 29)
            paint(canvas, lambda px, py, y=y: int(py) == y and inside(px, py), colour)
        return canvas
    return draw


def bar_background():
    """A light bar with a dividing line along its top edge, stretching over its middle."""
    picture = Canvas(8, 44)
    vertical_gradient(picture, BAR_TOP, BAR_BOTTOM, y0=1, height=43)
    for x in range(8):
        picture.set(x, 0, BAR_LINE)
    return nine_patch(picture, (1, 6), (2, 40))


def progress_bar():
    picture = Canvas(8, 12)
    vertical_gradient(picture, PROGRESS_TOP, PROGRESS_BOTTOM)
    return nine_patch(picture, (1, 6), (1, 10))


def magnifier(px, py):
    r = math.hypot(px - 10, py - 10)
    return 5.6 <= r <= 8 or near_segment(px, py, (15.5, 15.5), (21, 21), 3.4)


def search_engine_default():
    return paint(Canvas(24, 24, CLEAR), magnifier, GLYPH)


def app_centre():
    """The app centre's quick access tile, 190 x 140: a light card with a grid of app squares."""
    canvas = Canvas(190, 140, CLEAR)
    paint(canvas, lambda px, py: inside_rounded(px - 0.5, py - 0.5, 190, 140, 8), (0xF4, 0xF6, 0xF9, 0xFF))
    colours = [BLUE, GREEN, ORANGE, RED, FOLDER, (0x9B, 0x59, 0xD0, 0xFF)]
    for i, colour in enumerate(colours):
        x0 = 35 + (i % 3) * 44
        y0 = 27 + (i // 3) * 46
        paint(canvas, lambda px, py, x0=x0, y0=y0: in_box(px, py, x0, y0, x0 + 32, y0 + 32)
              and inside_rounded(px - x0 - 0.5, py - y0 - 0.5, 32, 32, 7), colour)
    return canvas


def cloud_promote():
    """The cloud promotion's picture, 200 x 130: a cloud with an arrow going up into it."""
    canvas = Canvas(200, 130, CLEAR)

    def cloud(px, py):
        return math.hypot(px - 72, py - 70) <= 32 or math.hypot(px - 110, py - 52) <= 40 \
            or math.hypot(px - 145, py - 74) <= 28 or (in_box(px, py, 60, 70, 150, 102)
                                                       and inside_rounded(px - 40.5, py - 50.5, 130, 52, 26))

    paint(canvas, cloud, CLOUD)

    def arrow(px, py):
        return in_box(px, py, 102, 62, 118, 100) or in_triangle(px, py, (86, 66), (110, 38), (134, 66))

    return paint(canvas, arrow, WHITE)


IMAGES = [
    ("TopMenu_Icon_Favorites.9.png", glyph(22, star_outline)),
    ("AddTo_Icon_Favorites_Pressed.9.png", glyph(22, star_icon, GOLD)),
    ("TopMenu_Icon_Favorites_Disabled.9.png", glyph(22, star_outline, DISABLED)),
    ("TopMenu_Icon_QuickAddress.9.png", glyph(22, tiles)),
    ("AddTo_Icon_Quick-Access_Pressed.9.png", glyph(22, tiles, FOLDER)),
    ("TopMenu_Icon_QuickAddress_Disabled.9.png", glyph(22, tiles, DISABLED)),
    ("AddTo_Icon_Share.9.png", glyph(22, share)),
    ("TopMenu_Icon_Share_Disabled.9.png", glyph(22, share, DISABLED)),
    ("AddTo_Icon_Cloud-Push.9.png", glyph(22, device_push)),
    ("TopMenu_Icon_Devices_Disabled.9.png", glyph(22, device_push, DISABLED)),
    ("Tips_New.9.png", new_badge),
    ("Right.png", disc_mark(30, GREEN, tick)),
    ("Download_Icon_Completed.png", disc_mark(40, GREEN, lambda px, py: tick(px * 0.75, py * 0.75))),
    ("Download_Button_Pause.png", ring_button(BLUE, pause_bars)),
    ("Download_Button_Start.png", ring_button(BLUE, play)),
    ("Download_Button_Restart.png", ring_button(RED, retry)),
    ("Download_Status_Icon_Completed.png", state_mark(GREEN, small_tick)),
    ("Download_Status_Icon_Paused.png", state_mark(ORANGE, small_pause)),
    ("Download_Status_Icon_Error.png", state_mark(RED, small_cross)),
    ("Favbar_Btn_normal.png", bar_button(False, BUTTON_TOP, BUTTON_BOTTOM)),
    ("Favbar_Btn_Pressed.png", bar_button(False, BUTTON_PRESSED_TOP, BUTTON_PRESSED_BOTTOM)),
    ("Favbar_Btn_Back_normal.png", bar_button(True, BUTTON_TOP, BUTTON_BOTTOM)),
    ("Favbar_Btn_Back_Pressed.png", bar_button(True, BUTTON_PRESSED_TOP, BUTTON_PRESSED_BOTTOM)),
    ("PageSearch_BG.9.png", bar_background),
    ("SearchBar_Bottom_BG.9.png", bar_background),
    ("NavBar_Address_ProgressBar.9.png", progress_bar),
    ("NavBar_Search_Engine_Default.png", search_engine_default),
    ("QuickAddress_AppCenter.png", app_centre),
    ("Cloud_Promote.png", cloud_promote),
]


if __name__ == "__main__":
    make_images.IMAGES = IMAGES  # written by the same loop as the other images
    make_images.main()
