#!/usr/bin/env python3
"""The trainer's figures under Wine, against the stand-in game, each with its
baseline measured in the same session:

- start-up to first paint: trainer.exe against bench_bare_window.exe (the same
  window, font, picture and 51 controls, no logic), the median of --runs starts;
- CPU seconds per minute with all 13 refresh flags at 1: trainer.exe against
  `bench_bare_window.exe --refresh`, which does the same game accesses and sets
  the same 13 captions every tick, as the trainer's timers must, each window
  clicked on the same 13 buttons before it is measured; read from /proc
  for the program and for the session's wineserver, which under Wine carries
  out every cross-process memory access.  The two run in turn, --runs pairs of
  windows of --seconds each, the baseline first in every other pair; the figure
  is the median of the pairs' ratios, with the interval that holds it with 95 %
  confidence and the ratios' range.  A program's CPU varies by about a
  tenth from one start to the next, with the machine's other load, and a longer
  window narrows that little: many short pairs hold the figure still.  For
  information, also against bench_bare_access_loop.exe (the accesses alone, no
  window) in every eighth pair, and each program's voluntary context switches
  per second: every wait of a thread, so also every hand-over between the
  trainer's window and its worker.  Each window starts once the program is seen
  re-applying (captions at 1, a spoilt ammunition value written back); a
  program that is not loses its figure;
- trainer.exe's size and the DLLs it imports."""

import collections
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
START_TARGET = 1.2
# The trainer hands each message-loop turn's game work to its worker as one batch and
# asks the server once per message: its median is within about 2 % of the baseline that
# makes the same calls on its window's thread, and 5 % leaves room for one run's spread.
CPU_TARGET = 1.05
# Each start is a sample: a pair's ratio varies by about an eighth whether its
# windows last 3 s or 10 s, so the figure takes many short pairs.
# A run's median strays too: its 95 % interval spanned about +-0.05 at 40 pairs and
# +-0.035 at 100, against a target 0.05 above the baseline.
PAIRS = 80
WINDOW_SECONDS = 2.1  # 14 ticks: a whole number of them, wherever the window starts
SETTLE_SECONDS = 0.2  # after the program is seen re-applying, before its window opens
LOOP_EVERY = 8  # the bare access loop's windows: one after every eighth pair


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


def counters(pid, what):
    """thread_counters of pid, Unmeasured when the process is gone."""
    try:
        return common.thread_counters(pid)
    except OSError as e:
        raise Unmeasured(f"{what} ended while measured ({e})") from e


def window_figures(before, after, seconds):
    """(CPU seconds per minute, voluntary context switches per second) between two
    thread_counters readings; Unmeasured when a thread ended between them, taking
    its share with it."""
    gone = before.keys() - after.keys()
    if gone:
        raise Unmeasured(f"thread(s) {sorted(gone)} ended within the window")
    cpu = sum(c for c, _ in after.values()) - sum(c for c, _ in before.values())
    switches = sum(s for _, s in after.values()) - sum(s for _, s in before.values())
    return cpu * 60.0 / seconds, switches / seconds


Window = collections.namedtuple("Window", "own with_server switches")  # s/min, s/min, per second


def cpu_window(session, game, seconds, exe, *args):
    """The program's Window, measured once it is seen re-applying (else AssertionError;
    Unmeasured when a process or thread to be read is gone)."""
    wpid = session.start(exe, *args)
    try:
        hwnd = None
        if exe != BARE_LOOP:
            hwnd = trainer.wait_trainer_window(session, pid=wpid)
        if hwnd:
            # The trainer's flags go to 1 by these clicks; the baseline's window, whose
            # refresh needs none, gets the same ones, so that both are measured in the state
            # that the same input leaves a window in (the button holding the focus, for one),
            # which their painting follows.
            for ident in trainer.FLAG_BUTTONS:
                session.driver.click(session.driver.dlg_item(hwnd, ident))
        pid = session.unix_pid(exe)
        check_reapplying(session, game, hwnd)
        time.sleep(SETTLE_SECONDS)
        server = session.server_pid
        if server is None:
            raise Unmeasured("the session's wineserver is not running")
        own0, server0, wall0 = counters(pid, exe), counters(server, "the wineserver"), time.monotonic()
        time.sleep(seconds)
        own1, server1, wall1 = counters(pid, exe), counters(server, "the wineserver"), time.monotonic()
    finally:
        session.stop(wpid)
        session.driver.wait_exit(wpid, trainer.EXIT_TIMEOUT)
    own, switches = window_figures(own0, own1, wall1 - wall0)
    server_cpu, _ = window_figures(server0, server1, wall1 - wall0)
    return Window(own, own + server_cpu, switches)


def print_cpu(rounds, programs, seconds):
    """Every window's figures, program by program, in the order they ran."""
    print(f"CPU seconds per minute, 13 flags at 1, {seconds:g} s windows, in turn "
          "(program / with wineserver), and voluntary context switches per second:")
    for name, argv in programs.items():
        windows = [r[name] for r in rounds if name in r]
        measured = [w for w in windows if w]
        print(f"  {name:24} ({' '.join(argv)})")
        print("    " + " ".join(f"{w.own:.2f}/{w.with_server:.2f}" if w else "lost" for w in windows))
        if measured:
            switches = sorted(w.switches for w in measured)
            print(f"    voluntary context switches per second: median {statistics.median(switches):.0f} "
                  f"(range {switches[0]:.0f}-{switches[-1]:.0f}) (for information)")


def main():
    options = common.parse_options(__doc__.splitlines()[0], runs=PAIRS, seconds=WINDOW_SECONDS)
    figures = common.Figures(options.smoke)
    locations = winetest.Locations.from_environment()
    common.program_file_figures(figures, os.path.join(locations.bin_dir, trainer.EXE), trainer.MAX_SIZE)

    session = winetest.Session(locations)
    try:
        game = trainer.start_game(session)

        print("start-up to first paint, under Wine:")
        common.startup_figures(figures, session, options.runs, trainer.EXE, BARE_WINDOW, START_TARGET)

        programs = {"trainer": (trainer.EXE,), "same-contract baseline": (BARE_WINDOW, "--refresh"),
                    "bare access loop": (BARE_LOOP,)}
        rounds = []  # per pair, {name: Window, or None where lost}
        for i in range(options.runs):
            rounds.append({})
            # Every other pair the baseline runs first: whichever runs second meets what the
            # first left behind (a process's end, the server's clean-up), so neither always does.
            order = list(programs.items())
            if i % 2:
                order[0], order[1] = order[1], order[0]
            for name, argv in order:
                if name == "bare access loop" and i % LOOP_EVERY:
                    continue
                try:
                    rounds[-1][name] = cpu_window(session, game, options.seconds, *argv)
                except (AssertionError, RuntimeError, Unmeasured) as e:
                    # Not re-applying, its process not found, or a process gone: reported, never raised.
                    figures.lost(f"CPU of {name}: {e}")
                    rounds[-1][name] = None
    finally:
        session.close()

    print_cpu(rounds, programs, options.seconds)
    for against, counts in (("same-contract baseline", True), ("bare access loop", False)):
        # A pair with a lost window is left out, already counted as lost.
        pairs = [(r["trainer"], r[against]) for r in rounds if r.get("trainer") and r.get(against)]
        if not pairs:
            continue
        figures.paired_ratio(f"CPU per minute against the {against}, program alone (median)",
                             [(a.own, b.own) for a, b in pairs], "s/min", CPU_TARGET, counts=counts)
        figures.paired_ratio(f"CPU per minute against the {against}, program + wineserver (median)",
                             [(a.with_server, b.with_server) for a, b in pairs], "s/min", CPU_TARGET, counts=False)
    return figures.exit_code()


if __name__ == "__main__":
    sys.exit(main())
