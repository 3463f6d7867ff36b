"""switchdesk at 96, 120, 144 and 192 DPI: the window follows its twips at the
screen's resolution (the banner too, stretched to its rectangle), and every
caption fits its control in the form's font.

Each resolution has its own prefix, with LogPixels set before any program starts.
A control's font cannot be asked for from outside (under Wine, WM_GETFONT sent from
another process answers NULL), so the captions are measured in the form's font,
MS Sans Serif 8 pt at the screen's resolution, and the screen's pixels confirm it:
each box's caption, as drawn, is as wide as that measure, and starts far enough
left to end inside the box."""

from collections import Counter

import winetest
import winetest.screen
from winetest.screen import ink_slack, settled_screenshot
import models.switchdesk as desk

FONT_FACE = "MS Sans Serif"
FONT_POINTS = 8


def pixels(twips, dpi):
    """The exact, unrounded place of a twips value in pixels."""
    return twips * dpi / 1440


def font_height(dpi):
    """The LOGFONT height of 8 pt at this resolution, rounded as MulDiv rounds."""
    return -int(FONT_POINTS * dpi / 72 + 0.5)


class Screen(winetest.screen.Screen):
    """The screen, with the captions of check boxes read from it."""

    def caption_span(self, rect, right, bottom):
        """(first, last) client column of the caption drawn in a check box's
        rectangle, up to column right and row bottom (exclusive), where its
        neighbours overlap it: ink is any pixel unlike the box's background, the
        check box's own box is the first run of ink columns, the caption starts
        after the gap that follows it."""
        x, y, _, _ = rect
        rows = range(y, bottom)
        background = Counter(self.at(cx, cy) for cx in range(x, right) for cy in rows).most_common(1)[0][0]
        ink = [any(self.at(cx, cy) != background for cy in rows) for cx in range(x, right)]
        i = ink.index(True)          # the check box's box
        while i < len(ink) and ink[i]:
            i += 1
        while i < len(ink) and not ink[i]:
            i += 1                   # the gap before the caption
        if i == len(ink):
            return None
        last = len(ink) - 1 - ink[::-1].index(True)
        return x + i, x + last


class SwitchdeskAtDpi:
    """The checks, for the resolution DPI (a WineTestCase sets it)."""

    def setUp(self):
        super().setUp()
        self.driver.reg_delete_tree("HKLM", desk.VENDOR_KEY)
        self.pid, self.hwnd, self.boxes = desk.start(self.session)
        self.controls = {c["id"]: c for c in self.driver.children(self.hwnd)}

    def expected_twips(self):
        """Control id -> (Left, Top, Width, Height) in twips in the client area."""
        fx, fy = desk.FRAME_TWIPS[:2]
        inside = lambda r: (fx + r[0], fy + r[1], r[2], r[3])
        expected = {desk.FRAME_ID: desk.FRAME_TWIPS, desk.CLOSE_ID: desk.CLOSE_TWIPS,
                    desk.IMAGE_ID: desk.IMAGE_TWIPS, desk.LABEL_ID: inside(desk.LABEL_TWIPS)}
        for i in range(71):
            expected[desk.FIRST_BOX_ID + i] = inside(desk.box_twips(i))
        return expected

    def rect(self, ident):
        c = self.controls[ident]
        return c["x"], c["y"], c["w"], c["h"]

    def unshared_edges(self, index):
        """The right and lower edges of the part of box Index that no other box overlaps."""
        x, y, w, h = self.rect(desk.FIRST_BOX_ID + index)
        right, bottom = x + w, y + h
        for i in range(71):
            ox, oy, ow, oh = self.rect(desk.FIRST_BOX_ID + i)
            if i == index or not (ox < x + w and x < ox + ow and oy < y + h and y < oy + oh):
                continue
            if ox > x:
                right = min(right, ox)
            if oy > y:
                bottom = min(bottom, oy)
        return right, bottom

    def measure(self, text, wrap_width=None):
        return self.driver.text_metrics(FONT_FACE, font_height(self.DPI), text, wrap_width)

    def test_the_client_area_and_every_control_follow_their_twips(self):
        dpi = self.DPI
        client = self.driver.window_info(self.hwnd)["client"]
        for got, twips in zip(client, desk.CLIENT_TWIPS):
            self.assertLessEqual(abs(got - pixels(twips, dpi)), 1, f"client area {client} at {dpi} DPI")
        expected = self.expected_twips()
        self.assertEqual(sorted(self.controls), sorted(expected), "control identifiers")
        for ident, twips in expected.items():
            got = self.rect(ident)
            exact = [pixels(t, dpi) for t in twips]
            off = [round(abs(g - e), 2) for g, e in zip(got, exact)]
            self.assertTrue(all(d <= 1 for d in off),
                            f"control {ident} at {dpi} DPI: {got}, twips give {[round(e, 2) for e in exact]}")

    def test_the_banner_is_drawn_stretched_to_its_rectangle(self):
        screen = Screen(settled_screenshot(self.session, f"switchdesk-banner-{self.DPI}"),
                        self.driver.window_info(self.hwnd)["client_origin"])
        fault = winetest.screen.picture_stretch_fault(screen, desk.BANNER_FILE, self.rect(desk.IMAGE_ID))
        self.assertIsNone(fault, f"at {self.DPI} DPI")

    def test_every_caption_fits_its_control(self):
        d = self.driver
        screen = Screen(settled_screenshot(self.session, f"switchdesk-{self.DPI}"),
                        d.window_info(self.hwnd)["client_origin"])
        focused = d.focus(self.hwnd)  # its focus rectangle is ink too: its caption is not read from the screen
        spans = {i: screen.caption_span(self.rect(desk.FIRST_BOX_ID + i), *self.unshared_edges(i)) for i in range(71)
                 if self.boxes[i] != focused}
        self.assertNotIn(None, spans.values(), "a box without a caption on screen")
        # Where captions start, past the check box and the gap: the first ink of a
        # caption lies at its origin or, where its first glyph has a blank column, one on.
        starts = {first - self.controls[desk.FIRST_BOX_ID + i]["x"] for i, (first, _) in spans.items()}
        self.assertLessEqual(max(starts) - min(starts), 1, f"captions start at offsets {sorted(starts)}")
        start = min(starts)
        cut = []
        for i in range(71):
            c = self.controls[desk.FIRST_BOX_ID + i]
            m = self.measure(c["text"])
            self.assertEqual(m["face"], FONT_FACE, "the prefix lacks Wine's MS Sans Serif")
            what = f"box {i} {c['text']!r}"
            if m["line_height"] > c["h"]:
                cut.append(f"{what}: lines {m['line_height']} high in a box {c['h']} high")
            room = c["w"] - start
            if m["extent"][0] > room:
                cut.append(f"{what}: {m['extent'][0]} wide, {room} of room after its check box")
            elif i in spans and not -1 <= m["extent"][0] - (spans[i][1] - spans[i][0] + 1) <= ink_slack(
                    m["line_height"]):
                cut.append(f"{what}: drawn {spans[i][1] - spans[i][0] + 1} wide, {m['extent'][0]} in {FONT_FACE}")
        self.assertEqual(cut, [], f"at {self.DPI} DPI, captions from {start} pixels into their boxes")

        label = self.controls[desk.LABEL_ID]
        m = self.measure(label["text"], label["w"])
        self.assertLessEqual(m["wrapped_height"], label["h"], f"the label's last line is cut at {self.DPI} DPI")
        self.assertLessEqual(m["wrapped_height"], 3 * m["line_height"], "the label takes more than three lines")
        for ident in (desk.FRAME_ID, desk.CLOSE_ID):
            c = self.controls[ident]
            self.assertLess(self.measure(c["text"])["extent"][0], c["w"], f"control {ident}'s caption")


class SwitchdeskAt96Dpi(SwitchdeskAtDpi, winetest.WineTestCase):
    DPI = 96


class SwitchdeskAt120Dpi(SwitchdeskAtDpi, winetest.WineTestCase):
    DPI = 120


class SwitchdeskAt144Dpi(SwitchdeskAtDpi, winetest.WineTestCase):
    DPI = 144


class SwitchdeskAt192Dpi(SwitchdeskAtDpi, winetest.WineTestCase):
    DPI = 192
    SCREEN = (1600, 1200)  # the window is 1326 x 808 inside its frame
