"""Another build of the game, whose code at the seven patch sites is other code: the
trainer leaves it alone, whatever is clicked, tells the player so in one message box
per game process, and still patches the right build."""

import time
import unittest

from models.trainer import (AMMO_OFFSET, AMMO_ON, DEBUG_TOGGLES, GUN, GUN_SITE, KEEP_WEAPONS, KEEP_WEAPONS_FLAG,
                            ON_PATCH, SLOT_SIZE, STANDIN_WEAPON_BLOCK, TIME_OF_DAY, TITLE, WEAPON_BLOCK_POINTER,
                            WEAPONS, BoxCase, flag_captions, start_game)
from winetest import wait_until
from winetest.win32 import IDOK

FIRST_BUTTON, LAST_BUTTON = 500, 545
WATCH = 1.0  # several refresh periods with every cheat on
SITES = sorted({site for _, _, site, _ in WEAPONS.values() if site is not None})
# A refresh cheat that is on reaches a new game within this long, a message box open or not.
REACH_TIMEOUT = 0.4

# What the player reads, spelled out here rather than taken from the program.
OTHER_BUILD_BOX = {
    "title": TITLE,
    "text": "This game is not the build that the trainer is made for: the trainer found other bytes at "
            "7 of the 7 places in the game's code that it patches.\n\n"
            "So as not to crash the game, the trainer leaves it alone: its buttons change nothing in this game.\n\n"
            "To see what differs, drop this game's gta2.exe onto gamecheck.exe.",
    "icons": ["warning"],
    "buttons": [(IDOK, "OK")],
}


class OtherBuild(BoxCase):
    def snapshot(self):
        """Every byte the trainer could write, and the pointer it reads."""
        cells = [(site, 4) for site in SITES]
        cells += [(WEAPON_BLOCK_POINTER, 4), (STANDIN_WEAPON_BLOCK, AMMO_OFFSET + SLOT_SIZE * len(WEAPONS))]
        cells += [(flag, 1) for _, _, flag in DEBUG_TOGGLES] + [(TIME_OF_DAY, 1)]
        return {address: self.driver.mem_read(self.game, address, size) for address, size in cells}

    def test_no_byte_of_another_build_changes_the_player_is_told_once_and_the_right_build_gets_every_write(self):
        self.start("--other-build")
        before = self.snapshot()
        self.assertEqual(before[SITES[0]].hex(), "8b45fc50")
        self.click(FIRST_BUTTON)
        self.dismiss(self.wait_box(OTHER_BUILD_BOX))

        for ident in range(FIRST_BUTTON + 1, LAST_BUTTON + 1):
            self.click(ident)
        self.click(KEEP_WEAPONS)
        # The captions follow the clicks, as with no game: every flag on. The sweep above
        # clicked each time force once (on); each weapon's OFF, then its main button, puts
        # its flag at 1 whatever the sweep left.
        for main, off, _, _ in WEAPONS.values():
            self.click(off)
            self.click(main)
        wait_until(lambda: all(c.endswith("1") for c in flag_captions(self, self.hwnd).values()), 10,
                   msg="all 13 flag captions at 1")
        time.sleep(WATCH)
        self.assertEqual(self.snapshot(), before)
        self.after_a_tick()
        self.after_a_tick()  # Force Dusk on again
        self.assertEqual(self.boxes(), [], "a second box for the same game")

        # A second game process of that build, met by the ticks: a box of its own.
        self.end_game()
        self.game = start_game(self.session, "--other-build")
        self.dismiss(self.wait_box(OTHER_BUILD_BOX))

        # The right build, started next, is patched: every weapon and the debug toggle; no box.
        self.end_game()
        self.game = start_game(self.session)
        for site in SITES:
            self.wait_site(site, ON_PATCH.hex())
        for slot in WEAPONS:
            self.wait_ammo(slot, AMMO_ON)
        self.click(KEEP_WEAPONS)
        wait_until(lambda: self.driver.mem_read(self.game, KEEP_WEAPONS_FLAG, 1) == b"\x01", 3,
                   msg="debug toggle written")
        self.wait_ticks(GUN_SITE, ON_PATCH)
        self.assertEqual(self.boxes(), [], "a box for the right build")

    def test_while_the_box_is_open_a_refresh_cheat_reaches_the_next_game_in_time(self):
        self.start("--other-build")
        self.click(GUN)
        box = self.wait_box(OTHER_BUILD_BOX)
        self.end_game()
        self.game = start_game(self.session)
        wait_until(lambda: self.site(GUN_SITE) == ON_PATCH.hex(), REACH_TIMEOUT, interval=0.01,
                   msg=lambda: f"the Gun's patch in the new game (the site holds {self.site(GUN_SITE)})")
        self.assertEqual([b["hwnd"] for b in self.boxes()], [box["hwnd"]], "the box stays open meanwhile")

        self.dismiss(box)
        self.wait_ticks(GUN_SITE, ON_PATCH)
        self.assertEqual(self.boxes(), [], "a box for the right build")


if __name__ == "__main__":
    unittest.main()
