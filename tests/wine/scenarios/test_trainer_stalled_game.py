"""A game that runs in snatches, its process stopped for 380 ms and let run for 1 ms
again and again for 8 s, with all 13 refresh cheats on: the trainer's window answers
every message sent to it within a second all the while, and a click of "All Flarnix
OFF" returns within one. Once the game runs on, it holds what that click wrote, and
every refresh cheat writes its bytes again.

A window that waits for the game at most half a second per message answers well within
the bound; twice that leaves room for a loaded machine. Each answer is timed by the
driver beside its SendMessageTimeout, inside Wine, so the pipe to the driver adds
nothing to it. The pings go through a driver of their own, so that the click is sent
on time however long a ping waits; none is sent while the click waits, as a message
sent behind the click waits for it too."""

import os
import signal
import threading
import time
import unittest

from models.trainer import (ALL_WEAPONS_OFF, AMMO_OFF, AMMO_ON, FLAG_BUTTONS, FORCE_DUSK, FORCE_NOON, GAME_EXE,
                            ON_PATCH, TIME_OF_DAY, WEAPONS, GameCase, answers, find_game, flag_captions,
                            switch_all_flags_on)
from winetest import HarnessError, wait_until
from winetest.process import continue_process, thread_states
from winetest.driver import Driver
from winetest.win32 import WM_NULL

STOPPED, RUNNING = 0.380, 0.001  # seconds of each round of the stall
STALL = 8.0
# Five seconds of pings with every refresh cheat ticking, then the click; what the game
# has not taken of it by then waits through the rest of the stall.
CLICK_AT = 5.0
PING_GAP = 0.01
BOUND = 1.0
SEND_TIMEOUT = 10.0  # the driver's, for a sent message
CONTINUE_TIMEOUT = 5.0
LAND_TIMEOUT = 10.0
READ_TIMEOUT = 30.0
SPOILT_TIME = 0x02  # neither force's value
TIME_VALUES = (0x00, 0x01)  # Force Noon's and Force Dusk's, both on: either may be the last written
# Every weapon's flag at 0, the forces' still at 1.
AFTER_ALL_OFF = {ident: "1" if ident in (FORCE_NOON, FORCE_DUSK) else "0" for ident in FLAG_BUTTONS}


class Stall:
    """Stops a Linux process for STOPPED seconds and lets it run RUNNING seconds, again and
    again for STALL seconds, from a thread of its own; on every way out of the `with`
    block the process runs again, and is seen running. Should the harness itself be
    killed, the session's watchdog ends the prefix's wineserver, which kills the stopped
    process with the rest."""

    def __init__(self, unix_pid):
        self.unix_pid = unix_pid
        # A pidfd: the signals reach this process, never another that took its pid.
        self._pidfd = os.pidfd_open(unix_pid)
        self._cut_short = threading.Event()
        self._thread = threading.Thread(target=self._stall, daemon=True)
        self.started = None
        self.stops = 0
        self.stopped_for = 0.0  # seconds, in all
        self.error = None

    def _signal(self, sig):
        signal.pidfd_send_signal(self._pidfd, sig)

    def _stall(self):
        try:
            while time.monotonic() - self.started < STALL and not self._cut_short.is_set():
                self._signal(signal.SIGSTOP)
                stopped = time.monotonic()
                self.stops += 1
                try:
                    self._cut_short.wait(STOPPED)
                finally:
                    self._signal(signal.SIGCONT)
                    self.stopped_for += time.monotonic() - stopped
                time.sleep(RUNNING)
        except OSError as e:  # the process is gone
            self.error = e

    def running(self):
        return self._thread.is_alive()

    def seconds(self):
        """Seconds since the stall began."""
        return time.monotonic() - self.started

    def __enter__(self):
        self.started = time.monotonic()
        self._thread.start()
        return self

    def __exit__(self, *_):
        self._cut_short.set()
        self._thread.join()  # its waits are all bounded
        try:
            continue_process(self.unix_pid, CONTINUE_TIMEOUT, send=self._signal)
        finally:
            os.close(self._pidfd)


class Answers:
    """How long a window took to answer each message, with when it was sent, in seconds
    into the stall."""

    def __init__(self, what):
        self.what = what
        self.times = []  # (sent at, took); took None: no answer within SEND_TIMEOUT

    def send(self, stall, timed_call, *args):
        sent = stall.seconds()
        try:
            took = timed_call(*args)
        except HarnessError:
            took = None
        self.times.append((sent, took))

    @staticmethod
    def shown(took):
        return f"no answer within {SEND_TIMEOUT:.0f} s" if took is None else f"{took * 1000:.0f} ms"

    def late(self):
        """Each answer over the bound, as 'what: how long (when sent)'."""
        return [f"{self.what} number {number}: {self.shown(took)} (sent {sent:.2f} s into the stall)"
                for number, (sent, took) in enumerate(self.times, 1) if took is None or took > BOUND]

    def summary(self):
        if not self.times:
            return f"{self.what}: none sent"
        number, (sent, took) = max(enumerate(self.times, 1),
                                   key=lambda item: float("inf") if item[1][1] is None else item[1][1])
        return (f"{self.what}: {len(self.times)} sent, the slowest {self.shown(took)} (number {number}, sent "
                f"{sent:.2f} s into the stall), {len(self.late())} over {BOUND * 1000:.0f} ms")


class TrainerWithAStalledGame(GameCase):
    def ping_driver(self):
        driver = Driver(os.path.join(self.session.bin_dir, "driver.exe"), self.session.env)
        self.addCleanup(driver.close)
        driver.call("screen", timeout=60)  # started and answering
        return driver

    def ping_through(self, stall, driver, pings, may_ping):
        while stall.running():
            if may_ping.wait(PING_GAP):
                pings.send(stall, driver.timed_send, self.hwnd, WM_NULL)
                time.sleep(PING_GAP)

    def flags_shown(self):
        """id -> the refresh flag that each of the 13 buttons shows."""
        return {ident: caption[-1:] for ident, caption in flag_captions(self, self.hwnd).items()}

    def read_error(self):
        """Why the game's memory cannot be read now; '' when it can."""
        try:
            self.driver.mem_read(self.game, TIME_OF_DAY, 1)
            return ""
        except HarnessError as e:
            return str(e)

    def wait_weapons(self, ammo, site_bytes):
        """Every weapon's ammunition at `ammo`, and its patch site, if any, holding what
        site_bytes(restore bytes) gives."""
        def held():
            return [slot for slot, (_, _, site, restore) in WEAPONS.items()
                    if self.ammo(slot) != ammo or (site is not None and self.site(site) != site_bytes(restore))]
        wait_until(lambda: not held(), LAND_TIMEOUT, msg=lambda: f"every weapon's bytes (not yet: slots {held()})")

    def spoil_weapons(self):
        for slot, (_, _, site, restore) in WEAPONS.items():
            self.set_ammo(slot, 0)
            if site is not None:
                self.driver.mem_write(self.game, site, bytes.fromhex(restore))

    def wait_time_forced(self):
        """The time of day, spoilt, written again by a force that is on."""
        self.driver.mem_write(self.game, TIME_OF_DAY, bytes([SPOILT_TIME]))
        wait_until(lambda: self.time_byte() in TIME_VALUES, LAND_TIMEOUT,
                   msg=lambda: f"the time of day forced again (now {self.time_byte():#04x})")

    def test_the_window_answers_within_a_second_and_the_click_lands(self):
        self.start()
        switch_all_flags_on(self, self.hwnd)
        self.wait_weapons(AMMO_ON, lambda _: ON_PATCH.hex())
        all_off = self.button(ALL_WEAPONS_OFF)
        ping_driver = self.ping_driver()
        pings, click = Answers("WM_NULL"), Answers('BM_CLICK of "All Flarnix OFF"')
        may_ping = threading.Event()
        may_ping.set()
        # Nothing touches the game while it is stopped: a driver's call into it would wait with it.
        with Stall(self.session.unix_pid(GAME_EXE)) as stall:
            pinger = threading.Thread(target=self.ping_through, args=(stall, ping_driver, pings, may_ping),
                                      daemon=True)
            pinger.start()
            time.sleep(CLICK_AT)
            may_ping.clear()
            click.send(stall, self.driver.timed_click, all_off)
            may_ping.set()
            # A ping sent before the stall ended is answered within the driver's time-out.
            pinger.join(STALL + SEND_TIMEOUT + 5)
        self.assertFalse(pinger.is_alive(), "the pings did not end")
        print(f"the game stopped {stall.stops} times, for {stall.stopped_for:.1f} s of {STALL:.0f} s; "
              f"{pings.summary()}; {click.summary()}")
        self.assertIsNone(stall.error, "the game's process went away during the stall")
        self.assertGreater(stall.stopped_for, STALL / 2, "the game was not stopped for most of the stall")

        with self.subTest("every answer within the bound"):
            self.assertEqual(pings.late() + click.late(), [], f"{pings.summary()}; {click.summary()}")

        with self.subTest("the click's bytes and the refreshes in the game"):
            wait_until(lambda: answers(self.driver, find_game(self.driver)), LAND_TIMEOUT, msg="the game runs on")
            # Wine refuses another process's reads of a process for a moment after SIGCONT (error 5),
            # once for over 10 s with 32 scenarios at a time on 15 cores.
            wait_until(lambda: not self.read_error(), READ_TIMEOUT,
                       msg=lambda: f"the game readable ({self.read_error()}; its threads' states and "
                                   f"tracers: {thread_states(self.session.unix_pid(GAME_EXE))})")
            self.wait_weapons(AMMO_OFF, lambda restore: restore)
            wait_until(lambda: self.flags_shown() == AFTER_ALL_OFF, LAND_TIMEOUT,
                       msg=lambda: f"the flags after All Flarnix OFF (now {self.flags_shown()})")
            self.wait_time_forced()
            # The weapons on again: each refresh writes its bytes back.
            for main, _, _, _ in WEAPONS.values():
                self.click(main)
            self.wait_weapons(AMMO_ON, lambda _: ON_PATCH.hex())
            self.spoil_weapons()
            self.wait_weapons(AMMO_ON, lambda _: ON_PATCH.hex())


if __name__ == "__main__":
    unittest.main()
