"""A game that refuses the trainer, as one run as administrator refuses a trainer run
normally: OpenProcess fails with ERROR_ACCESS_DENIED. The trainer leaves it alone and
tells the player so in one message box per game process. (Wine enforces a process's
DACL on OpenProcess as Windows does; the stand-in game sets one with --refuse-open.)"""

import unittest

from models.trainer import (GUN, GUN_SITE, GUN_RESTORE, KEEP_WEAPONS, KEEP_WEAPONS_FLAG, ON_PATCH, TITLE, BoxCase,
                            start_game)
from winetest.win32 import IDOK

# What the player reads, spelled out here rather than taken from the program.
REFUSED_BOX = {
    "title": TITLE,
    "text": "The game runs with higher rights than the trainer (for example as administrator), so the trainer "
            "cannot reach it: its buttons change nothing in the game.\n\n"
            "Most often that is because \"Run this program as an administrator\" is ticked on the Compatibility "
            "tab of the properties of gta2.exe or of its shortcut.\n\n"
            "Close this trainer, then start it again as administrator (right-click trainer.exe, then "
            "\"Run as administrator\"), or start the game normally.",
    "icons": ["warning"],
    "buttons": [(IDOK, "OK")],
}


class Refused(BoxCase):
    def test_a_game_that_refuses_the_trainer_is_told_of_once_per_process(self):
        self.start("--refuse-open")
        self.click(GUN)
        self.dismiss(self.wait_box(REFUSED_BOX))
        self.click(KEEP_WEAPONS)
        self.after_a_tick()
        self.after_a_tick()
        self.assertEqual(self.boxes(), [], "a second box for the same game")
        # The driver started the game, so its own handle still reads it.
        self.assertEqual(self.site(GUN_SITE), GUN_RESTORE)
        self.assertEqual(self.driver.mem_read(self.game, KEEP_WEAPONS_FLAG, 1), b"\x00")

        # A second refusing process gets its own box; a game that lets the trainer in, none.
        self.end_game()
        self.game = start_game(self.session, "--refuse-open")
        self.dismiss(self.wait_box(REFUSED_BOX))
        self.restart_game()
        self.wait_site(GUN_SITE, ON_PATCH.hex())
        self.wait_ticks(GUN_SITE, ON_PATCH)
        self.assertEqual(self.boxes(), [], "a box for a game that lets the trainer in")


if __name__ == "__main__":
    unittest.main()
