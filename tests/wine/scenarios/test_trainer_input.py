"""The trainer under real input: mouse clicks on its buttons, and closing it from
the keyboard with Alt+F4 and with the system menu's Close, keys typed once X
too has given its window the focus."""

import unittest

from models.trainer import (AMMO_OFF, AMMO_ON, EXIT_TIMEOUT, GUN, GUN_OFF, GUN_RESTORE, GUN_SITE, ON_PATCH, GameCase,
                            wait_caption)
from winetest import x11


class TrainerRealInput(GameCase):
    def mouse_click(self, ident):
        button = next(c for c in self.driver.children(self.hwnd) if c["id"] == ident)
        self.driver.mouse_click(self.hwnd, button["x"] + button["w"] // 2, button["y"] + button["h"] // 2)

    def test_mouse_clicks_on_a_weapon_button_and_its_off_button(self):
        self.start()
        self.mouse_click(GUN)
        wait_caption(self, self.button(GUN), "Flarnix Gun 1")
        self.wait_site(GUN_SITE, ON_PATCH.hex())
        self.wait_ammo(0, AMMO_ON)
        self.mouse_click(GUN_OFF)
        wait_caption(self, self.button(GUN), "Flarnix Gun 0")
        self.wait_site(GUN_SITE, GUN_RESTORE)
        self.wait_ammo(0, AMMO_OFF)

    def test_the_driver_finds_the_windows_x_window_and_brings_it_the_x_focus(self):
        # What keys wait for: without the X window, they would go on Wine's word alone,
        # and Wine, told of the focus later, lets go of an Alt pressed before it.
        self.start()
        xwin = self.driver.front(self.hwnd)
        self.assertNotEqual(xwin, 0, "Wine made no X window for the trainer's, or the driver did not find it")
        with x11.Display(self.session.display) as display:
            self.assertEqual(display.input_focus(), xwin)

    def test_alt_f4_and_the_system_menus_close_end_it_with_zero_and_leave_the_game(self):
        for way in self.driver.KEYBOARD_CLOSES:
            with self.subTest(way=way):
                self.start()
                self.click(GUN)
                self.driver.close_from_keyboard(self.hwnd, way)
                self.assertEqual(self.driver.wait_exit(self.trainer, EXIT_TIMEOUT), 0)
                self.assertIsNone(self.driver.wait_exit(self.game, 0), "closing the trainer ended the game")
                self.driver.kill(self.game)


if __name__ == "__main__":
    unittest.main()
