"""switchdesk against the prefix's registry: the load pass, clicks and closing."""

from winetest import HarnessError, WineTestCase, wait_until
from winetest.win32 import REG_BINARY, REG_DWORD, REG_EXPAND_SZ, REG_MULTI_SZ, REG_SZ, WM_CLOSE
from models.switchdesk import (CLOSE_ID, EXIT_TIMEOUT, FIRST_BOX_ID, KEY, NAMES, PARENT, READ_ONLY_DACL, VENDOR_KEY,
                               is_switch_on, start)


class SwitchdeskRegistry(WineTestCase):
    def setUp(self):
        super().setUp()
        self.driver.reg_delete_tree("HKLM", VENDOR_KEY)

    def assert_boxes(self, boxes, ticked):
        states = [self.driver.check_state(b) for b in boxes]
        expected = [1 if i in ticked else 0 for i in range(71)]
        wrong = [(i, NAMES[i], expected[i], states[i]) for i in range(71) if states[i] != expected[i]]
        self.assertEqual(wrong, [], "boxes (index, name, expected, seen)")

    def test_load_ticks_string_switches_rewrites_them_and_leaves_everything_else(self):
        d = self.driver
        strings = {"do_blood": b"1\x00", "do_debug_keys": b"0\x00", "do_free_shopping": b"\x00",
                   "skip_particles": b"x" * 300 + b"\x00", "skip_quit_confirm": b"1"}
        others = {"skip_user": (REG_DWORD, b"\x01\x00\x00\x00"),
                  "do_test": (REG_EXPAND_SZ, b"1\x00"),
                  "log_input": (REG_MULTI_SZ, b"1\x00\x00"),
                  "skip_lid": (REG_BINARY, b"\x31"),
                  "not_a_switch": (REG_SZ, b"keep me\x00")}
        for name, data in strings.items():
            d.reg_set("HKLM", KEY, name, REG_SZ, data)
        for name, (type_, data) in others.items():
            d.reg_set("HKLM", KEY, name, type_, data)
        d.reg_set("HKLM", PARENT + r"\Sibling", "other", REG_SZ, b"untouched\x00")
        before = d.reg_values("HKLM", KEY)

        pid, hwnd, boxes = start(self.session)

        self.assert_boxes(boxes, {NAMES.index(n) for n in strings})
        after = d.reg_values("HKLM", KEY)
        self.assertEqual(sorted(after), sorted(before), "values were added or removed")
        for name in strings:
            self.assertTrue(is_switch_on(after[name]), f"{name}: expected REG_SZ \"1\", seen {after[name]!r}")
        for name in others:
            self.assertEqual(after[name], before[name], f"{name} changed")
        self.assertEqual(d.reg_values("HKLM", PARENT + r"\Sibling"), {"other": (REG_SZ, b"untouched\x00")})

        d.click(d.dlg_item(hwnd, CLOSE_ID))
        self.assertEqual(d.wait_exit(pid, EXIT_TIMEOUT), 0, "Close should end the program with code 0")
        self.assertEqual(d.reg_values("HKLM", KEY), after, "Close wrote to the registry")

    def test_without_the_key_nothing_is_ticked_or_created_and_the_close_box_ends_it(self):
        pid, hwnd, boxes = start(self.session)
        self.assert_boxes(boxes, set())
        self.driver.post(hwnd, WM_CLOSE)
        self.assertEqual(self.driver.wait_exit(pid, EXIT_TIMEOUT), 0)
        self.assertFalse(self.driver.reg_key_exists("HKLM", PARENT), "a key was created")

    def test_clicks_write_and_delete_the_value_names_in_every_column(self):
        d = self.driver
        pid, hwnd, boxes = start(self.session)
        for index in (0, 5, 13, 14, 20, 21, 30, 41, 42, 47, 62, 63, 70):
            name = NAMES[index]
            d.click(boxes[index])
            values = d.reg_values("HKLM", KEY)
            self.assertIsNotNone(values, f"box {index}: the key was not created")
            self.assertEqual(list(values), [name], f"box {index}: expected only {name}")
            self.assertTrue(is_switch_on(values[name]), f"box {index}: seen {values[name]!r}")
            self.assertEqual(d.check_state(boxes[index]), 1, f"box {index}")
            d.click(boxes[index])
            self.assertEqual(d.reg_values("HKLM", KEY), {}, f"box {index}: clearing left {name}")
            self.assertEqual(d.check_state(boxes[index]), 0, f"box {index}")

        # A real mouse click toggles like the program's own, and a value removed
        # meanwhile by someone else makes the clear a quiet no-op.
        box = next(c for c in d.children(hwnd) if c["id"] == FIRST_BOX_ID + 66)
        d.mouse_click(hwnd, box["x"] + 6, box["y"] + box["h"] // 2)
        wait_until(lambda: is_switch_on(d.reg_get("HKLM", KEY, "skip_right")), msg="mouse tick of box 66")
        d.reg_delete_value("HKLM", KEY, "skip_right")
        d.click(boxes[66])
        self.assertEqual(d.check_state(boxes[66]), 0)
        self.assertEqual(d.reg_values("HKLM", KEY), {})
        self.assertIsNone(d.wait_exit(pid, 0), "the program ended")

    def test_a_switch_of_another_type_is_removed_by_ticking_then_clearing_its_box(self):
        """What the READMEs tell a player to do with such a value."""
        d = self.driver
        name = "do_free_shopping"
        d.reg_set("HKLM", KEY, name, REG_DWORD, b"\x01\x00\x00\x00")
        pid, hwnd, boxes = start(self.session)
        box = boxes[NAMES.index(name)]
        self.assertEqual(d.check_state(box), 0, "a REG_DWORD switch shows ticked")
        d.click(box)
        self.assertTrue(is_switch_on(d.reg_get("HKLM", KEY, name)), "ticking did not write REG_SZ \"1\" over it")
        d.click(box)
        self.assertEqual(d.reg_values("HKLM", KEY), {}, f"clearing left {name}")
        self.assertEqual(d.check_state(box), 0)
        d.post(hwnd, WM_CLOSE)
        self.assertEqual(d.wait_exit(pid, EXIT_TIMEOUT), 0)

    def test_a_key_that_refuses_writes_keeps_its_bytes_and_the_boxes_show_what_it_holds(self):
        d = self.driver
        # Not "1": the load pass would rewrite it, were it allowed to.
        d.reg_set("HKLM", KEY, "do_blood", REG_SZ, b"0\x00")
        before = d.reg_values("HKLM", KEY)
        dacl = d.reg_dacl("HKLM", KEY)
        d.reg_set_dacl("HKLM", KEY, READ_ONLY_DACL)
        self.addCleanup(d.reg_set_dacl, "HKLM", KEY, dacl)
        with self.assertRaises(HarnessError, msg="the prefix's user may still write the read-only key"):
            d.reg_set("HKLM", KEY, "probe", REG_SZ, b"1\x00")

        pid, hwnd, boxes = start(self.session)
        self.assert_boxes(boxes, {0})
        d.click(boxes[0])
        self.assertEqual(d.check_state(boxes[0]), 1, "a refused delete left the box clear")
        d.click(boxes[5])
        self.assertEqual(d.check_state(boxes[5]), 0, "a refused write left the box ticked")
        self.assert_boxes(boxes, {0})
        d.click(d.dlg_item(hwnd, CLOSE_ID))
        self.assertEqual(d.wait_exit(pid, EXIT_TIMEOUT), 0)
        self.assertEqual(d.reg_values("HKLM", KEY), before, "the read-only key changed")

    def test_alt_f4_and_the_system_menus_close_end_it_with_zero_and_write_nothing(self):
        d = self.driver
        for way in d.KEYBOARD_CLOSES:
            with self.subTest(way=way):
                d.reg_set("HKLM", KEY, "do_blood", REG_SZ, b"1\x00")
                d.reg_delete_value("HKLM", KEY, NAMES[5])
                pid, hwnd, boxes = start(self.session)
                # Changed behind the form's back: a close that saved its boxes would undo both.
                d.reg_set("HKLM", KEY, "do_blood", REG_SZ, b"0\x00")
                d.reg_set("HKLM", KEY, NAMES[5], REG_SZ, b"1\x00")
                before = d.reg_values("HKLM", KEY)
                d.close_from_keyboard(hwnd, way)
                self.assertEqual(d.wait_exit(pid, EXIT_TIMEOUT), 0)
                self.assertEqual(d.reg_values("HKLM", KEY), before, "closing wrote to the registry")
