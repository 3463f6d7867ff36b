"""The trainer's window from outside: class, style, size, centred place, the 51
controls in creation order, stray messages, and the exit code on close.

Also holds the small helpers that the other trainer scenarios import."""

import os
import struct
import unittest

import harness

TRAINER_CLASS = "Trainer_Class"
TRAINER_TITLE = "GTA2 Flarnix +24"
WINDOW_SIZE = (399, 282)
TICK = 0.15

WS_VISIBLE = 0x10000000
WS_CAPTION = 0x00C00000
WS_SYSMENU = 0x00080000
WS_THICKFRAME = 0x00040000
WS_MINIMIZEBOX = 0x00020000
WS_MAXIMIZEBOX = 0x00010000
SC_MINIMIZE = 0xF020
SC_RESTORE = 0xF120

PUSH = 0x50000000
GROUP = 0x50000007
TEXT = 0x50000000
PICTURE = 0x5000000E

# (id, class, style, text, x, y, w, h), in creation order.  The picture is created
# 154 x 24; the platform sizes a bitmap static to its 150 x 20 image.
CONTROLS = [
    (0, "Static", PICTURE, "", 232, 216, 150, 20),
    (5000, "Button", GROUP, "Flarnix Weapon hack", 4, 4, 164, 212),
    (5001, "Button", GROUP, "Debug Functions", 172, 4, 212, 212),
    (500, "Button", PUSH, "Flarnix Rocketlauncher 0", 8, 56, 116, 13),
    (501, "Button", PUSH, "OFF", 128, 56, 36, 13),
    (502, "Button", PUSH, "Flarnix Gun 0", 8, 24, 116, 13),
    (503, "Button", PUSH, "OFF", 128, 40, 36, 13),
    (504, "Button", PUSH, "Flarnix Machine Gun 0", 8, 40, 116, 13),
    (505, "Button", PUSH, "OFF", 128, 24, 36, 13),
    (506, "Button", PUSH, "Flarnix ElectroGun 0", 8, 72, 116, 13),
    (507, "Button", PUSH, "OFF", 128, 72, 36, 13),
    (508, "Button", PUSH, "Flarnix Molotov 0", 8, 88, 116, 13),
    (509, "Button", PUSH, "OFF", 128, 88, 36, 13),
    (510, "Button", PUSH, "Flarnix Grenade 0", 8, 104, 116, 13),
    (511, "Button", PUSH, "OFF", 128, 104, 36, 13),
    (512, "Button", PUSH, "Flarnix ShotGun 0", 8, 120, 116, 13),
    (513, "Button", PUSH, "OFF", 128, 120, 36, 13),
    (514, "Button", PUSH, "Flarnix OddGun 0", 8, 136, 116, 13),
    (515, "Button", PUSH, "OFF", 128, 136, 36, 13),
    (516, "Button", PUSH, "Flarnix FlameThrower 0", 8, 152, 116, 13),
    (517, "Button", PUSH, "OFF", 128, 152, 36, 13),
    (518, "Button", PUSH, "Flarnix S-Machine Gun 0", 8, 184, 116, 13),
    (519, "Button", PUSH, "OFF", 128, 184, 36, 13),
    (520, "Button", PUSH, "Flarnix Double Gun 0", 8, 168, 116, 13),
    (521, "Button", PUSH, "OFF", 128, 168, 36, 13),
    (522, "Button", PUSH, "All Flarnix OFF", 8, 200, 156, 13),
    (523, "Button", PUSH, "Keep Weapons After Death", 176, 24, 164, 13),
    (524, "Button", PUSH, "Show Ped/Car ID's", 176, 40, 164, 13),
    (525, "Button", PUSH, "Free Shopping", 176, 56, 164, 13),
    (526, "Button", PUSH, "Show Blood", 176, 72, 164, 13),
    (527, "Button", PUSH, "Invulnerability", 176, 88, 164, 13),
    (528, "Button", PUSH, "Unlimited Lives", 176, 104, 164, 13),
    (529, "Button", PUSH, "Show Cam Details", 176, 120, 164, 13),
    (530, "Button", PUSH, "OFF", 344, 24, 36, 13),
    (531, "Button", PUSH, "OFF", 344, 40, 36, 13),
    (532, "Button", PUSH, "OFF", 344, 56, 36, 13),
    (533, "Button", PUSH, "OFF", 344, 72, 36, 13),
    (534, "Button", PUSH, "OFF", 344, 88, 36, 13),
    (535, "Button", PUSH, "OFF", 344, 104, 36, 13),
    (536, "Button", PUSH, "OFF", 344, 120, 36, 13),
    (537, "Button", PUSH, "No Police", 176, 136, 164, 13),
    (538, "Button", PUSH, "OFF", 344, 136, 36, 13),
    (539, "Button", PUSH, "Display All Arrows", 176, 152, 164, 13),
    (540, "Button", PUSH, "OFF", 344, 152, 36, 13),
    (541, "Button", PUSH, "Force Noon 0", 176, 168, 100, 13),
    (542, "Button", PUSH, "Force Dusk 0", 280, 168, 100, 13),
    (543, "Button", PUSH, "Display Car Physics", 176, 184, 164, 13),
    (544, "Button", PUSH, "OFF", 344, 184, 36, 13),
    (545, "Button", PUSH, "All Debug Functions OFF", 176, 200, 204, 13),
    (5500, "Static", TEXT, "Trainer By Dorvane", 8, 216, 92, 17),
    (5501, "Static", TEXT, None, 8, 232, 116, 17),  # the maker's web address, a build setting
]


def start_trainer(case):
    """Starts trainer.exe in the case's session; returns (pid, main window)."""
    pid = case.session.start("trainer.exe")
    hwnd = case.session.wait_window(TRAINER_CLASS, TRAINER_TITLE)
    case.assertEqual(case.driver.pid_of(hwnd), pid, "the trainer window belongs to another process")
    return pid, hwnd


def wait_caption(case, button, expected, timeout=10.0):
    return harness.wait_until(lambda: case.driver.text(button) == expected, timeout,
                              msg=f"caption {expected!r} (now {case.driver.text(button)!r})")


def weapon_captions(case, hwnd):
    """id -> caption of the 13 buttons that show a refresh flag."""
    ids = list(range(500, 521, 2)) + [541, 542]
    return {i: case.driver.text(case.driver.dlg_item(hwnd, i)) for i in ids}


def pe_resources(path):
    """{(type, name): [(language, bytes)]} of a PE file's resource tree (ids only)."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<2xH12xH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    root_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    spans = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections)]

    def offset(rva):
        for size, start, _, raw in spans:
            if start <= rva < start + max(size, 1):
                return raw + rva - start
        raise ValueError(f"rva {rva:#x} in no section")

    root = offset(root_rva)

    def entries(at):
        named, ids = struct.unpack_from("<12xHH", data, root + at)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, root + at + 16 + 8 * i)
            yield name, target

    found = {}
    for rtype, to_names in entries(0):
        for name, to_langs in entries(to_names & 0x7FFFFFFF):
            for lang, to_data in entries(to_langs & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, root + to_data)
                found.setdefault((rtype, name), []).append((lang, data[offset(rva):offset(rva) + size]))
    return found


RT_BITMAP, RT_ICON, RT_GROUP_ICON, RT_VERSION = 2, 3, 14, 16
ENGLISH_US = 1033


class TrainerResources(unittest.TestCase):
    """The resources compiled into trainer.exe, read from the file itself."""

    def setUp(self):
        self.resources = pe_resources(os.path.join(harness.BIN_DIR, "trainer.exe"))

    def only(self, rtype, name):
        found = self.resources.get((rtype, name))
        self.assertIsNotNone(found, f"no resource type {rtype} name {name}: {sorted(self.resources)}")
        self.assertEqual([lang for lang, _ in found], [ENGLISH_US])
        return found[0][1]

    def test_icon_group_500_is_the_file_icon_with_three_8_bit_images_and_masks(self):
        groups = sorted(name for rtype, name in self.resources if rtype == RT_GROUP_ICON)
        self.assertEqual(groups, [500], "the lowest icon group is the file's icon")
        group = self.only(RT_GROUP_ICON, 500)
        count = struct.unpack_from("<4xH", group)[0]
        images = []
        for i in range(count):
            w, h, _, _, _, bits, _, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            header = struct.unpack_from("<IiiHH", self.only(RT_ICON, ident))
            self.assertEqual(header[1:], (w, 2 * h, 1, 8), f"image {ident}: colour bitmap and mask")
            images.append((w, h, bits))
        self.assertEqual(sorted(images), [(16, 16, 8), (32, 32, 8), (48, 48, 8)])

    def test_bitmap_2500_is_150_by_20_24_bit_uncompressed_bottom_up(self):
        size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", self.only(RT_BITMAP, 2500))
        self.assertEqual((size, width, height, planes, bits, compression), (40, 150, 20, 1, 24, 0))

    def test_version_information_names_the_product(self):
        version = self.only(RT_VERSION, 1)
        for text in ("ProductName", "GTA2 Flarnix +24", "FileVersion", "trainer.exe"):
            self.assertIn(text.encode("utf-16-le"), version, text)


class TrainerWindowLayout(harness.WineTestCase):
    SCREEN = (1024, 768)
    ORIGIN = (313, 243)

    def test_window_class_style_size_and_centred_place(self):
        _, hwnd = start_trainer(self)
        info = self.driver.window_info(hwnd)
        self.assertEqual(info["cls"], TRAINER_CLASS)
        left, top, right, bottom = info["rect"]
        self.assertEqual((left, top), self.ORIGIN, f"outer top-left on {self.SCREEN}")
        self.assertEqual((right - left, bottom - top), WINDOW_SIZE, "outer size")
        style = info["style"]
        for bit, name in ((WS_CAPTION, "WS_CAPTION"), (WS_SYSMENU, "WS_SYSMENU"),
                          (WS_MINIMIZEBOX, "WS_MINIMIZEBOX"), (WS_VISIBLE, "WS_VISIBLE")):
            self.assertTrue(style & bit, f"{name} missing from style {style:#010x}")
        for bit, name in ((WS_THICKFRAME, "WS_THICKFRAME"), (WS_MAXIMIZEBOX, "WS_MAXIMIZEBOX")):
            self.assertFalse(style & bit, f"{name} set in style {style:#010x}: the window must not resize")


class TrainerWindowSmallScreen(TrainerWindowLayout):
    SCREEN = (800, 600)
    ORIGIN = (201, 159)


class TrainerWindowControls(harness.WineTestCase):
    def test_fifty_one_controls_in_creation_order(self):
        _, hwnd = start_trainer(self)
        children = self.driver.children(hwnd)
        self.assertEqual(len(children), len(CONTROLS),
                         [(c["id"], c["text"]) for c in children])
        for n, (row, child) in enumerate(zip(CONTROLS, children), 1):
            ident, cls, style, text, x, y, w, h = row
            with self.subTest(row=n, id=ident):
                self.assertEqual(child["parent"], hwnd)
                seen = (child["id"], child["cls"].lower(), child["style"], child["x"], child["y"],
                        child["w"], child["h"])
                self.assertEqual(seen, (ident, cls.lower(), style, x, y, w, h))
                if text is not None:
                    self.assertEqual(child["text"], text)
        url = children[-1]["text"]
        self.assertRegex(url, r"^https?://\S+$", "5501 shows the web address on one line")

    def test_stray_commands_and_timers_change_nothing_and_window_lives(self):
        _, hwnd = start_trainer(self)
        before = weapon_captions(self, hwnd)
        # Low halves that name a cheat, upper halves that make the word no button.
        for wparam in (0x000101F6, 0x100001F4, 0xFFFF0209, 0, 546, 5000, 5500, 5501, 6002):
            self.driver.send(hwnd, harness.WM_COMMAND, wparam, 0)
        for wparam in (0x10001772, 0x00011770, 6001, 6021, 6040, 6043, 502):
            self.driver.send(hwnd, harness.WM_TIMER, wparam, 0)
        # Two turns of Force Noon's caption: a whole period has passed, so every timer
        # has shown its flag since the stray messages.
        noon = self.driver.dlg_item(hwnd, 541)
        for caption in ("Force Noon 1", "Force Noon 0"):
            self.driver.click(noon)
            wait_caption(self, noon, caption)
        self.assertEqual(weapon_captions(self, hwnd), before)
        self.assertTrue(all(text.endswith(" 0") for text in before.values()), before)

    def test_minimised_window_keeps_ticking_and_close_exits_with_zero(self):
        pid, hwnd = start_trainer(self)
        self.driver.send(hwnd, harness.WM_SYSCOMMAND, SC_MINIMIZE, 0)
        harness.wait_until(lambda: self.driver.window_info(hwnd)["iconic"], 3, msg="minimised")
        gun = self.driver.dlg_item(hwnd, 502)
        self.driver.click(gun)
        wait_caption(self, gun, "Flarnix Gun 1")
        self.driver.send(hwnd, harness.WM_SYSCOMMAND, SC_RESTORE, 0)
        self.driver.post(hwnd, harness.WM_CLOSE)
        # Destroying a visible window stalls about 2 s under Wine without a window manager.
        self.assertEqual(self.driver.wait_exit(pid, 20), 0)


if __name__ == "__main__":
    unittest.main()
