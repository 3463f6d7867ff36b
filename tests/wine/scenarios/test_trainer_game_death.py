"""A game that dies or stops while the cheats are on: the trainer goes on answering,
takes up the next game, and closes with exit code 0.

Under Wine a protection change in another process is carried out by one of that
process's threads; a game terminated after taking it, or stopped, never answers,
and a trainer that waited for it froze for good."""

import os
import random
import signal
import time
import unittest

import winetest
from winetest import HarnessError
from winetest.win32 import WM_COMMAND
from winetest.process import continue_process
from models.trainer import (AMMO_ON, DEBUG_TOGGLES, GAME_EXE, GUN, GUN_RESTORE, GUN_SITE, ON_PATCH, TICK, GameCase,
                            answers, close_trainer, find_game, start_game, start_trainer, switch_all_flags_on,
                            wait_caption)

ROUNDS = 100
REAPPLY_TIMEOUT = 5.0


class TrainerWhenTheGameDies(GameCase):
    def reapplied(self):
        """The next game got the cheats: the Gun's patch and ammunition."""
        self.wait_site(GUN_SITE, ON_PATCH.hex(), REAPPLY_TIMEOUT)
        self.wait_ammo(0, AMMO_ON, REAPPLY_TIMEOUT)

    def spoilt_gun(self):
        """Puts the Gun's original code and ammunition back; False when Wine refused the write."""
        try:
            self.driver.mem_write(self.game, GUN_SITE, bytes.fromhex(GUN_RESTORE))
            self.set_ammo(0, 100)
            return True
        except HarnessError:
            return False

    def test_terminated_at_random_moments_the_trainer_answers_and_takes_up_each_next_game(self):
        seed = int(os.environ.get("TRAINER_DEATH_SEED", time.time_ns() % 100000))
        rng = random.Random(seed)
        self.start()
        switch_all_flags_on(self, self.hwnd)
        self.reapplied()
        started = time.monotonic()
        for n in range(ROUNDS):
            with self.subTest(round=n, seed=seed):
                if rng.random() < 0.5:  # half the rounds end the game during a click
                    on, off, _ = rng.choice(DEBUG_TOGGLES)
                    self.driver.post(self.hwnd, WM_COMMAND, rng.choice((on, off)), 0)
                time.sleep(rng.uniform(0, TICK))  # any phase of the refresh tick
                self.driver.kill(self.game)  # TerminateProcess
                self.assertTrue(answers(self.driver, self.hwnd), f"round {n}: the trainer stopped answering")
                self.game = start_game(self.session)
                self.reapplied()
        print(f"{ROUNDS} terminations in {time.monotonic() - started:.1f} s (seed {seed})")
        self.assertEqual(close_trainer(self.driver, self.hwnd, self.trainer), 0)

    def test_a_stopped_game_neither_holds_the_window_nor_keeps_it_from_closing(self):
        self.start()
        switch_all_flags_on(self, self.hwnd)
        self.reapplied()
        unix_pid = self.session.unix_pid(GAME_EXE)
        os.kill(unix_pid, signal.SIGSTOP)
        try:
            time.sleep(2 * TICK)  # the trainer's next accesses find the game stopped
            for ping in range(10):
                self.assertTrue(answers(self.driver, self.hwnd), f"ping {ping} unanswered")
            # Clicks and ticks go on: the flag's caption follows the clicks.
            gun = self.button(GUN)
            self.click(GUN)
            wait_caption(self, gun, "Flarnix Gun 0")
            self.click(GUN)
            wait_caption(self, gun, "Flarnix Gun 1")
            self.assertNotEqual(find_game(self.driver), 0, "the stopped game's window is gone")
            self.assertEqual(close_trainer(self.driver, self.hwnd, self.trainer), 0)
        finally:
            continue_process(unix_pid)  # every thread, however the stop met it
        # The continued game runs on, and the next trainer takes it up. Wine refuses
        # another process's writes into it for a moment after SIGCONT (error 5), hence
        # the retries.
        winetest.wait_until(lambda: answers(self.driver, find_game(self.driver)), 10, msg="continued game answers")
        winetest.wait_until(lambda: self.spoilt_gun(), 10, msg="Gun cheat spoilt in the continued game")
        self.trainer, self.hwnd = start_trainer(self)
        switch_all_flags_on(self, self.hwnd)
        self.reapplied()


if __name__ == "__main__":
    unittest.main()
