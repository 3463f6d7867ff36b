"""The trainer and the stand-in game on 64-bit Windows, where both run as 32-bit
programs under WoW64: the window's place, a weapon cheat and a time force, and
a restarted game."""

import unittest

import winetest
from winetest.win32 import PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_WRITECOPY
from models.trainer import (AMMO_OFF, AMMO_ON, CENTRED_ORIGIN, FORCE_NOON, GUN, GUN_OFF, GUN_RESTORE, GUN_SITE,
                            ON_PATCH, TIME_OF_DAY, WINDOW_SIZE, GameCase, start_trainer, wait_caption)


class TrainerOn64BitWindows(GameCase):
    ARCH = "win64"

    def test_the_window_is_centred(self):
        _, hwnd = start_trainer(self)
        left, top, right, bottom = self.driver.window_info(hwnd)["rect"]
        self.assertEqual((left, top), CENTRED_ORIGIN[self.SCREEN], f"outer top-left on {self.SCREEN}")
        self.assertEqual((right - left, bottom - top), WINDOW_SIZE, "outer size")

    def test_a_weapon_cheat_and_a_time_force_land_are_reapplied_and_the_weapon_is_restored(self):
        self.start()
        protect_before = self.driver.mem_protect(self.game, GUN_SITE)
        self.click(GUN)
        self.assertEqual(self.site(GUN_SITE), ON_PATCH.hex())
        self.assertEqual(self.ammo(0), AMMO_ON)
        # The code page was made writable by the trainer, through WoW64.
        protect = self.driver.mem_protect(self.game, GUN_SITE)
        self.assertEqual(protect_before, PAGE_EXECUTE_READ, f"site page before the write: {protect_before:#x}")
        self.assertIn(protect, (PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_WRITECOPY), f"after the write: {protect:#x}")
        self.click(FORCE_NOON)
        self.assertEqual(self.time_byte(), 0)

        self.driver.mem_write(self.game, GUN_SITE, bytes.fromhex(GUN_RESTORE))
        self.set_ammo(0, 7)
        self.driver.mem_write(self.game, TIME_OF_DAY, b"\x07")
        self.wait_site(GUN_SITE, ON_PATCH.hex())
        self.wait_ammo(0, AMMO_ON)
        winetest.wait_until(lambda: self.time_byte() == 0, 3, msg="Force Noon re-applied")

        self.click(GUN_OFF)
        self.assertEqual(self.site(GUN_SITE), GUN_RESTORE)
        self.assertEqual(self.ammo(0), AMMO_OFF)
        wait_caption(self, self.button(GUN), "Flarnix Gun 0")

    def test_a_restarted_game_is_picked_up(self):
        self.start()
        self.click(GUN)
        self.wait_site(GUN_SITE, ON_PATCH.hex())
        self.restart_game()
        self.wait_site(GUN_SITE, ON_PATCH.hex())
        self.wait_ammo(0, AMMO_ON)


if __name__ == "__main__":
    unittest.main()
