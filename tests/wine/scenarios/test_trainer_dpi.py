"""The trainer at 96, 120, 144 and 192 DPI: its window, every control and its
font follow its 96-DPI pixels times DPI / 96, it is centred at that size, and
every caption is drawn whole, judged from the screen's pixels.

Each resolution has its own prefix, with LogPixels set before any program
starts. The captions are measured in the trainer's font at that resolution (a
control's font cannot be asked for from outside under Wine), and the screen
confirms it: each button's and static text's caption, as drawn, is as wide as
that measure, on one line, clear of the control's edges."""

import winetest
from winetest.screen import Screen, ink_slack, picture_stretch_fault, settled_screenshot
from winetest.win32 import BS_GROUPBOX, SS_BITMAP
import models.trainer as tw
from test_trainer_window import CONTROLS

FONT_FACE, FONT_HEIGHT, FONT_WIDTH, FONT_WEIGHT = "MS Sans Serif", 8, 5, 500  # the trainer's own, at 96 DPI
BORDER = 2  # a push button's raised edge, in pixels, inside which it draws its caption
# The one caption the 96-DPI table gives too little room in Wine's MS Sans Serif:
# 118 pixels in its 116-pixel button, so it reaches into the button's edge. At
# 96 DPI every pixel stays as it is; at any other resolution nothing may be cut.
TIGHT_AT_96 = {500: 2}


def scaled(value, dpi):
    """A 96-DPI pixel value at dpi, rounded as MulDiv rounds."""
    return int(value * dpi / 96 + 0.5)


class TrainerAtDpi:
    """The checks, for the resolution DPI (a WineTestCase sets it)."""

    def setUp(self):
        super().setUp()
        self.pid, self.hwnd = tw.start_trainer(self)
        self.controls = {c["id"]: c for c in self.driver.children(self.hwnd)}

    def test_window_and_every_control_follow_their_pixels_at_the_resolution(self):
        dpi = self.DPI
        info = self.driver.window_info(self.hwnd)
        left, top, right, bottom = info["rect"]
        size = (scaled(tw.WINDOW_SIZE[0], dpi), scaled(tw.WINDOW_SIZE[1], dpi))
        self.assertEqual((right - left, bottom - top), size, f"outer size at {dpi} DPI")
        # Centred at that size: each extent halved on its own, the odd bit dropped.
        centred = tuple(s // 2 - w // 2 for s, w in zip(self.SCREEN, size))
        self.assertEqual((left, top), centred, f"outer top-left on {self.SCREEN}")
        client_w, client_h = info["client"]
        self.assertEqual(sorted(self.controls), sorted(row[0] for row in CONTROLS), "control identifiers")
        for ident, _, style, _, x, y, w, h in CONTROLS:
            c = self.controls[ident]
            got = (c["x"], c["y"], c["w"], c["h"])
            exact = [v * dpi / 96 for v in (x, y, w, h)]
            off = [abs(g - e) for g, e in zip(got, exact)]
            self.assertTrue(all(d <= 1 for d in off),
                            f"control {ident} at {dpi} DPI: {got}, pixels x {dpi}/96 give "
                            f"{[round(e, 2) for e in exact]}")
            self.assertLessEqual(c["x"] + c["w"], client_w, f"control {ident} past the client area {info['client']}")
            self.assertLessEqual(c["y"] + c["h"], client_h, f"control {ident} past the client area {info['client']}")

    # The font's size at the resolution, each rounded down; a face stretched to a
    # width widens the blank columns at the end of its last glyph with it.
    @property
    def font_width(self):
        return FONT_WIDTH * self.DPI // 96

    def measure(self, text):
        m = self.driver.text_metrics(FONT_FACE, FONT_HEIGHT * self.DPI // 96, text, None, self.font_width, FONT_WEIGHT)
        self.assertEqual(m["face"], FONT_FACE, "the prefix lacks Wine's MS Sans Serif")
        return m

    def test_every_caption_is_drawn_whole(self):
        d = self.driver
        screen = Screen(settled_screenshot(self.session, f"trainer-{self.DPI}"),
                        d.window_info(self.hwnd)["client_origin"])
        focused = d.focus(self.hwnd)  # its focus rectangle is ink too: its caption is not read from the screen
        cut = []
        for ident, _, style, _, _, _, _, _ in CONTROLS:
            c = self.controls[ident]
            if style & SS_BITMAP == SS_BITMAP:
                continue
            m = self.measure(c["text"])
            width, lines = m["extent"][0], m["line_height"]
            what = f"control {ident} {c['text']!r}"
            button = ident in range(500, 546)
            room = c["w"]
            allowed = TIGHT_AT_96.get(ident, 0) if self.DPI == 96 else 0
            if width > room + allowed:
                cut.append(f"{what}: {width} wide in {room} of room")
                continue
            if lines > c["h"]:
                cut.append(f"{what}: lines {lines} high in a control {c['h']} high")
            if style & BS_GROUPBOX == BS_GROUPBOX or c["hwnd"] == focused or width > room - 2 * BORDER * button:
                continue  # a group box's caption lies on its edge; the rest was measured
            inset = BORDER if button else 0
            x, y = c["x"] + inset, c["y"] + inset
            columns, rows = screen.ink(x, y, c["x"] + c["w"] - inset, c["y"] + c["h"] - inset)
            if not columns:
                cut.append(f"{what}: nothing drawn")
                continue
            drawn = columns[-1] - columns[0] + 1
            if not -1 <= width - drawn <= ink_slack(lines) + self.font_width // 3:
                cut.append(f"{what}: drawn {drawn} wide, {width} in {FONT_FACE}")
            if button and (columns[0] == x or columns[-1] == c["x"] + c["w"] - inset - 1):
                cut.append(f"{what}: drawn up to the button's edge, columns {columns[0]} to {columns[-1]}")
            if rows[-1] - rows[0] >= lines:
                cut.append(f"{what}: ink in rows {rows[0] - c['y']} to {rows[-1] - c['y']}, more than one line "
                           f"of {lines}")
        self.maxDiff = None
        self.assertEqual(cut, [], f"at {self.DPI} DPI")

    def test_the_picture_is_its_bitmap_drawn_at_the_resolution(self):
        picture = self.controls[0]
        exact = [v * self.DPI / 96 for v in (150, 20)]
        got = (picture["w"], picture["h"])
        self.assertTrue(all(abs(g - e) <= 1 for g, e in zip(got, exact)), f"the picture is {got}, not {exact}")
        screen = Screen(settled_screenshot(self.session, f"trainer-picture-{self.DPI}"),
                        self.driver.window_info(self.hwnd)["client_origin"])
        rect = (picture["x"], picture["y"], picture["w"], picture["h"])
        self.assertIsNone(picture_stretch_fault(screen, tw.PICTURE_FILE, rect), f"at {self.DPI} DPI")


class TrainerAt96Dpi(TrainerAtDpi, winetest.WineTestCase):
    DPI = 96


class TrainerAt120Dpi(TrainerAtDpi, winetest.WineTestCase):
    DPI = 120


class TrainerAt144Dpi(TrainerAtDpi, winetest.WineTestCase):
    DPI = 144


class TrainerAt192Dpi(TrainerAtDpi, winetest.WineTestCase):
    DPI = 192
