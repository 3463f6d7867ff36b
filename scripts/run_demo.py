#!/usr/bin/env python3
"""Shows the two programs working under Wine (the body of `make run`).

With a display: starts the trainer and switchdesk in WINEPREFIX (or, when it
is unset or empty, the project's own prefix, build/wine-prefix) and waits
until you close both.  In
the project's own prefix it first starts the stand-in game when no game window
is open; in a player's prefix it never does: it says that no game is open, and
the trainer picks the game up once the player starts it.  A WINEPREFIX that
does not exist, or is no prefix, is refused and left alone.  The prefix's
wineserver and every program it did not start are left as they were.

Without one (or with --headless): runs them in a private prefix of its own, on
a private Xvfb with its own stand-in game, whatever WINEPREFIX says; clicks a
cheat, saves pictures of both windows with their frames (to build/screenshots/,
or --shots DIR; with --headless at 144 DPI too), and at 96 DPI of the
trainer's two message boxes, and ends.  It only ever acts on
windows of processes it started.

Ctrl+C ends what it started and exits with 130; a refused prefix exits with 2.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "wine"))
import winetest  # noqa: E402
from winetest.prefix import PREFIX_FONTS, WINE_FONT_DIR, cache_root, prefix_arch, template_ready  # noqa: E402
import models.switchdesk as desk  # noqa: E402
import models.trainer as trainer  # noqa: E402
from winetest.win32 import IDOK, SS_ICON, SS_TYPEMASK  # noqa: E402

SHOTS = os.path.join(REPO, "build", "screenshots")
OWN_PREFIX = os.path.join(REPO, "build", "wine-prefix")
# The screen resolutions the pictures are taken at, and what each adds to a picture's name.
PICTURE_DPIS = ((96, ""), (144, "-144dpi"))
# The trainer's message boxes, at 96 DPI: each the box for a stand-in game started so.
BOX_PICTURES = (("trainer-box-other-build.png", ("--other-build",)), ("trainer-box-refused.png", ("--refuse-open",)))


class Refused(Exception):
    """A prefix that make run will not use; the text is the one line it prints."""


def shown(path):
    """A path as printed: relative to the repository when inside it."""
    return os.path.relpath(path, REPO) if path.startswith(REPO + os.sep) else path


def have_display():
    display = os.environ.get("DISPLAY")
    if not display:
        return False
    probe = subprocess.run(["xdpyinfo"], capture_output=True, timeout=10, check=False)
    return probe.returncode == 0


def font_hint(prefix):
    """Tells how to give a prefix Wine's own fonts when it lacks any; changes nothing itself."""
    fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
    missing = [f for f in PREFIX_FONTS if not os.path.exists(os.path.join(fonts, f))]
    if not os.path.exists(os.path.join(prefix, "system.reg")) or not missing:
        return
    print(f"run: {prefix} lacks {', '.join(missing)} in drive_c/windows/Fonts, so Wine may draw the programs' "
          "text in a wider font that clips their captions.\n"
          "run: To copy in Wine's own fonts (see the README's section on Linux):\n"
          f"    for f in {' '.join(PREFIX_FONTS)}; do cp \"{WINE_FONT_DIR}/$f\" '{fonts}/'; done")


def announce_template():
    """One line before the cached 32-bit test template prefix is built, which takes a while."""
    root = winetest.Locations.from_environment().build_root
    if not template_ready(root, "win32"):
        print(f"run: building the test template prefix in {cache_root()}/wine-templates/ first, once "
              "(about 600 MB and 10 s)", flush=True)


def players_prefix(prefix):
    """Refuses a player's WINEPREFIX that is missing or holds no prefix: it is never made here."""
    if not os.path.lexists(prefix):
        raise Refused(f"WINEPREFIX={prefix} does not exist: create the prefix first "
                      f"(WINEPREFIX={prefix} wineboot -i) or unset WINEPREFIX to use the project's own")
    if not os.path.isfile(os.path.join(prefix, "system.reg")):
        raise Refused(f"WINEPREFIX={prefix} is no Wine prefix (it has no system.reg): not using it; set WINEPREFIX "
                      "to the game's prefix (the folder that holds its system.reg and drive_c), or unset WINEPREFIX "
                      "to use the project's own")


def save_window(session, hwnd, path, settle=5.0, palette=True):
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
        # A message box has no banner: it keeps every colour, its icon's shades included.
        size = f"{right - left}x{bottom - top}"
        colours = ["-dither", "None", "-colors", "256"] if palette else []
        taken = os.path.join(work, "taken.png")
        subprocess.run(["convert", "-size", size, "-depth", "8", "RGB:-", *colours, "-strip",
                        "-define", "png:exclude-chunks=date,time", ("PNG8:" if palette else "PNG24:") + taken],
                       input=last, check=True, timeout=30)
        # A picture whose every pixel is the one already saved is left as it is,
        # whatever bytes another encoder gave it.
        if os.path.exists(path) and same_pixels(taken, path):
            print(f"run: {shown(path)} unchanged")
            return
        shutil.move(taken, path)
    print(f"run: saved {shown(path)}")


def same_pixels(a, b):
    compared = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True,
                              timeout=30, check=False)
    return compared.returncode == 0


def headless(shots, why, dpis):
    player = os.environ.get("WINEPREFIX")
    print(f"run: {why}: the demo runs in a private prefix of its own on a private Xvfb, with its own "
          "stand-in game" + (f"; {player} is not touched" if player else ""))
    if player:
        font_hint(player)
    announce_template()
    os.makedirs(shots, exist_ok=True)
    for dpi, suffix in dpis:
        pictures(shots, dpi, suffix)


def box_picture(session, pid, path):
    """Saves the trainer's one message box, then closes it with its OK button."""
    d = session.driver
    boxes = winetest.wait_until(lambda: trainer.message_boxes(d, pid), 10, msg=f"the trainer's box for {path}")
    box = boxes[0]
    # Painted once its icon shows; save_window then waits for a steady picture.
    icon = next(c for c in d.children(box["hwnd"])
                if c["cls"].lower() == "static" and c["style"] & SS_TYPEMASK == SS_ICON)
    winetest.wait_until(lambda: d.icon_shown(icon["hwnd"]) not in (None, "none"), 10, msg="the box's icon")
    save_window(session, box["hwnd"], path, palette=False)
    ok = trainer.button_of(d, box, IDOK)
    d.mouse_click(ok["hwnd"], ok["w"] // 2, ok["h"] // 2)
    winetest.wait_until(lambda: not trainer.message_boxes(d, pid), 10, msg="the box closed")


def pictures(shots, dpi, suffix):
    """Both windows at this resolution, in a session of its own (a prefix's resolution is set before it starts)."""
    session = winetest.Session(winetest.Locations.from_environment(), frames=True,
                               dpi=None if dpi == 96 else dpi)
    try:
        d = session.driver
        game = trainer.start_game(session)

        pid = session.start(desk.EXE)
        form = desk.wait_form(session, pid=pid)
        save_window(session, form, os.path.join(shots, f"switchdesk{suffix}.png"))
        session.stop(pid)

        pid = session.start(trainer.EXE)
        window = trainer.wait_trainer_window(session, timeout=15, pid=pid)
        gun = d.dlg_item(window, trainer.GUN)
        d.click(gun)
        winetest.wait_until(lambda: d.text(gun).endswith("1"), 5, msg="gun caption")
        save_window(session, window, os.path.join(shots, f"trainer{suffix}.png"))
        site = d.mem_read(game, trainer.GUN_SITE, 4).hex(" ")
        ammo = trainer.read_ammo(d, game, 0)
        print(f"run: trainer acted on its stand-in game at {dpi} DPI: patch site now {site}, gun ammunition {ammo}")
        if dpi == 96:
            for name, args in BOX_PICTURES:
                session.stop(game)
                game = trainer.start_game(session, *args)  # met by the gun's ticks, no click needed
                box_picture(session, pid, os.path.join(shots, name))
    finally:
        session.close()


def interactive():
    player = os.environ.get("WINEPREFIX")
    prefix = os.path.abspath(player) if player else OWN_PREFIX
    own = os.path.realpath(prefix) == os.path.realpath(OWN_PREFIX)
    if not own:
        players_prefix(prefix)
    arch = prefix_arch(prefix)
    print(f"run: Wine prefix {prefix} ({arch}" + (", the project's own)" if own else ")"))
    font_hint(prefix)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        announce_template()  # only the project's own prefix is made, 32-bit, from it
    session = winetest.Session(winetest.Locations.from_environment(), arch=arch, prefix=prefix,
                               display=os.environ["DISPLAY"])
    try:
        game = None
        if trainer.find_game(session.driver):
            print("run: a game window exists; the trainer will act on it")
        elif not own:
            # Never a stand-in here: a second "WinMain" window beside the real game could take the trainer's clicks.
            print(f"run: no game window (class {trainer.GAME_CLASS!r}, title {trainer.GAME_TITLE!r}) is open in "
                  "this prefix: start the game in it now; the trainer picks it up once its window opens")
        else:
            print("run: no game running: starting the stand-in game (a test program that looks like the game "
                  "to the trainer)")
            game = trainer.start_game(session)
        programs = [session.start(trainer.EXE), session.start(desk.EXE)]
        print("run: trainer and switchdesk are open; close both windows to finish", flush=True)
        while any(session.driver.wait_exit(pid, 1) is None for pid in programs):
            pass
        if game:
            session.stop(game)
    finally:
        session.close()  # ends only what it started, and leaves the wineserver running


def interrupted(signum, frame):
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # one Ctrl+C is enough: let the ending finish
    raise KeyboardInterrupt


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--headless", action="store_true", help="take the pictures even when there is a display")
    parser.add_argument("--shots", default=SHOTS, help="folder for the pictures (default: build/screenshots)")
    options = parser.parse_args()
    if os.environ.get("WINEPREFIX") == "":
        del os.environ["WINEPREFIX"]  # set but empty names no prefix: as if unset, for Wine's programs too
    signal.signal(signal.SIGINT, interrupted)
    try:
        if options.headless or not have_display():
            # --headless makes the README's pictures, also at 144 DPI; the no-display demo only the usual two.
            headless(os.path.abspath(options.shots), "pictures" if options.headless else "no display",
                     PICTURE_DPIS if options.headless else PICTURE_DPIS[:1])
        else:
            interactive()
    except KeyboardInterrupt:
        return fail("run: interrupted: the programs it started are ended", 130)
    except Refused as e:
        return fail(f"run: {e}", 2)
    except AssertionError as e:  # a step of the harness failed or timed out; its text says which
        return fail(f"run: failed: {e}", 1)
    return 0


def fail(line, code):
    """A refusal or an error: on standard error, after what was said so far."""
    sys.stdout.flush()
    print(line, file=sys.stderr, flush=True)
    return code


if __name__ == "__main__":
    sys.exit(main())
