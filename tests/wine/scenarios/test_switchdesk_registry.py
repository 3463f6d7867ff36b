"""switchdesk against the prefix's registry: the load pass, clicks and closing.

Also the helpers of the other switchdesk scenario modules (imported as a module)."""

import os
import re

import harness

KEY = r"Software\DMA Design Ltd\GTA2\Debug"
PARENT = r"Software\DMA Design Ltd\GTA2"
FORM_CLASS = "frmVexmoor"
TITLE = "Vexmoor"
FIRST_BOX_ID = 1000
CLOSE_ID = 100
FRAME_ID = 101
LABEL_ID = 102
IMAGE_ID = 103
EXIT_TIMEOUT = 20  # destroying a visible window stalls under Wine without a window manager

# The game's value names by Index.
NAMES = """do_blood do_debug_keys do_free_shopping do_infinite_lives do_invulnerable keep_weapons_after_death
skip_ambulance skip_buses skip_fire_engines skip_police skip_skidmarks skip_traffic_lights skip_trains
get_all_weapons dont_get_car_back constant_replay_save do_brian_test do_corner_window do_exit_after_replay
do_iain_test do_kill_phones_on_answer do_mike do_miss_logging do_release_replay do_show_camera
do_show_collision_box do_show_counters do_show_horn do_show_ids do_show_imaginary do_show_input
do_show_instruments do_show_junc_ids do_show_object_ids do_show_physics do_show_timing
do_show_traffic_lights_info do_sync_check do_test do_text_id_test ignore_replay_header limit_recycling
log_directinput log_input log_random log_random_extra log_routefinder no_annoying_chars no_long_vehicles
play_replay show_all_arrows show_brief_number show_cycle show_hidden_faces skip_audio skip_bottom skip_draw
skip_dummies skip_frontend skip_left skip_lid skip_mission skip_particles skip_quit_confirm skip_recycling
skip_replay_sync_check skip_right skip_slopes skip_tiles skip_top skip_user""".split()
assert len(NAMES) == 71


def maker_url():
    """The web address the build compiled in."""
    header = os.path.join(os.path.dirname(harness.BIN_DIR), "generated", "build_config.h")
    with open(header) as f:
        return re.search(r'#define MAKER_URL "([^"]*)"', f.read()).group(1)


def is_switch_on(value):
    """A one-character REG_SZ "1" (Wine keeps the terminating zero that Windows adds)."""
    return value is not None and value[0] == harness.REG_SZ and value[1] in (b"1", b"1\x00")


def start(session):
    """Starts switchdesk; returns its pid, its window and its 71 check boxes by Index."""
    pid = session.start("switchdesk.exe")
    hwnd = session.wait_window(FORM_CLASS, TITLE)
    by_id = {c["id"]: c["hwnd"] for c in session.driver.children(hwnd)}
    boxes = [by_id[FIRST_BOX_ID + i] for i in range(71)]
    return pid, hwnd, boxes


class SwitchdeskRegistry(harness.WineTestCase):
    def setUp(self):
        super().setUp()
        self.driver.reg_delete_tree("HKLM", r"Software\DMA Design Ltd")

    def assert_boxes(self, boxes, ticked):
        states = [self.driver.check_state(b) for b in boxes]
        expected = [1 if i in ticked else 0 for i in range(71)]
        wrong = [(i, NAMES[i], expected[i], states[i]) for i in range(71) if states[i] != expected[i]]
        self.assertEqual(wrong, [], "boxes (index, name, expected, seen)")

    def test_load_ticks_string_switches_rewrites_them_and_leaves_everything_else(self):
        d = self.driver
        strings = {"do_blood": b"1\x00", "do_debug_keys": b"0\x00", "do_free_shopping": b"\x00",
                   "skip_particles": b"x" * 300 + b"\x00", "skip_quit_confirm": b"1"}
        others = {"skip_user": (harness.REG_DWORD, b"\x01\x00\x00\x00"),
                  "do_test": (harness.REG_EXPAND_SZ, b"1\x00"),
                  "log_input": (harness.REG_MULTI_SZ, b"1\x00\x00"),
                  "skip_lid": (harness.REG_BINARY, b"\x31"),
                  "not_a_switch": (harness.REG_SZ, b"keep me\x00")}
        for name, data in strings.items():
            d.reg_set("HKLM", KEY, name, harness.REG_SZ, data)
        for name, (type_, data) in others.items():
            d.reg_set("HKLM", KEY, name, type_, data)
        d.reg_set("HKLM", PARENT + r"\Sibling", "other", harness.REG_SZ, b"untouched\x00")
        before = d.reg_values("HKLM", KEY)

        pid, hwnd, boxes = start(self.session)

        self.assert_boxes(boxes, {NAMES.index(n) for n in strings})
        after = d.reg_values("HKLM", KEY)
        self.assertEqual(sorted(after), sorted(before), "values were added or removed")
        for name in strings:
            self.assertTrue(is_switch_on(after[name]), f"{name}: expected REG_SZ \"1\", seen {after[name]!r}")
        for name in others:
            self.assertEqual(after[name], before[name], f"{name} changed")
        self.assertEqual(d.reg_values("HKLM", PARENT + r"\Sibling"), {"other": (harness.REG_SZ, b"untouched\x00")})

        d.click(d.dlg_item(hwnd, CLOSE_ID))
        self.assertEqual(d.wait_exit(pid, EXIT_TIMEOUT), 0, "Close should end the program with code 0")
        self.assertEqual(d.reg_values("HKLM", KEY), after, "Close wrote to the registry")

    def test_without_the_key_nothing_is_ticked_or_created_and_the_close_box_ends_it(self):
        pid, hwnd, boxes = start(self.session)
        self.assert_boxes(boxes, set())
        self.driver.post(hwnd, harness.WM_CLOSE)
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
        harness.wait_until(lambda: is_switch_on(d.reg_get("HKLM", KEY, "skip_right")), msg="mouse tick of box 66")
        d.reg_delete_value("HKLM", KEY, "skip_right")
        d.click(boxes[66])
        self.assertEqual(d.check_state(boxes[66]), 0)
        self.assertEqual(d.reg_values("HKLM", KEY), {})
        self.assertIsNone(d.wait_exit(pid, 0), "the program ended")
