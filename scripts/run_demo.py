#!/usr/bin/env python3
"""Shows the two programs working under Wine (the body of `make run`).

With a display: starts the stand-in game (unless a game window already exists),
the trainer and switchdesk in WINEPREFIX (or build/wine-prefix), and waits
until you close both programs; the prefix's wineserver and every program it
did not start are left as they were.

Without one (or with --headless): runs them in a private prefix of its own, on
a private Xvfb with its own stand-in game, whatever WINEPREFIX says; clicks a
cheat, saves pictures of both windows with their frames (to build/screenshots/,
or --shots DIR) and ends.  It only ever acts on windows of processes it started.
"""

import argparse
import os
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "wine"))
import winetest  # noqa: E402
from winetest.prefix import PREFIX_FONTS, WINE_FONT_DIR, lacks_dialog_font, prefix_arch  # noqa: E402
import models.switchdesk as desk  # noqa: E402
import models.trainer as trainer  # noqa: E402

SHOTS = os.path.join(REPO, "build", "screenshots")


def have_display():
    display = os.environ.get("DISPLAY")
    if not display:
        return False
    probe = subprocess.run(["xdpyinfo"], capture_output=True, timeout=10, check=False)
    return probe.returncode == 0


def font_hint(prefix):
    """Tells how to give a player's prefix Wine's own fonts; changes nothing itself."""
    if not os.path.exists(os.path.join(prefix, "system.reg")) or not lacks_dialog_font(prefix):
        return
    names = ",".join(os.path.splitext(f)[0] for f in PREFIX_FONTS)
    print(f"run: {prefix} has no tahoma.ttf in drive_c/windows/Fonts, so Wine clips the programs' captions there.\n"
          f"run: To copy in Wine's own fonts (see the README's section on Linux):\n"
          f"    cp {WINE_FONT_DIR}/{{{names}}}.ttf '{prefix}/drive_c/windows/Fonts/'")


def save_window(session, hwnd, path, settle=5.0):
    """Saves the screen area of hwnd, title bar and frame included, once two
    pictures in a row are the same (the window has finished painting)."""
    left, top, right, bottom = session.driver.window_info(hwnd)["rect"]
    left, top = max(left, 0), max(top, 0)
    with tempfile.TemporaryDirectory() as work:
        last = None

        def stable():
            nonlocal last
            full = session.screenshot(os.path.join(work, "screen.png"))
            crop = subprocess.run(["convert", full, "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                                   "+repage", "RGB:-"], capture_output=True, check=True, timeout=30).stdout
            same, last = crop == last, crop
            return same

        winetest.wait_until(stable, settle, interval=0.2, msg=f"a steady picture of {path}")
        # Small, and the same bytes for the same picture: at most 256 colours (the
        # banners' gradients lose a shade or two, nothing one can see), no time stamps.
        size = f"{right - left}x{bottom - top}"
        subprocess.run(["convert", "-size", size, "-depth", "8", "RGB:-", "-dither", "None", "-colors", "256",
                        "-strip", "-define", "png:exclude-chunks=date,time", "PNG8:" + path],
                       input=last, check=True, timeout=30)
    print(f"run: saved {os.path.relpath(path, REPO) if path.startswith(REPO + os.sep) else path}")


def headless(shots, why):
    player = os.environ.get("WINEPREFIX")
    print(f"run: {why}: the demo runs in a private prefix of its own on a private Xvfb, with its own "
          "stand-in game" + (f"; {player} is not touched" if player else ""))
    if player:
        font_hint(player)
    os.makedirs(shots, exist_ok=True)
    session = winetest.Session(winetest.Locations.from_environment(), frames=True)
    try:
        d = session.driver
        game = trainer.start_game(session)

        pid = session.start(desk.EXE)
        form = desk.wait_form(session, pid=pid)
        save_window(session, form, os.path.join(shots, "switchdesk.png"))
        session.stop(pid)

        pid = session.start(trainer.EXE)
        window = trainer.wait_trainer_window(session, timeout=15, pid=pid)
        gun = d.dlg_item(window, trainer.GUN)
        d.click(gun)
        winetest.wait_until(lambda: d.text(gun).endswith("1"), 5, msg="gun caption")
        save_window(session, window, os.path.join(shots, "trainer.png"))
        site = d.mem_read(game, trainer.GUN_SITE, 4).hex(" ")
        ammo = trainer.read_ammo(d, game, 0)
        print(f"run: trainer acted on its stand-in game: patch site now {site}, gun ammunition {ammo}")
    finally:
        session.close()


def interactive():
    prefix = os.environ.get("WINEPREFIX") or os.path.join(REPO, "build", "wine-prefix")
    arch = prefix_arch(prefix)
    print(f"run: Wine prefix {prefix} ({arch})")
    font_hint(prefix)
    session = winetest.Session(winetest.Locations.from_environment(), arch=arch, prefix=prefix,
                               display=os.environ["DISPLAY"])
    try:
        game = None
        if trainer.find_game(session.driver):
            print("run: a game window exists; the trainer will act on it")
        else:
            print("run: no game running: starting the stand-in game")
            game = trainer.start_game(session)
        programs = [session.start(trainer.EXE), session.start(desk.EXE)]
        print("run: trainer and switchdesk are open; close both windows to finish")
        while any(session.driver.wait_exit(pid, 1) is None for pid in programs):
            pass
        if game:
            session.stop(game)
    finally:
        session.close()  # ends only what it started, and leaves the wineserver running


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--headless", action="store_true", help="take the pictures even when there is a display")
    parser.add_argument("--shots", default=SHOTS, help="folder for the pictures (default: build/screenshots)")
    options = parser.parse_args()
    if options.headless or not have_display():
        headless(os.path.abspath(options.shots), "pictures" if options.headless else "no display")
    else:
        interactive()


if __name__ == "__main__":
    main()
