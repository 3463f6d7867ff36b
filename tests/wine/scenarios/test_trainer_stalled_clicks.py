"""Clicks made while the game is stopped (SIGSTOP) reach it once it runs again: the
game then holds what the clicks wrote, and the captions show the same flags.

A stopped game under Wine does not answer a change of protection; the trainer gives
the call up after 500 ms and goes on, so a click it skipped must wait, not vanish."""

import os
import signal
import time
import unittest

from models.trainer import (AMMO_OFF, AMMO_ON, ALL_DEBUG_OFF, ALL_WEAPONS_OFF, DEBUG_TOGGLES, GAME_EXE, GUN,
                            GUN_OFF, GUN_RESTORE, GUN_SITE, ON_PATCH, WEAPONS, GameCase, wait_caption)
from winetest import HarnessError, wait_until
from winetest.process import continue_process

SETTLE = 0.8  # the window's 500 ms wait has run out for the call under way
ANSWER_TIMEOUT = 5.0
MACHINE_GUN, MOLOTOV = 504, 508
SHOW_IDS_ON, SHOW_IDS_OFF, SHOW_IDS_BYTE = DEBUG_TOGGLES[1]
SHOPPING_ON, _, SHOPPING_BYTE = DEBUG_TOGGLES[2]


class StalledClicks(GameCase):
    def stopped(self, clicks):
        """Stops the game, clicks while it is stopped, and lets it run again."""
        unix_pid = self.session.unix_pid(GAME_EXE)
        os.kill(unix_pid, signal.SIGSTOP)
        try:
            time.sleep(SETTLE)
            for ident in clicks:
                self.click(ident)
            time.sleep(SETTLE)
        finally:
            continue_process(unix_pid)  # every thread, however the stop met it
        # Wine refuses another process's reads of it for a moment after SIGCONT (error 5).
        wait_until(self.readable, 10, msg="continued game readable")

    def readable(self):
        try:
            self.driver.mem_read(self.game, GUN_SITE, 4)
            return True
        except HarnessError:
            return False

    def flag_byte(self, address):
        return self.driver.mem_read(self.game, address, 1)[0]

    def wait_byte(self, address, value):
        wait_until(lambda: self.flag_byte(address) == value, ANSWER_TIMEOUT,
                   msg=lambda: f"{address:#x} holds {value} (now {self.flag_byte(address)})")

    def wait_weapon_off(self, slot):
        _, _, site, restore = WEAPONS[slot]
        if site is not None:
            self.wait_site(site, restore, ANSWER_TIMEOUT)
        self.wait_ammo(slot, AMMO_OFF, ANSWER_TIMEOUT)

    def test_a_weapon_off_clicked_while_stopped_restores_the_weapon(self):
        self.start()
        self.click(GUN)
        self.wait_site(GUN_SITE, ON_PATCH.hex())
        self.wait_ammo(0, AMMO_ON)
        self.stopped([GUN_OFF])  # the Gun's refresh is the call under way
        wait_caption(self, self.button(GUN), "Flarnix Gun 0")
        self.wait_weapon_off(0)

    def test_all_weapons_off_clicked_while_stopped_restores_every_weapon(self):
        self.start()
        for ident in (GUN, MACHINE_GUN, MOLOTOV):
            self.click(ident)
        for slot in (0, 1, 4):
            self.wait_ammo(slot, AMMO_ON)
        self.stopped([ALL_WEAPONS_OFF])
        for slot in WEAPONS:
            self.wait_weapon_off(slot)
        for ident in (GUN, MACHINE_GUN, MOLOTOV):
            self.assertTrue(self.driver.text(self.button(ident)).endswith(" 0"))

    def test_a_debug_on_clicked_while_stopped_is_set_and_all_debug_off_clears_it(self):
        self.start()
        self.stopped([SHOW_IDS_ON])  # no cheat is on: the click's own call is the one under way
        self.wait_byte(SHOW_IDS_BYTE, 1)
        self.click(SHOPPING_ON)
        self.wait_byte(SHOPPING_BYTE, 1)
        self.stopped([ALL_DEBUG_OFF])
        self.wait_byte(SHOW_IDS_BYTE, 0)
        self.wait_byte(SHOPPING_BYTE, 0)

    def test_on_then_off_clicked_while_stopped_ends_off(self):
        self.start()
        self.click(SHOW_IDS_ON)
        self.wait_byte(SHOW_IDS_BYTE, 1)
        self.stopped([GUN, GUN_OFF, SHOW_IDS_ON, SHOW_IDS_OFF])
        wait_caption(self, self.button(GUN), "Flarnix Gun 0")
        self.wait_weapon_off(0)
        self.wait_byte(SHOW_IDS_BYTE, 0)
        # And the game answers as before: a click now lands at once.
        self.click(GUN)
        self.wait_site(GUN_SITE, ON_PATCH.hex())
        self.click(GUN_OFF)
        self.wait_site(GUN_SITE, GUN_RESTORE)


if __name__ == "__main__":
    unittest.main()
