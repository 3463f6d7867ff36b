#!/usr/bin/env python3
"""The trainer's figures under Wine, against the stand-in game, each a median of
several runs with its baseline measured in the same session:

- start-up to first paint: trainer.exe against bench_bare_window.exe (the same
  window, font, picture and 51 controls, no logic);
- CPU seconds per minute with all 13 refresh flags at 1: trainer.exe against
  `bench_bare_window.exe --refresh`, which does the same game accesses and sets
  the same 13 captions every tick, as the trainer's timers must; read from /proc
  for the program and for the session's wineserver, which under Wine carries
  out every cross-process memory access.  For information, also against
  bench_bare_access_loop.exe (the accesses alone, no window).  Each window
  starts once the program is seen re-applying (captions at 1, a spoilt
  ammunition value written back); a program that is not loses its figure.
  There are half as many CPU windows as start-up runs, at least one;
- trainer.exe's size and the DLLs it imports."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import common  # noqa: E402
import winetest  # noqa: E402
import models.trainer as trainer  # noqa: E402

BARE_WINDOW = "bench_bare_window.exe"
BARE_LOOP = "bench_bare_access_loop.exe"
SIZE_TARGET = 64 * 1024
TARGET = 1.2


WITNESS_SLOT = 0  # the Gun's: every program measured keeps its ammunition at AMMO_ON
WITNESS_TIMEOUT = 10.0


def check_reapplying(session, game, hwnd):
    """Fails (AssertionError) unless the program really re-applies at flag 1: where it
    has a window (hwnd), all 13 flag captions end in 1; and the witness slot's
    ammunition, spoilt here, is written back."""
    driver = session.driver
    if hwnd:
        winetest.wait_until(lambda: all(c.endswith("1") for c in trainer.flag_captions(session, hwnd).values()),
                            WITNESS_TIMEOUT, msg="all 13 flag captions at 1")
    driver.mem_write(game, trainer.ammo_address(driver, game, WITNESS_SLOT), bytes(2))
    winetest.wait_until(lambda: trainer.read_ammo(driver, game, WITNESS_SLOT) == trainer.AMMO_ON, WITNESS_TIMEOUT,
                        msg=f"spoilt slot {WITNESS_SLOT} ammunition rewritten with {trainer.AMMO_ON:#x}")


class Unmeasured(Exception):
    """A CPU figure that cannot be read; its text is the reason."""


def cpu_pair(pid, server_pid):
    """CPU seconds so far of the program and of the session's wineserver."""
    if server_pid is None:
        raise Unmeasured("the session's wineserver is not running")
    try:
        return common.cpu_seconds(pid), common.cpu_seconds(server_pid)
    except OSError as e:
        raise Unmeasured(f"a process ended while measured ({e})") from e


def cpu_per_minute(session, game, seconds, exe, *args):
    """(program, program + wineserver) CPU seconds per minute of wall time, measured
    once the program is seen re-applying (else AssertionError; Unmeasured when a
    process to be read is gone)."""
    wpid = session.start(exe, *args)
    try:
        hwnd = None
        if exe != BARE_LOOP:
            hwnd = trainer.wait_trainer_window(session, pid=wpid)
        if exe == trainer.EXE:
            for ident in trainer.FLAG_BUTTONS:
                session.driver.click(session.driver.dlg_item(hwnd, ident))
        pid = session.unix_pid(exe)
        check_reapplying(session, game, hwnd)
        (own0, server0), wall0 = cpu_pair(pid, session.server_pid), time.monotonic()
        time.sleep(seconds)
        (own1, server1), wall1 = cpu_pair(pid, session.server_pid), time.monotonic()
    finally:
        session.stop(wpid)
        session.driver.wait_exit(wpid, trainer.EXIT_TIMEOUT)
    scale = 60.0 / (wall1 - wall0)
    return (own1 - own0) * scale, (own1 - own0 + server1 - server0) * scale


def main():
    options = common.parse_options(__doc__.splitlines()[0], runs=7)
    figures = common.Figures(options.smoke)
    locations = winetest.Locations.from_environment()
    common.program_file_figures(figures, os.path.join(locations.bin_dir, trainer.EXE), SIZE_TARGET)

    session = winetest.Session(locations)
    try:
        game = trainer.start_game(session)

        print("start-up to first paint, under Wine:")
        common.startup_figures(figures, session, options.runs, trainer.EXE, BARE_WINDOW, TARGET)

        programs = {"trainer": (trainer.EXE,), "same-contract baseline": (BARE_WINDOW, "--refresh"),
                    "bare access loop": (BARE_LOOP,)}
        cpu = {name: [] for name in programs}
        for _ in range(max(1, options.runs // 2)):  # CPU windows: half the start-up runs, at least one
            for name, argv in programs.items():
                try:
                    cpu[name].append(cpu_per_minute(session, game, options.seconds, *argv))
                except (AssertionError, RuntimeError, Unmeasured) as e:
                    # Not re-applying, its process not found, or a process gone: reported, never raised.
                    figures.lost(f"CPU of {name}: {e}")
                    cpu[name].append(None)
    finally:
        session.close()

    print(f"CPU seconds per minute, 13 flags at 1, {options.seconds:g} s windows (program / with wineserver):")
    for name, values in cpu.items():
        runs = ' '.join(f'{v[0]:.2f}/{v[1]:.2f}' if v else 'lost' for v in values)
        print(f"  {name:24} {runs}   ({' '.join(programs[name])})")
    # A program with a lost run has no median: its ratios are left out, already counted as lost.
    med = {name: (statistics.median(v[0] for v in values), statistics.median(v[1] for v in values))
           for name, values in cpu.items() if None not in values}
    for against, counts in (("same-contract baseline", True), ("bare access loop", False)):
        if "trainer" not in med or against not in med:
            continue
        figures.ratio(f"CPU per minute against the {against}, program alone (median)",
                      med["trainer"][0], med[against][0], "s/min", TARGET, counts=counts)
        figures.ratio(f"CPU per minute against the {against}, program + wineserver (median)",
                      med["trainer"][1], med[against][1], "s/min", TARGET, counts=False)
    return figures.exit_code()


if __name__ == "__main__":
    sys.exit(main())
