"""`make run` without a display, pointed at a player's prefix where the game and
the trainer are running: it shows its demo in a prefix of its own and leaves the
player's programs, memory, wineserver and prefix as they were."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

from winetest.session import REPO, X11_DRIVER_KEY
from models.trainer import (DEBUG_TOGGLES, ON_PATCH, TIME_OF_DAY, WEAPONS, WINDOW_SIZE, GameCase, flag_captions)

RUN_DEMO = os.path.join(REPO, "scripts", "run_demo.py")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def title_bar_colours(path):
    """Colours in a strip of the picture's title bar, left of the caption buttons:
    one (black) where nothing drew the frame, many where caption, icon and text are."""
    strip = subprocess.run(["convert", path, "-crop", "200x14+4+4", "+repage", "-format", "%k", "info:"],
                           capture_output=True, text=True, timeout=30, check=True)
    return int(strip.stdout)


class HeadlessRunInAPlayersPrefix(GameCase):
    def game_state(self):
        """The bytes a click or a timer of any trainer would change."""
        sites = {site for _, _, site, _ in WEAPONS.values() if site}
        state = {hex(a): self.driver.mem_read(self.game, a, 4).hex() for a in sorted(sites)}
        state.update({f"ammo {slot}": self.ammo(slot) for slot in WEAPONS})
        state.update({hex(a): self.driver.mem_read(self.game, a, 1).hex() for _, _, a in DEBUG_TOGGLES})
        state[hex(TIME_OF_DAY)] = self.driver.mem_read(self.game, TIME_OF_DAY, 1).hex()
        return state

    def test_demo_runs_apart_and_leaves_the_players_game_trainer_and_server_running(self):
        self.start()
        tahoma = os.path.join(self.session.prefix, "drive_c", "windows", "Fonts", "tahoma.ttf")
        os.remove(tahoma)  # a player's prefix without Wine's own fonts
        server = self.session.server_pid
        self.assertIsNotNone(server)
        before, captions = self.game_state(), flag_captions(self, self.hwnd)

        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["WINEPREFIX"] = self.session.prefix
        with tempfile.TemporaryDirectory() as shots:
            demo = subprocess.run([sys.executable, RUN_DEMO, "--shots", shots], env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=300, check=False)
            out = demo.stdout + demo.stderr
            self.assertEqual(demo.returncode, 0, out)
            self.assertEqual(self.session.server_pid, server, "the player's wineserver was stopped")
            for pid, what in ((self.game, "game"), (self.trainer, "trainer")):
                self.assertIsNone(self.driver.wait_exit(pid, 0), f"the player's {what} was ended")
            self.assertEqual(self.driver.pid_of(self.hwnd), self.trainer)
            self.assertEqual(self.game_state(), before, "the player's game memory changed")
            self.assertEqual(flag_captions(self, self.hwnd), captions, "the player's trainer was clicked")
            self.assertFalse(os.path.exists(tahoma), "the demo changed the player's prefix")
            self.assertIsNone(self.driver.reg_get("HKCU", X11_DRIVER_KEY, "Decorated"))
            self.assertIn("private prefix", out)
            self.assertIn("has no tahoma.ttf", out)
            self.assertIn(f"/usr/share/wine/fonts/{{tahoma,tahomabd,marlett}}.ttf '{self.session.prefix}", out)
            self.assertIn(f"patch site now {ON_PATCH.hex(' ')}", out, "the demo's trainer did not act on its own game")
            self.assertEqual(png_size(os.path.join(shots, "trainer.png")), WINDOW_SIZE,
                             "the trainer's picture is not its whole window, frame included")
            for name in ("trainer.png", "switchdesk.png"):
                colours = title_bar_colours(os.path.join(shots, name))
                self.assertGreater(colours, 8, f"{name}: the title bar was not drawn ({colours} colours)")


if __name__ == "__main__":
    unittest.main()
