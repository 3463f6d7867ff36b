"""The screen's pixels, as a person sees them: screenshots read in a window's
client coordinates, for checks that judge what a program drew."""

import os
import time
from collections import Counter

from .process import HarnessError


def ink_slack(line_height):
    """How much narrower a caption's pixels may be than its measured extent: the
    advance of a bitmap font's last glyph holds blank columns, more in larger sizes
    (seen: 1 at 13 pixels high, 2 at 16, 3 at 20)."""
    return 1 + line_height // 8


def read_ppm(path):
    """(width, height, bytes a pixel, rgb bytes) of a binary PPM (P6), 8 or 16 bits a channel."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6":
        raise HarnessError(f"not a P6 picture: {fields!r}")
    return int(fields[1]), int(fields[2]), 3 if int(fields[3]) < 256 else 6, data[pos + 1:]


def settled_screenshot(session, name):
    """A screenshot (PPM, in the session's folder) once two in a row are the same:
    the windows have finished painting."""
    path = os.path.join(session.root, f"{name}.ppm")
    previous = None
    for _ in range(40):
        with open(session.screenshot(path), "rb") as f:
            current = f.read()
        if current == previous:
            return path
        previous = current
        time.sleep(0.25)
    raise HarnessError("the screen kept changing")


class Screen:
    """The pixels of a screenshot, read in a window's client coordinates."""

    def __init__(self, path, origin):
        self.width, self.height, self.size, self.rgb = read_ppm(path)
        self.ox, self.oy = origin

    def at(self, x, y):
        i = self.size * ((self.oy + y) * self.width + self.ox + x)
        return self.rgb[i:i + self.size]

    def ink(self, left, top, right, bottom):
        """(columns, rows) of [left, right) x [top, bottom) that hold a pixel unlike
        the area's commonest colour, its background; each a sorted list."""
        area = [(x, y) for x in range(left, right) for y in range(top, bottom)]
        background = Counter(self.at(x, y) for x, y in area).most_common(1)[0][0]
        marked = [(x, y) for x, y in area if self.at(x, y) != background]
        return sorted({x for x, _ in marked}), sorted({y for _, y in marked})
