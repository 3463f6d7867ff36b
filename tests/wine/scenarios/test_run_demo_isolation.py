"""`make run` in a player's prefix where the game (and the trainer) run. Without a
display it shows its demo in a prefix of its own and leaves the player's
programs, memory, wineserver and prefix as they were; with one it opens the two
programs beside the player's game, starts no second game, and leaves the game
and the wineserver running when its windows are closed.  With no game open it
starts no stand-in there either.  A missing WINEPREFIX or one that is no prefix
is refused in one line and left as it was; Ctrl+C ends what it started, in one
line and with 130.  An empty WINEPREFIX is as if unset, and keeps the template."""

import os
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import winetest
from winetest import wait_until
from winetest.prefix import template_dir, template_ready
from winetest.process import run_to_end
from winetest.session import REPO, X11_DRIVER_KEY
from winetest.win32 import WM_CLOSE
import models.switchdesk as desk
import models.trainer as trainer
from models.trainer import (DEBUG_TOGGLES, ON_PATCH, TIME_OF_DAY, WEAPONS, WINDOW_SIZE, GameCase, flag_captions,
                            start_game)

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


class RunInAPlayersPrefix(GameCase):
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
            demo = run_to_end([sys.executable, RUN_DEMO, "--shots", shots], env, 300, "run_demo.py")
            out = (demo.stdout + demo.stderr).decode("utf-8", "replace")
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
            self.assertIn("lacks tahoma.ttf", out)
            self.assertIn('do cp "/usr/share/wine/fonts/$f" '
                          f"'{self.session.prefix}/drive_c/windows/Fonts/'; done", out)
            self.assertIn(f"patch site now {ON_PATCH.hex(' ')}", out, "the demo's trainer did not act on its own game")
            self.assertEqual(png_size(os.path.join(shots, "trainer.png")), WINDOW_SIZE,
                             "the trainer's picture is not its whole window, frame included")
            for name in ("trainer.png", "switchdesk.png"):
                colours = title_bar_colours(os.path.join(shots, name))
                self.assertGreater(colours, 8, f"{name}: the title bar was not drawn ({colours} colours)")


    def test_an_empty_wineprefix_is_as_if_unset_and_leaves_the_template_as_it_was(self):
        build_root = winetest.Locations.from_environment().build_root
        with mock.patch.dict(os.environ, WINEPREFIX=""):
            self.assertTrue(template_ready(build_root), "the template reads as stale with WINEPREFIX empty")
        marker = os.path.join(template_dir("win32"), ".template-ready")
        with open(marker) as f:
            before = (f.read(), os.stat(marker).st_mtime_ns)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["WINEPREFIX"] = ""
        with tempfile.TemporaryDirectory() as shots:
            demo = run_to_end([sys.executable, RUN_DEMO, "--shots", shots], env, 300, "run_demo.py")
        out = (demo.stdout + demo.stderr).decode("utf-8", "replace")
        self.assertEqual(demo.returncode, 0, out)
        self.assertIn("private prefix of its own on a private Xvfb, with its own stand-in game\n", out)
        self.assertNotIn("building the test template", out)
        with open(marker) as f:
            self.assertEqual((f.read(), os.stat(marker).st_mtime_ns), before, "the template's marker was rewritten")

    def start_demo(self, prefix=None, stderr=subprocess.STDOUT):
        """run_demo.py on the session's display in prefix (the session's by default),
        in a process group of its own, as a terminal runs a command; its standard
        error goes with its output unless stderr says otherwise."""
        env = dict(os.environ, DISPLAY=self.session.display, WINEPREFIX=prefix or self.session.prefix)
        demo = subprocess.Popen([sys.executable, RUN_DEMO], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=stderr, text=True,
                                start_new_session=True)
        self.addCleanup(demo.kill)
        return demo

    def demo_windows(self):
        """The demo's trainer and switchdesk: the player runs neither here."""
        return [self.session.wait_window(trainer.CLASS, trainer.TITLE, 30),
                self.session.wait_window(desk.FORM_CLASS, desk.TITLE, 30)]

    def test_with_a_display_it_opens_the_programs_beside_the_players_game_and_leaves_it_running(self):
        self.game = start_game(self.session)
        server = self.session.server_pid
        before = self.game_state()
        demo = self.start_demo()
        d = self.driver
        for hwnd in self.demo_windows():
            d.post(hwnd, WM_CLOSE)
        out, _ = demo.communicate(timeout=60)
        self.assertEqual(demo.returncode, 0, out)
        self.assertIn("a game window exists", out, "the demo started a game beside the player's")
        self.assertEqual(self.session.server_pid, server, "the player's wineserver was stopped")
        self.assertIsNone(d.wait_exit(self.game, 0), "the player's game was ended")
        self.assertEqual(self.game_state(), before, "the player's game memory changed")
        wait_until(lambda: not d.find_window(trainer.CLASS, trainer.TITLE), 10, msg="the demo's trainer gone")

    def test_with_a_display_and_no_game_it_starts_no_game_in_the_players_prefix(self):
        demo = self.start_demo()
        windows = self.demo_windows()
        # A stand-in would be open by now: the demo starts it before the two programs.
        self.assertEqual(self.driver.find_window(trainer.GAME_CLASS, None), 0,
                         f"a {trainer.GAME_CLASS!r} window was started in the player's prefix")
        for hwnd in windows:
            self.driver.post(hwnd, WM_CLOSE)
        out, _ = demo.communicate(timeout=60)
        self.assertEqual(demo.returncode, 0, out)
        self.assertIn("no game window", out)
        self.assertIn("start the game", out)
        self.assertEqual(self.driver.find_window(trainer.GAME_CLASS, None), 0, out)

    def test_ctrl_c_ends_what_it_started_in_one_line_with_130(self):
        self.game = start_game(self.session)
        server = self.session.server_pid
        demo = self.start_demo()
        self.demo_windows()
        os.killpg(demo.pid, signal.SIGINT)  # what Ctrl+C in a terminal does
        out, _ = demo.communicate(timeout=60)
        self.assertEqual(demo.returncode, 130, out)
        self.assertNotIn("Traceback", out)
        self.assertEqual(out.splitlines()[-1], "run: interrupted: the programs it started are ended", out)
        d = self.driver
        wait_until(lambda: not d.find_window(trainer.CLASS, trainer.TITLE)
                   and not d.find_window(desk.FORM_CLASS, desk.TITLE), 20, msg="the demo's windows gone")
        self.assertIsNone(d.wait_exit(self.game, 0), "the player's game was ended")
        self.assertEqual(self.session.server_pid, server, "the player's wineserver was stopped")

    def test_a_missing_prefix_or_a_folder_without_one_is_refused_in_one_line(self):
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "documents")
            os.mkdir(folder)
            with open(os.path.join(folder, "notes.txt"), "w") as f:
                f.write("mine\n")
            # Each says what is wrong and what to do instead.
            own = "or unset WINEPREFIX to use the project's own"
            for prefix, says in ((os.path.join(root, "wine-gta"), ("does not exist", "wineboot -i", own)),
                                 (folder, ("no Wine prefix", "set WINEPREFIX to the game's prefix", own))):
                with self.subTest(prefix=prefix):
                    demo = self.start_demo(prefix, stderr=subprocess.PIPE)
                    out, err = demo.communicate(timeout=60)
                    self.assertEqual(demo.returncode, 2, out + err)
                    # On standard error, so that it shows with the output sent elsewhere.
                    self.assertEqual("", out)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    for words in says:
                        self.assertIn(words, err)
            self.assertEqual(sorted(os.listdir(root)), ["documents"], "a prefix was made")
            self.assertEqual(os.listdir(folder), ["notes.txt"])


if __name__ == "__main__":
    unittest.main()
