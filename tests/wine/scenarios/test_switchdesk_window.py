"""switchdesk's window under Wine: frame, controls, focus order, keys and links."""

import os
import shutil
import time

import winetest
from winetest.cmdline import command_line
from winetest.win32 import (BS_AUTOCHECKBOX, BS_GROUPBOX, BS_PUSHBUTTON, BS_TYPEMASK, SS_BITMAP, SS_LEFT,
                            SS_NOPREFIX, SS_NOTIFY, SS_TYPEMASK, WS_CAPTION, WS_MAXIMIZEBOX, WS_MINIMIZEBOX,
                            WS_SYSMENU, WS_THICKFRAME)
import models.switchdesk as desk

CAPTIONS = {0: "Blood", 13: "Start out with all weapons and max ammo", 14: "Don't Get Car Back",
            20: "Kill Phones On Awnser", 30: "Do Show Imput", 32: "Do Show Junc ID's", 47: "No Annoying Cars",
            62: "Skip Particles", 63: "Skip Quit Confirm", 70: "Skip User"}


def box_rect(index):
    """The box's rectangle in pixels in the form's client area (the frame sits at 8, 8)."""
    left, top, width, _ = desk.box_twips(index)
    return (8 + left // 15, 8 + top // 15, width // 15, 17)


class SwitchdeskWindow(winetest.WineTestCase):
    def setUp(self):
        super().setUp()
        self.driver.reg_delete_tree("HKLM", desk.VENDOR_KEY)
        self.pid, self.hwnd, self.boxes = desk.start(self.session)
        self.controls = {c["id"]: c for c in self.driver.children(self.hwnd)}

    def test_window_is_fixed_single_with_a_663_by_404_client_area(self):
        info = self.driver.window_info(self.hwnd)
        self.assertEqual(info["client"], (663, 404))
        style = info["style"]
        for bit, name in ((WS_CAPTION, "caption"), (WS_SYSMENU, "system menu"), (WS_MINIMIZEBOX, "minimise box")):
            self.assertEqual(style & bit, bit, f"missing {name}: style {style:#x}")
        for bit, name in ((WS_THICKFRAME, "sizing border"), (WS_MAXIMIZEBOX, "maximise box")):
            self.assertEqual(style & bit, 0, f"has a {name}: style {style:#x}")

    def test_every_control_has_its_class_style_caption_and_rectangle(self):
        expected = {
            desk.FRAME_ID: ("Button", BS_GROUPBOX, "Select Cheats, Then Close. Use GTA2.exe to run", (8, 8, 649, 361)),
            desk.CLOSE_ID: ("Button", BS_PUSHBUTTON, "Close", (8, 376, 73, 25)),
            desk.LABEL_ID: ("Static", SS_LEFT, "Vexmoor, By Dorvane, " + desk.maker_url(self.session.bin_dir), (528, 320, 121, 41)),
            desk.IMAGE_ID: ("Static", SS_BITMAP, "", (504, 376, 150, 20)),
        }
        for i in range(71):
            caption = CAPTIONS.get(i)
            expected[desk.FIRST_BOX_ID + i] = ("Button", BS_AUTOCHECKBOX, caption, box_rect(i))
        self.assertEqual(sorted(self.controls), sorted(expected), "control identifiers")
        for ident, (cls, kind, text, rect) in expected.items():
            c = self.controls[ident]
            mask = SS_TYPEMASK if cls == "Static" else BS_TYPEMASK
            self.assertEqual(c["cls"].lower(), cls.lower(), f"control {ident}")
            self.assertEqual(c["style"] & mask, kind, f"control {ident}: style {c['style']:#x}")
            if text is not None:
                self.assertEqual(c["text"], text, f"control {ident}")
            self.assertEqual((c["x"], c["y"], c["w"], c["h"]), rect, f"control {ident}")
            self.assertTrue(c["visible"] and c["enabled"], f"control {ident}")
        for ident in (desk.LABEL_ID, desk.IMAGE_ID):
            self.assertTrue(self.controls[ident]["style"] & SS_NOTIFY, f"control {ident} reports no clicks")
        # The address may hold "&", which must show as it stands, not as an access key.
        self.assertTrue(self.controls[desk.LABEL_ID]["style"] & SS_NOPREFIX, "the label takes \"&\" as a prefix")

    def focus_index(self):
        """The Index of the focused box, "Close", or ("window", hwnd) for any other
        window, so that no focus at all (hwnd 0) never passes for box 0."""
        focused = self.driver.focus(self.hwnd)
        for ident, c in self.controls.items():
            if c["hwnd"] == focused:
                return "Close" if ident == desk.CLOSE_ID else ident - desk.FIRST_BOX_ID
        return ("window", focused)

    def wait_for_focus(self, expected, what):
        """Polls: keys typed with SendInput and the first activation are handled asynchronously."""
        winetest.wait_until(lambda: self.focus_index() == expected, winetest.DEFAULT_TIMEOUT,
                            msg=lambda: f"{what}: expected the focus on {expected}, seen {self.focus_index()}")

    def press_and_expect_focus(self, key, expected):
        self.driver.press(self.hwnd, key)
        self.wait_for_focus(expected, key)

    def test_tab_follows_the_tab_indices_and_wraps_both_ways(self):
        self.wait_for_focus(0, "when first shown")
        for i in range(1, 14):
            self.press_and_expect_focus("TAB", i)
        self.press_and_expect_focus("TAB", "Close")
        self.press_and_expect_focus("TAB", 14)
        self.press_and_expect_focus("SHIFT+TAB", "Close")
        self.press_and_expect_focus("SHIFT+TAB", 13)
        for i in range(12, -1, -1):
            self.press_and_expect_focus("SHIFT+TAB", i)
        self.press_and_expect_focus("SHIFT+TAB", 70)
        self.press_and_expect_focus("SHIFT+TAB", 69)
        self.press_and_expect_focus("TAB", 70)
        self.press_and_expect_focus("TAB", 0)

    def test_space_toggles_the_focused_box_enter_and_escape_do_nothing_space_on_close_ends(self):
        d = self.driver
        timeout = winetest.DEFAULT_TIMEOUT
        self.wait_for_focus(0, "when first shown")
        # Keys are handled in the order typed: once the Tab after them has moved
        # the focus, Enter and Escape have been handled too.
        for key in ("RETURN", "ESCAPE"):
            d.press(self.hwnd, key)
        self.press_and_expect_focus("TAB", 1)
        self.assertIsNone(d.wait_exit(self.pid, 0), "Enter or Escape ended the program")
        self.assertEqual(d.check_state(self.boxes[0]), 0, "Enter or Escape changed box 0")
        self.assertFalse(d.reg_key_exists("HKLM", desk.KEY), "Enter or Escape wrote to the registry")
        self.press_and_expect_focus("SHIFT+TAB", 0)

        d.press(self.hwnd, "SPACE")
        winetest.wait_until(lambda: desk.is_switch_on(d.reg_get("HKLM", desk.KEY, "do_blood")), timeout,
                           msg="Space ticks")
        self.assertEqual(d.check_state(self.boxes[0]), 1)
        d.press(self.hwnd, "SPACE")
        winetest.wait_until(lambda: d.reg_get("HKLM", desk.KEY, "do_blood") is None, timeout, msg="Space clears")
        self.assertEqual(d.check_state(self.boxes[0]), 0)

        for _ in range(14):
            d.press(self.hwnd, "TAB")
        self.wait_for_focus("Close", "14 times Tab from box 0")
        for key in ("RETURN", "ESCAPE"):
            d.press(self.hwnd, key)
        self.press_and_expect_focus("SHIFT+TAB", 13)
        self.assertIsNone(d.wait_exit(self.pid, 0), "Enter or Escape pressed Close")
        self.press_and_expect_focus("TAB", "Close")
        d.press(self.hwnd, "SPACE")
        self.assertEqual(d.wait_exit(self.pid, desk.EXIT_TIMEOUT), 0, "Space on Close should end the program")
        self.assertEqual(d.reg_values("HKLM", desk.KEY), {}, "Close wrote to the registry")

    def test_the_label_and_the_banner_open_the_address_and_nothing_else_does(self):
        d = self.driver
        # Installed in the prefix's C:, as a browser is: Wine's ShellExecuteEx finds no
        # program whose path is long ("Path not found"), as in a clone in a deep folder.
        installed = os.path.join(self.session.prefix, "drive_c", "url_recorder")
        os.makedirs(installed, exist_ok=True)
        shutil.copy(os.path.join(self.session.bin_dir, "url_recorder.exe"), installed)
        log = os.path.join(installed, "opened-urls.txt")
        command = command_line([r"C:\url_recorder\url_recorder.exe", r"C:\url_recorder\opened-urls.txt"]) + ' "%1"'
        for scheme in ("http", "https"):
            d.reg_set_text("HKCR", scheme + r"\shell\open\command", "", command)

        def opened():
            if not os.path.exists(log):
                return []
            with open(log, encoding="utf-8") as f:
                return [line.strip().strip('"') for line in f if line.strip()]

        url = desk.maker_url(self.session.bin_dir)
        # Points in top-client coordinates: the frame's caption, a gap between the
        # boxes, and the empty lower part of column 4.
        for x, y in ((100, 9), (340, 30), (560, 250)):
            d.mouse_click(self.hwnd, x, y)
        # Under Wine on Xvfb a real click that follows quick clicks elsewhere can
        # be lost; a Tab typed after them is handled only once they have been.
        self.press_and_expect_focus("TAB", 1)
        for n, ident in enumerate((desk.LABEL_ID, desk.IMAGE_ID, desk.LABEL_ID), start=1):
            c = self.controls[ident]
            d.mouse_click(self.hwnd, c["x"] + c["w"] - 3, c["y"] + c["h"] - 3)
            winetest.wait_until(lambda: len(opened()) >= n, 10, msg=f"click {n} on control {ident}")
        time.sleep(0.5)
        self.assertEqual(opened(), [url] * 3)
        ticked = [i for i, b in enumerate(self.boxes) if d.check_state(b)]
        self.assertEqual(ticked, [], "a click outside the boxes ticked these")
