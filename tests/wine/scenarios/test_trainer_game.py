"""Debug toggles, time-of-day forces, and the game's comings and goings: no game,
a game started after the click, a restarted game, and look-alike windows."""

import unittest

import winetest
from winetest.win32 import WM_TIMER
from models.trainer import (ALL_DEBUG_OFF, AMMO_ON, DEBUG_TOGGLES, FORCE_DUSK, FORCE_DUSK_TIMER, FORCE_NOON,
                            FORCE_NOON_TIMER, GUN, GUN_OFF, GUN_RESTORE, GUN_SITE, KEEP_WEAPONS, KEEP_WEAPONS_FLAG,
                            ON_PATCH, TIME_OF_DAY, GameCase, start_game, start_trainer, wait_caption)


class TrainerDebugAndTime(GameCase):
    def debug_bytes(self):
        return {addr: self.driver.mem_read(self.game, addr, 1)[0] for _, _, addr in DEBUG_TOGGLES}

    def test_each_debug_toggle_sets_and_clears_only_its_byte_and_all_debug_off_clears_all(self):
        self.start()
        for on, off, addr in DEBUG_TOGGLES:
            with self.subTest(on=on, off=off):
                before = self.debug_bytes()
                self.click(on)
                self.assertEqual(self.debug_bytes(), {**before, addr: 1})
                self.click(off)
                self.assertEqual(self.debug_bytes(), before)
        for on, _, _ in DEBUG_TOGGLES:
            self.click(on)
        self.driver.mem_write(self.game, TIME_OF_DAY, b"\x07")
        self.click(FORCE_NOON)
        self.click(ALL_DEBUG_OFF)
        self.assertEqual(set(self.debug_bytes().values()), {0})
        self.assertEqual(self.driver.text(self.button(KEEP_WEAPONS)), "Keep Weapons After Death")
        wait_caption(self, self.button(FORCE_NOON), "Force Noon 1")

    def test_time_forces_reapply_while_on_and_alternate_when_both_on(self):
        self.start()
        noon = self.button(FORCE_NOON)
        self.click(FORCE_NOON)
        self.assertEqual(self.time_byte(), 0)
        wait_caption(self, noon, "Force Noon 1")
        self.driver.mem_write(self.game, TIME_OF_DAY, b"\x07")
        winetest.wait_until(lambda: self.time_byte() == 0, 3, msg="Force Noon re-applied")

        self.click(FORCE_DUSK)
        wait_caption(self, self.button(FORCE_DUSK), "Force Dusk 1")
        self.driver.mem_write(self.game, TIME_OF_DAY, b"\x07")
        winetest.wait_until(lambda: self.time_byte() in (0, 1), 3, msg="re-applied with both forces on")
        # The two timers fire within a millisecond of each other, far too close to
        # sample the byte between them, so each timer's tick is also sent on its own
        # and the byte read at once.  A real tick pair landing in between shows as the
        # other byte, hence the retries; a force that did not write never shows its own.
        for timer, byte in ((FORCE_NOON_TIMER, 0), (FORCE_DUSK_TIMER, 1), (FORCE_NOON_TIMER, 0)):
            def own_tick_writes_own_byte(timer=timer, byte=byte):
                self.driver.mem_write(self.game, TIME_OF_DAY, b"\x07")
                self.driver.send(self.hwnd, WM_TIMER, timer, 0)
                return self.time_byte() == byte
            winetest.wait_until(own_tick_writes_own_byte, 5,
                               msg=f"timer {timer} writes {byte:02x} with both forces on")

        self.click(FORCE_NOON)  # at flag 1: flag to 0, and 00 written once more
        self.click(FORCE_DUSK)
        wait_caption(self, noon, "Force Noon 0")
        wait_caption(self, self.button(FORCE_DUSK), "Force Dusk 0")
        self.driver.mem_write(self.game, TIME_OF_DAY, b"\x07")
        self.wait_electrogun_ticks()
        self.assertEqual(self.time_byte(), 7, "a force at flag 0 was re-applied")


class TrainerGameLifecycle(GameCase):
    def test_without_a_game_clicks_flip_flags_and_a_late_game_gets_the_cheat(self):
        self.trainer, self.hwnd = start_trainer(self)
        self.click(GUN)
        self.click(KEEP_WEAPONS)
        wait_caption(self, self.button(GUN), "Flarnix Gun 1")
        self.assertIsNone(self.driver.wait_exit(self.trainer, 0))

        self.game = start_game(self.session)
        self.wait_site(GUN_SITE, ON_PATCH.hex())
        self.wait_ammo(0, AMMO_ON)
        self.assertEqual(self.driver.mem_read(self.game, KEEP_WEAPONS_FLAG, 1), b"\x00",
                         "a debug toggle is not re-applied")

        # A restarted game is a new process: the next tick finds it.
        self.restart_game()
        self.wait_site(GUN_SITE, ON_PATCH.hex())
        self.wait_ammo(0, AMMO_ON)

    def test_look_alike_windows_are_no_game(self):
        self.trainer, self.hwnd = start_trainer(self)
        for args in (("--class", "NotWinMain"), ("--title", "GTA2 ")):
            with self.subTest(args=args):
                self.game = start_game(self.session, *args)
                self.assertIsNone(self.driver.wait_exit(self.game, 0), "decoy did not start")
                self.click(GUN)
                self.click(KEEP_WEAPONS)
                self.click(FORCE_NOON)
                # The captions show that the timers of both flags have ticked since.
                wait_caption(self, self.button(GUN), "Flarnix Gun 1")
                wait_caption(self, self.button(FORCE_NOON), "Force Noon 1")
                self.assertEqual(self.site(GUN_SITE), GUN_RESTORE)
                self.assertEqual(self.ammo(0), 100)
                self.assertEqual(self.driver.mem_read(self.game, KEEP_WEAPONS_FLAG, 1), b"\x00")
                self.click(GUN_OFF)
                self.click(FORCE_NOON)
                wait_caption(self, self.button(GUN), "Flarnix Gun 0")
                wait_caption(self, self.button(FORCE_NOON), "Force Noon 0")
                self.driver.kill(self.game)
                self.driver.wait_exit(self.game, 10)


if __name__ == "__main__":
    unittest.main()
