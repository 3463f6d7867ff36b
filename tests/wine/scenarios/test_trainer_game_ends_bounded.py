"""Games ended with TerminateProcess again and again under one trainer with every
refresh cheat on: what the trainer holds stays bounded. Under Wine a call into a game
terminated at the wrong moment can wait for good; the trainer ends such a worker once
its game has ended, instead of keeping one more thread for every such game."""

import os
import random
import time
import unittest

import winetest
from models.trainer import (AMMO_ON, EXE, GUN_SITE, ON_PATCH, TICK, GameCase, ThreadWatch, answers, close_trainer,
                            find_game, process_figures, read_ammo, start_game, switch_all_flags_on,
                            thread_end_cost)

ROUNDS = int(os.environ.get("TRAINER_BOUNDED_ROUNDS", 200))  # full size: TRAINER_BOUNDED_ROUNDS=600
MORE_THREADS = 2
MORE_FDS = 4  # one worker's: its request, reply and two wait pipes
MORE_RSS_KIB = 5 * 1024  # besides what Wine keeps of each thread ended (thread_end_cost)
MORE_HANDLES = 4  # a worker at work and one given up: a thread and a process handle each,
# besides the one handle Wine keeps of each thread ended inside VirtualProtectEx


class GameEndsBounded(GameCase):
    def applied(self):
        """The game got the Gun's patch and ammunition within a second."""
        winetest.wait_until(lambda: self.driver.mem_read(self.game, GUN_SITE, 4) == ON_PATCH
                            and read_ammo(self.driver, self.game, 0) == AMMO_ON, 1.0, msg="next game patched")

    def test_threads_and_memory_stay_bounded_over_hundreds_of_terminated_games(self):
        seed = int(os.environ.get("TRAINER_DEATH_SEED", time.time_ns() % 100000))
        rng = random.Random(seed)
        self.start()
        switch_all_flags_on(self, self.hwnd)
        self.applied()
        unix_pid = self.session.unix_pid(EXE)
        kept_each = thread_end_cost(self.session)
        start = process_figures(unix_pid)
        handles_start = self.driver.handle_count(self.trainer)[1]
        with ThreadWatch(unix_pid) as threads:
            for n in range(ROUNDS):
                time.sleep(rng.uniform(0, TICK))  # any phase of the refresh tick
                self.driver.kill(self.game)  # TerminateProcess
                winetest.wait_until(lambda: find_game(self.driver) == 0, 10, msg="old game window gone")
                self.game = start_game(self.session)
                self.applied()
            self.assertTrue(answers(self.driver, self.hwnd))
            end = process_figures(unix_pid)
            handles_end = self.driver.handle_count(self.trainer)[1]
        ended = threads.ended()
        grown, allowed = end[2] - start[2], MORE_RSS_KIB + ended * kept_each
        print(f"{ROUNDS} terminations (seed {seed}): threads {start[0]} -> {end[0]} ({ended} ended), "
              f"fds {start[1]} -> {end[1]}, RSS {start[2]} -> {end[2]} KiB (+{grown}; Wine keeps {kept_each} KiB "
              f"of each thread ended by another, so +{grown - ended * kept_each} KiB besides), "
              f"handles {handles_start} -> {handles_end}")
        self.assertLessEqual(end[0], start[0] + MORE_THREADS)
        self.assertLessEqual(end[1], start[1] + MORE_FDS)
        # The system's handle list, not GetProcessHandleCount, which Wine 8 and 10 answer with 0.
        # Wine 8 and 10 keep one handle, neither a process nor a thread handle, of each
        # thread ended inside VirtualProtectEx: one that Wine opened inside that call,
        # which no code of the trainer sees (Windows makes the call in its kernel). Threads
        # that ended by themselves are allowed for too, erring on the generous side.
        self.assertGreater(handles_start, 0, "the system's handle list lists the trainer")
        self.assertLessEqual(handles_end, handles_start + MORE_HANDLES + ended)
        # Windows frees the stack of a thread ended with TerminateThread; Wine keeps it,
        # so that much per thread ended is allowed for. Threads that ended by themselves
        # are allowed for too, which errs on the generous side by their number.
        self.assertLess(grown, allowed)
        self.assertEqual(close_trainer(self.driver, self.hwnd, self.trainer), 0)


if __name__ == "__main__":
    unittest.main()
