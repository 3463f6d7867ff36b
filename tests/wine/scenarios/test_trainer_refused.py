"""A game that refuses the trainer, as one run as administrator refuses a trainer run
normally: OpenProcess fails with ERROR_ACCESS_DENIED. The trainer leaves it alone and
tells the player so in one message box per game process. (Wine enforces a process's
DACL on OpenProcess as Windows does; the stand-in game sets one with --refuse-open.)"""

import unittest

from models.trainer import (FORCE_DUSK, GUN, GUN_SITE, GUN_RESTORE, KEEP_WEAPONS, KEEP_WEAPONS_FLAG, ON_PATCH,
                            TITLE, GameCase, button_of, find_game, message_boxes, read_box, start_game,
                            wait_caption)
from winetest import wait_until
from winetest.win32 import IDOK

BOX_TIMEOUT = 5.0

# What the player reads, spelled out here rather than taken from the program.
REFUSED_BOX = {
    "title": TITLE,
    "text": "The game runs with higher rights than the trainer (for example as administrator), so the trainer "
            "cannot reach it: its buttons change nothing in the game.\n\n"
            "Start the trainer the same way as the game (right-click trainer.exe, then \"Run as administrator\"), "
            "or start the game normally.",
    "icons": ["warning"],
    "buttons": [(IDOK, "OK")],
}


class Refused(GameCase):
    def boxes(self):
        return message_boxes(self.driver, self.trainer)

    def wait_box(self):
        """The trainer's one message box, once it shows; checks what it says."""
        wait_until(self.boxes, BOX_TIMEOUT, msg="a message box of the trainer")
        boxes = self.boxes()
        self.assertEqual(len(boxes), 1, f"the trainer's message boxes: {boxes}")
        box = boxes[0]
        self.assertEqual(box["owner"], self.hwnd, "the box is owned by the trainer's window")

        def painted():  # the icon is judged by its pixels
            shown = read_box(self.driver, box)
            return shown if shown["icons"] and "none" not in shown["icons"] else None

        shown = wait_until(painted, BOX_TIMEOUT, msg=lambda: f"the box painted: {read_box(self.driver, box)}")
        self.assertEqual({name: shown[name] for name in REFUSED_BOX}, REFUSED_BOX)
        return box

    def dismiss(self, box):
        ok = button_of(self.driver, box, IDOK)
        self.driver.mouse_click(ok["hwnd"], ok["w"] // 2, ok["h"] // 2)
        wait_until(lambda: not self.boxes(), BOX_TIMEOUT, msg="the box closed")

    def after_a_tick(self):
        """Returns once the trainer has handled a timer tick after all that was sent to it
        so far: a window takes a tick only when no posted message waits."""
        button = self.button(FORCE_DUSK)
        caption = self.driver.text(button)
        self.click(FORCE_DUSK)
        wait_caption(self, button, caption[:-1] + ("0" if caption.endswith("1") else "1"))

    def test_a_game_that_refuses_the_trainer_is_told_of_once_per_process(self):
        self.start("--refuse-open")
        self.click(GUN)
        self.dismiss(self.wait_box())
        self.click(KEEP_WEAPONS)
        self.after_a_tick()
        self.after_a_tick()
        self.assertEqual(self.boxes(), [], "a second box for the same game")
        # The driver started the game, so its own handle still reads it.
        self.assertEqual(self.site(GUN_SITE), GUN_RESTORE)
        self.assertEqual(self.driver.mem_read(self.game, KEEP_WEAPONS_FLAG, 1), b"\x00")

        # A second refusing process gets its own box; a game that lets the trainer in, none.
        self.driver.kill(self.game)
        self.assertIsNotNone(self.driver.wait_exit(self.game, 10))
        wait_until(lambda: find_game(self.driver) == 0, 5, msg="the game's window gone")
        self.game = start_game(self.session, "--refuse-open")
        self.dismiss(self.wait_box())
        self.restart_game()
        self.wait_site(GUN_SITE, ON_PATCH.hex())
        self.wait_ticks(GUN_SITE, ON_PATCH)
        self.assertEqual(self.boxes(), [], "a box for a game that lets the trainer in")


if __name__ == "__main__":
    unittest.main()
