"""The screen's pixels, as a person sees them: screenshots read in a window's
client coordinates, for checks that judge what a program drew."""

import os
import struct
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

    def colour(self, x, y):
        """(r, g, b) at (x, y), 0 to 255 each."""
        px = self.at(x, y)
        return tuple(px[::2]) if self.size == 6 else tuple(px)

    def ink(self, left, top, right, bottom):
        """(columns, rows) of [left, right) x [top, bottom) that hold a pixel unlike
        the area's commonest colour, its background; each a sorted list."""
        area = [(x, y) for x in range(left, right) for y in range(top, bottom)]
        background = Counter(self.at(x, y) for x, y in area).most_common(1)[0][0]
        marked = [(x, y) for x, y in area if self.at(x, y) != background]
        return sorted({x for x, _ in marked}), sorted({y for _, y in marked})


def read_bmp(path):
    """(width, height, rgb(x, y)) of an uncompressed 24-bit BMP, rows stored bottom-up."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if data[:2] != b"BM" or bits != 24 or height <= 0:
        raise HarnessError(f"{path}: not a bottom-up 24-bit BMP")
    stride = (3 * width + 3) & ~3

    def rgb(x, y):
        i = offset + (height - 1 - y) * stride + 3 * x
        return data[i + 2], data[i + 1], data[i]

    return width, height, rgb


def bright_box(rgb, left, top, right, bottom, threshold=180):
    """(left, top, right, bottom), inclusive, around the pixels of [left, right) x
    [top, bottom) whose every channel reaches threshold: a picture's light lettering."""
    found = [(x, y) for x in range(left, right) for y in range(top, bottom) if min(rgb(x, y)) >= threshold]
    if not found:
        return None
    return min(x for x, _ in found), min(y for _, y in found), max(x for x, _ in found), max(y for _, y in found)


def picture_stretch_fault(screen, bmp_path, rect, tolerance=2):
    """Why the picture in rect (x, y, w, h) is not the bitmap at bmp_path drawn
    stretched to fill it, judged by where its lettering lies; None when it is."""
    width, height, rgb = read_bmp(bmp_path)
    own = bright_box(rgb, 0, 0, width, height)
    x, y, w, h = rect
    kx, ky = w / width, h / height
    # A source pixel's span [v, v + 1) lands on [v * k, (v + 1) * k).
    expected = (x + own[0] * kx, y + own[1] * ky, x + (own[2] + 1) * kx - 1, y + (own[3] + 1) * ky - 1)
    seen = bright_box(screen.colour, x, y, x + w, y + h)
    if seen is None:
        return f"no lettering drawn in {rect}"
    if any(abs(s - e) > tolerance for s, e in zip(seen, expected)):
        return f"lettering at {seen}, stretched to {rect} it would be at {tuple(round(e, 1) for e in expected)}"
    return None
