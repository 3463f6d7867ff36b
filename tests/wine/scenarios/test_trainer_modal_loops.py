"""The trainer inside the loops that Windows runs within one dispatch of its window's
messages: the system menu's and a move's. A weapon cheat that is on keeps writing its
ammunition back within a tick or two, and a click sent from another thread is in the
game when its sender returns, as outside those loops.

The move is a drag of the title bar with the mouse, its button held down. Wine 10 ends
the keyboard's move loop, which a posted SC_MOVE starts, by itself within tens of
milliseconds (Wine 8 keeps it until Escape), before a tick is due; a drag runs under
both until the button is released."""

import time
import unittest

from models.trainer import AMMO_ON, GUN, KEEP_WEAPONS, KEEP_WEAPONS_FLAG, GameCase, wait_caption
from winetest import DEFAULT_TIMEOUT, wait_until
from winetest.win32 import GUI_INMENUMODE, GUI_INMOVESIZE

# A spoilt cell is written back at the next tick (every 150 ms); the bound leaves room for
# a busy machine and the polling, and is far below a stall until a batch of ticks fills up.
REFRESH_BOUND = 0.4
# A tick apart: a spoil that happens to meet a held batch as it goes over cannot pass for all.
SPOILS = 3
GUN_SLOT = 0


class TrainerInModalLoops(GameCase):
    FRAMES = True  # a title bar for the mouse to take hold of

    def setUp(self):
        super().setUp()
        self.start()
        self.click(GUN)
        wait_caption(self, self.button(GUN), "Flarnix Gun 1")
        self.wait_ammo(GUN_SLOT, AMMO_ON)

    def flags(self):
        return self.driver.gui_flags(self.hwnd)

    def assert_in_loop(self, flag, what):
        flags = self.flags()
        self.assertTrue(flags & flag, f"the {what} loop is no longer running (flags {flags:#x})")

    def open_system_menu(self):
        self.driver.press(self.hwnd, "ALT+SPACE")
        wait_until(lambda: self.flags() & GUI_INMENUMODE, DEFAULT_TIMEOUT, msg="the system menu open")

    def start_move(self):
        info = self.driver.window_info(self.hwnd)
        left, top, right, _ = info["rect"]
        # The middle of the title bar, in client coordinates (above the client area).
        x = (left + right) // 2 - info["client_origin"][0]
        y = (top + info["client_origin"][1]) // 2 - info["client_origin"][1]
        self.driver.mouse_click(self.hwnd, x, y, "down")
        self.addCleanup(self.driver.mouse_click, self.hwnd, x, y, "up")
        wait_until(lambda: self.flags() & GUI_INMOVESIZE, DEFAULT_TIMEOUT, msg="a move loop running")

    def assert_refreshes_land(self, flag, what):
        """Spoils the Gun's ammunition SPOILS times inside the loop; each must be written
        back within REFRESH_BOUND, the loop running before and after."""
        seen = []
        for n in range(SPOILS):
            self.assert_in_loop(flag, what)
            self.set_ammo(GUN_SLOT, 0)
            spoilt = time.monotonic()
            wait_until(lambda: self.ammo(GUN_SLOT) == AMMO_ON, REFRESH_BOUND, interval=0.005,
                       msg=lambda: f"spoil {n + 1} in the {what} loop written back within {REFRESH_BOUND} s "
                                   f"(earlier ones took {', '.join(f'{s:.3f}' for s in seen) or 'none'} s)")
            seen.append(time.monotonic() - spoilt)
            time.sleep(0.15)
        self.assert_in_loop(flag, what)

    def test_with_the_system_menu_open_refreshes_land_and_a_sent_click_is_in_the_game_when_it_returns(self):
        self.open_system_menu()
        self.assert_refreshes_land(GUI_INMENUMODE, "menu")
        self.assertEqual(self.driver.mem_read(self.game, KEEP_WEAPONS_FLAG, 1), b"\x00")
        self.click(KEEP_WEAPONS)
        self.assertEqual(self.driver.mem_read(self.game, KEEP_WEAPONS_FLAG, 1), b"\x01",
                         "the click's flag byte is not in the game when its sender returns")
        self.assert_in_loop(GUI_INMENUMODE, "menu")

    def test_during_a_move_refreshes_land(self):
        self.start_move()
        self.assert_refreshes_land(GUI_INMOVESIZE, "move")


if __name__ == "__main__":
    unittest.main()
