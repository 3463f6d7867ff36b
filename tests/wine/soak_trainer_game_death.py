#!/usr/bin/env python3
"""Soak: ends the stand-in game again and again under one trainer with all 13 refresh
cheats on, and counts the trainer's freezes. Not run by CI: it takes minutes.

Each round starts a game, waits until the trainer has applied the Gun cheat to it,
optionally posts a burst of clicks, waits a random moment and ends the game one way;
a freeze is a trainer that then does not answer a sent message within 10 s, does not
take up the next game, or (at the end of each way) does not end with exit code 0 on
WM_CLOSE. A frozen trainer is killed and a new one started. Each way also prints the
trainer's threads, file descriptors, RSS and handles at its start and its end. The
handles are the trainer's entries in the system's handle list (NtQuerySystemInformation),
as Wine 8 and 10 answer GetProcessHandleCount with 0; that figure is printed beside, and the
list's count by object type index: type 0 under Wine 8 and 10, neither a process nor a
thread handle, grows by one for each worker ended inside VirtualProtectEx, a handle Wine
opened inside that call and no code of the trainer sees (Windows makes the call in its
kernel).

    tests/wine/soak_trainer_game_death.py [--bin build/win32-clang/bin] [--seed N]
        [--close 40] [--terminate 200] [--terminate-clicks 200] [--sigkill 0] [--stop 0]
"""

import argparse
import os
import random
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winetest  # noqa: E402
from winetest.win32 import WM_CLOSE, WM_COMMAND  # noqa: E402
from winetest.process import continue_process  # noqa: E402
import models.trainer as trainer  # noqa: E402

TICK_WINDOW = 0.3
# 522 switches every weapon off and the main buttons switch them on again: 64 accesses.
CLICK_BURST = [trainer.ALL_WEAPONS_OFF] + [main for main, _, _, _ in trainer.WEAPONS.values()]


class Soak:
    def __init__(self, session, rng):
        self.session = session
        self.driver = session.driver
        self.rng = rng
        self.game = trainer.start_game(session)
        self.trainer = self.hwnd = None
        self.slowest_close = 0.0
        self.start_trainer()

    def start_trainer(self):
        self.trainer = self.session.start(trainer.EXE)
        self.hwnd = trainer.wait_trainer_window(self.session, pid=self.trainer)
        trainer.switch_all_flags_on(self, self.hwnd)

    def applied(self):
        try:
            winetest.wait_until(lambda: self.driver.mem_read(self.game, trainer.GUN_SITE, 4) == trainer.ON_PATCH
                                and trainer.read_ammo(self.driver, self.game, 0) == trainer.AMMO_ON, 5)
            return True
        except AssertionError:
            return False

    def end_game(self, way):
        if way == "close":
            self.driver.post(trainer.find_game(self.driver), WM_CLOSE)
            self.driver.wait_exit(self.game, 10)
        elif way == "sigkill":
            os.kill(self.session.unix_pid(trainer.GAME_EXE), signal.SIGKILL)
            self.driver.wait_exit(self.game, 10)
        else:
            self.driver.kill(self.game)  # TerminateProcess
        winetest.wait_until(lambda: trainer.find_game(self.driver) == 0, 10, msg="old game window gone")

    def round(self, way, clicks):
        """'' when the trainer came through, else what went wrong."""
        if clicks:
            for ident in CLICK_BURST:
                self.driver.post(self.hwnd, WM_COMMAND, ident, 0)
        time.sleep(self.rng.uniform(0, TICK_WINDOW))
        self.end_game(way)
        if not trainer.answers(self.driver, self.hwnd):
            return "no answer after the game ended"
        self.game = trainer.start_game(self.session)
        if not trainer.answers(self.driver, self.hwnd):
            return "no answer once the next game ran"
        return "" if self.applied() else "the next game did not get the cheats"

    def stop_round(self):
        """A game stopped with SIGSTOP: 10 pings answered, and WM_CLOSE ends the trainer with 0."""
        unix_pid = self.session.unix_pid(trainer.GAME_EXE)
        time.sleep(self.rng.uniform(0, TICK_WINDOW))
        os.kill(unix_pid, signal.SIGSTOP)
        try:
            time.sleep(TICK_WINDOW)
            unanswered = sum(not trainer.answers(self.driver, self.hwnd) for _ in range(10))
            code = self.timed_close()
        finally:
            continue_process(unix_pid)  # every thread, however the stop met it
        self.replace_trainer_if_running()
        self.start_trainer()
        return "" if unanswered == 0 and code == 0 else f"{unanswered} of 10 pings unanswered, exit code {code}"

    def timed_close(self):
        """The trainer's exit code on WM_CLOSE; notes the slowest close seen."""
        started = time.monotonic()
        code = trainer.close_trainer(self.driver, self.hwnd, self.trainer)
        self.slowest_close = max(self.slowest_close, time.monotonic() - started)
        return code

    def close_ends_trainer(self):
        code = self.timed_close()
        self.replace_trainer_if_running()
        return "" if code == 0 else f"WM_CLOSE: exit code {code}"

    def replace_trainer_if_running(self):
        if self.driver.wait_exit(self.trainer, 0) is None:
            self.driver.kill(self.trainer)
            self.driver.wait_exit(self.trainer, 10)

    def recover(self):
        self.replace_trainer_if_running()
        if self.driver.wait_exit(self.game, 0) is not None:
            self.game = trainer.start_game(self.session)
        self.start_trainer()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=None, help="the built Windows programs (default: build/win32/bin)")
    parser.add_argument("--seed", type=int, default=time.time_ns() % 100000)
    for way, count in (("close", 40), ("terminate", 200), ("terminate-clicks", 200), ("sigkill", 0), ("stop", 0)):
        parser.add_argument(f"--{way}", type=int, default=count, metavar="N", help=f"rounds (default {count})")
    options = parser.parse_args()
    locations = winetest.Locations.from_environment()
    if options.bin:
        locations = locations._replace(bin_dir=os.path.abspath(options.bin))
    rng = random.Random(options.seed)
    print(f"programs from {locations.bin_dir}, seed {options.seed}", flush=True)

    session = winetest.Session(locations)
    results = []
    try:
        soak = Soak(session, rng)
        for way in ("close", "terminate", "terminate-clicks", "sigkill", "stop"):
            rounds = getattr(options, way.replace("-", "_"))
            if not rounds:
                continue
            freezes = 0
            started = time.monotonic()
            before = trainer.process_figures(session.unix_pid(trainer.EXE))
            handles_before = session.driver.handle_count(soak.trainer)
            for n in range(rounds):
                if way == "stop":
                    problem = soak.stop_round()
                else:
                    problem = soak.round(way.split("-")[0], way.endswith("clicks"))
                if problem:
                    freezes += 1
                    print(f"  {way} round {n}: FREEZE: {problem}", flush=True)
                    soak.recover()
            after = trainer.process_figures(session.unix_pid(trainer.EXE))
            handles_after = session.driver.handle_count(soak.trainer)
            print(f"  {way}: trainer threads {before[0]} -> {after[0]}, fds {before[1]} -> {after[1]}, "
                  f"RSS {before[2]} -> {after[2]} KiB, handles {handles_before[1]} -> {handles_after[1]} "
                  f"(by type {handles_before[2]} -> {handles_after[2]}; "
                  f"GetProcessHandleCount {handles_before[0]} -> {handles_after[0]})", flush=True)
            problem = "" if way == "stop" else soak.close_ends_trainer()
            if problem:
                freezes += 1
                print(f"  {way}: FREEZE at the end: {problem}", flush=True)
            if way != "stop":
                soak.start_trainer()
            results.append((way, rounds, freezes))
            print(f"{way}: {rounds} rounds, {freezes} freezes ({time.monotonic() - started:.0f} s)", flush=True)
    finally:
        session.close()
    print("summary: " + ", ".join(f"{way} {rounds}/{freezes}" for way, rounds, freezes in results) +
          f"; slowest WM_CLOSE to exit {soak.slowest_close:.1f} s")
    return 1 if any(freezes for _, _, freezes in results) else 0


if __name__ == "__main__":
    sys.exit(main())
