#!/usr/bin/env python3
"""Shows the two programs working under Wine (the body of `make run`).

With a display: starts the stand-in game (unless a game window already exists),
the trainer and switchdesk in WINEPREFIX (or build/wine-prefix), and waits
until you close both programs.  Without one: runs them on a private Xvfb,
clicks a cheat, saves screenshots to build/screenshots/ and ends.
"""

import os
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "wine"))
import winetest  # noqa: E402
from winetest.prefix import prefix_arch  # noqa: E402
import models.switchdesk as desk  # noqa: E402
import models.trainer as trainer  # noqa: E402

SHOTS = os.path.join(REPO, "build", "screenshots")


def have_display():
    display = os.environ.get("DISPLAY")
    if not display:
        return False
    probe = subprocess.run(["xdpyinfo"], capture_output=True, timeout=10, check=False)
    return probe.returncode == 0


def start_game_if_missing(session):
    if trainer.find_game(session.driver):
        print("run: a game window exists; the trainer will act on it")
        return None
    print("run: no game running: starting the stand-in game")
    return trainer.start_game(session)


def crop_window(session, hwnd, name):
    full = session.screenshot(os.path.join(SHOTS, f".{name}-full.png"))
    left, top, right, bottom = session.driver.window_info(hwnd)["rect"]
    left, top = max(left, 0), max(top, 0)
    out = os.path.join(SHOTS, f"{name}.png")
    subprocess.run(["convert", full, "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage", out],
                   check=True, timeout=30)
    os.remove(full)
    print(f"run: saved {os.path.relpath(out, REPO)}")


def headless(prefix, arch):
    os.makedirs(SHOTS, exist_ok=True)
    session = winetest.Session(winetest.Locations.from_environment(), arch=arch, prefix=prefix)
    try:
        d = session.driver
        game = start_game_if_missing(session)

        pid = session.start(desk.EXE)
        form = desk.wait_form(session)
        time.sleep(0.5)
        crop_window(session, form, "switchdesk")
        session.stop(pid)

        session.start(trainer.EXE)
        window = trainer.wait_trainer_window(session, timeout=15)
        gun = d.dlg_item(window, trainer.GUN)
        d.click(gun)
        winetest.wait_until(lambda: d.text(gun).endswith("1"), 5, msg="gun caption")
        time.sleep(0.3)
        crop_window(session, window, "trainer")
        if game:
            site = d.mem_read(game, trainer.GUN_SITE, 4).hex(" ")
            block = int.from_bytes(d.mem_read(game, trainer.WEAPON_BLOCK_POINTER, 4), "little")
            ammo = int.from_bytes(d.mem_read(game, block + trainer.AMMO_OFFSET, 2), "little")
            print(f"run: trainer acted on the stand-in game: patch site now {site}, gun ammunition {ammo}")
    finally:
        session.close()


def interactive(prefix, arch):
    session = winetest.Session(winetest.Locations.from_environment(), arch=arch, prefix=prefix,
                               display=os.environ["DISPLAY"])
    try:
        game = start_game_if_missing(session)
        programs = [session.start(trainer.EXE), session.start(desk.EXE)]
        print("run: trainer and switchdesk are open; close both windows to finish")
        while any(session.driver.wait_exit(pid, 1) is None for pid in programs):
            pass
        if game:
            session.stop(game)
    finally:
        session.close()


def main():
    prefix = os.environ.get("WINEPREFIX") or os.path.join(REPO, "build", "wine-prefix")
    arch = prefix_arch(prefix)
    print(f"run: Wine prefix {prefix} ({arch})")
    if have_display():
        interactive(prefix, arch)
    else:
        print("run: no display: using a private Xvfb")
        headless(prefix, arch)


if __name__ == "__main__":
    main()
