"""The trainer's window from outside: class, style, size, centred place, the 51
controls in creation order, stray messages, and the exit code on close; and the
resources compiled into its program file."""

import os
import unittest

import winetest
from winetest.pe import PeFile, bitmap_header, icon_group_images
from winetest.win32 import (BS_GROUPBOX, BS_PUSHBUTTON, LANG_ENGLISH_US, RT_BITMAP, RT_GROUP_ICON, RT_ICON,
                            RT_MANIFEST, RT_VERSION, SC_MINIMIZE, SC_RESTORE, SS_BITMAP, SS_LEFT, WM_CLOSE, WM_COMMAND,
                            WM_SYSCOMMAND, WM_TIMER, WS_CAPTION, WS_CHILD, WS_MAXIMIZEBOX, WS_MINIMIZEBOX, WS_SYSMENU,
                            WS_THICKFRAME, WS_VISIBLE)
import models.trainer as tw
from models.trainer import WINDOW_SIZE, flag_captions, start_trainer, wait_caption

PUSH = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON
GROUP = WS_CHILD | WS_VISIBLE | BS_GROUPBOX
TEXT = WS_CHILD | WS_VISIBLE | SS_LEFT
PICTURE = WS_CHILD | WS_VISIBLE | SS_BITMAP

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


class TrainerResources(unittest.TestCase):
    """trainer.exe itself: its size and the resources compiled into it."""

    def setUp(self):
        self.path = os.path.join(winetest.Locations.from_environment().bin_dir, tw.EXE)
        self.pe = PeFile(self.path)
        self.resources = self.pe.resources

    def only(self, rtype, name):
        found = self.resources.get((rtype, name))
        self.assertIsNotNone(found, f"no resource type {rtype} name {name}: {sorted(self.resources)}")
        self.assertEqual([lang for lang, _ in found], [LANG_ENGLISH_US])
        return found[0][1]

    def test_the_only_icon_group_is_the_file_icon_with_three_8_bit_images_and_masks(self):
        groups = sorted(self.pe.resource_names(RT_GROUP_ICON))
        self.assertEqual(groups, [tw.ICON_GROUP], "the lowest icon group is the file's icon")
        group = self.only(RT_GROUP_ICON, tw.ICON_GROUP)
        images = []
        for w, h, bits, ident in icon_group_images(group):
            header = bitmap_header(self.only(RT_ICON, ident))[:5]
            self.assertEqual(header[1:], (w, 2 * h, 1, 8), f"image {ident}: colour bitmap and mask")
            images.append((w, h, bits))
        self.assertEqual(sorted(images), [(16, 16, 8), (32, 32, 8), (48, 48, 8)])

    def test_picture_bitmap_is_150_by_20_24_bit_uncompressed_bottom_up(self):
        size, width, height, planes, bits, compression = bitmap_header(self.only(RT_BITMAP, tw.PICTURE_BITMAP))
        self.assertEqual((size, width, height, planes, bits, compression), (40, 150, 20, 1, 24, 0))

    def test_the_manifest_declares_dpi_awareness_and_nothing_else(self):
        self.only(RT_MANIFEST, 1)
        manifest = self.pe.manifest()
        self.assertEqual(manifest.dpi_aware, "true", manifest.text)
        self.assertEqual(manifest.beyond_dpi_awareness(), [], manifest.text)

    def test_the_program_file_is_small(self):
        size = os.path.getsize(self.path)
        self.assertLessEqual(size, tw.MAX_SIZE, f"{tw.EXE} is {size} bytes")

    def test_version_information_names_the_product(self):
        version = self.only(RT_VERSION, 1)
        for text in ("ProductName", tw.PRODUCT_NAME, "FileVersion", tw.EXE):
            self.assertIn(text.encode("utf-16-le"), version, text)


class TrainerWindowLayout(winetest.WineTestCase):
    SCREEN = (1024, 768)
    SHARE_SESSION = True  # the trainer keeps nothing in the prefix

    def test_window_class_style_size_and_centred_place(self):
        _, hwnd = start_trainer(self)
        info = self.driver.window_info(hwnd)
        self.assertEqual(info["cls"], tw.CLASS)
        left, top, right, bottom = info["rect"]
        self.assertEqual((left, top), tw.CENTRED_ORIGIN[self.SCREEN], f"outer top-left on {self.SCREEN}")
        self.assertEqual((right - left, bottom - top), WINDOW_SIZE, "outer size")
        style = info["style"]
        for bit, name in ((WS_CAPTION, "WS_CAPTION"), (WS_SYSMENU, "WS_SYSMENU"),
                          (WS_MINIMIZEBOX, "WS_MINIMIZEBOX"), (WS_VISIBLE, "WS_VISIBLE")):
            self.assertTrue(style & bit, f"{name} missing from style {style:#010x}")
        for bit, name in ((WS_THICKFRAME, "WS_THICKFRAME"), (WS_MAXIMIZEBOX, "WS_MAXIMIZEBOX")):
            self.assertFalse(style & bit, f"{name} set in style {style:#010x}: the window must not resize")


class TrainerWindowSmallScreen(TrainerWindowLayout):
    SCREEN = (800, 600)


class TrainerWindowControls(winetest.WineTestCase):
    SHARE_SESSION = True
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
        before = flag_captions(self, hwnd)
        # Low halves that name a cheat, upper halves that make the word no button.
        for wparam in (0x000101F6, 0x100001F4, 0xFFFF0209, 0, 546, 5000, 5500, 5501, 6002):
            self.driver.send(hwnd, WM_COMMAND, wparam, 0)
        for wparam in (0x10001772, 0x00011770, 6001, 6021, 6040, 6043, tw.GUN):
            self.driver.send(hwnd, WM_TIMER, wparam, 0)
        # Two turns of Force Noon's caption: a whole period has passed, so every timer
        # has shown its flag since the stray messages.
        noon = self.driver.dlg_item(hwnd, tw.FORCE_NOON)
        for caption in ("Force Noon 1", "Force Noon 0"):
            self.driver.click(noon)
            wait_caption(self, noon, caption)
        self.assertEqual(flag_captions(self, hwnd), before)
        self.assertTrue(all(text.endswith(" 0") for text in before.values()), before)

    def test_minimised_window_keeps_ticking_and_close_exits_with_zero(self):
        pid, hwnd = start_trainer(self)
        self.driver.send(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0)
        winetest.wait_until(lambda: self.driver.window_info(hwnd)["iconic"], 3, msg="minimised")
        gun = self.driver.dlg_item(hwnd, tw.GUN)
        self.driver.click(gun)
        wait_caption(self, gun, "Flarnix Gun 1")
        self.driver.send(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0)
        self.driver.post(hwnd, WM_CLOSE)
        self.assertEqual(self.driver.wait_exit(pid, tw.EXIT_TIMEOUT), 0)


if __name__ == "__main__":
    unittest.main()
