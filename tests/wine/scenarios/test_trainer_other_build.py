"""Another build of the game, whose code at the seven patch sites is other code: the
trainer leaves it alone, whatever is clicked, tells the player so in one message box
per game process, and still patches the right build."""

import time
import unittest

from models.trainer import (AMMO_OFFSET, AMMO_ON, DEBUG_TOGGLES, GUN, GUN_SITE, KEEP_WEAPONS, KEEP_WEAPONS_FLAG,
                            ON_PATCH, SLOT_SIZE, STANDIN_WEAPON_BLOCK, TIME_OF_DAY, TITLE, WEAPON_BLOCK_POINTER,
                            WEAPONS, BoxCase, button_of, find_game, flag_captions, read_box, start_game)
from winetest import wait_until
from winetest.win32 import IDOK

FIRST_BUTTON, LAST_BUTTON = 500, 545
WATCH = 1.0  # several refresh periods with every cheat on
SITES = sorted({site for _, _, site, _ in WEAPONS.values() if site is not None})
# A refresh cheat that is on reaches a new game within this long, a message box open or not.
REACH_TIMEOUT = 0.4
GAMES_GONE = 5  # games met and ended while the first box is open: more than the boxes that may wait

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

    def close_box(self, box):
        """Clicks a box's OK and waits for that box alone to close: another may open at once."""
        ok = button_of(self.driver, box, IDOK)
        self.driver.mouse_click(ok["hwnd"], ok["w"] // 2, ok["h"] // 2)
        wait_until(lambda: box["hwnd"] not in [b["hwnd"] for b in self.boxes()], self.BOX_TIMEOUT,
                   msg="the box closed")

    def test_a_game_that_has_ended_gets_no_box_however_many_came_while_one_was_open(self):
        self.start("--other-build")
        first, first_window = self.game, find_game(self.driver)
        self.click(KEEP_WEAPONS)  # the box comes at the first click
        box = self.wait_box(OTHER_BUILD_BOX)

        for n in range(GAMES_GONE):
            # start_game waits until the game's window is the one FindWindowA gives, so the
            # click meets this game, not the first; the window handles the click once the
            # build check has read the game, which after_a_tick waits for.
            self.game = start_game(self.session, "--other-build")
            self.click(KEEP_WEAPONS)
            self.after_a_tick()
            self.driver.kill(self.game)
            self.assertIsNotNone(self.driver.wait_exit(self.game, 10))
            wait_until(lambda: find_game(self.driver) == first_window, 5, msg=f"game {n + 2}'s window gone")
            self.assertEqual([b["hwnd"] for b in self.boxes()], [box["hwnd"]], "the first box alone, still open")

        self.game = first
        self.end_game()
        # Each box that follows is counted and closed, so that a failure says how many came.
        followed = []
        while box and len(followed) <= GAMES_GONE:
            self.close_box(box)
            self.after_a_tick()
            self.after_a_tick()  # a box asked for by then is open
            box = next(iter(self.boxes()), None)
            if box:
                followed.append(read_box(self.driver, box)["text"])
        self.assertEqual(followed, [], f"{len(followed)} boxes for games that are gone")

        # A game of another build that runs still gets its own.
        self.game = start_game(self.session, "--other-build")
        self.click(KEEP_WEAPONS)
        self.dismiss(self.wait_box(OTHER_BUILD_BOX))


if __name__ == "__main__":
    unittest.main()
