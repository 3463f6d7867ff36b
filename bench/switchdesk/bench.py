#!/usr/bin/env python3
"""switchdesk's figures under Wine: start-up to first paint with all 71 switches
set, against a bare program with the same window and the same 71 look-ups;
the program file's size and imports.  Once, after the timed runs, switchdesk
must show all 71 boxes ticked as it starts: one that loads nothing would start
faster, and its figure is lost.

Runs alternate between the two programs in one prefix; one warm-up run of each
is dropped."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import common  # noqa: E402
import winetest  # noqa: E402
from winetest.win32 import BST_CHECKED, REG_SZ  # noqa: E402
import models.switchdesk as desk  # noqa: E402

BARE = "switchdesk_bare.exe"
START_TARGET = 1.2


def unticked_boxes(session):
    """Indexes of the boxes that switchdesk, just started, shows unticked."""
    pid, _, boxes = desk.start(session)
    try:
        return [i for i, box in enumerate(boxes) if session.driver.check_state(box) != BST_CHECKED]
    finally:
        session.stop(pid)
        session.driver.wait_exit(pid, desk.EXIT_TIMEOUT)


def main():
    options = common.parse_options(__doc__.splitlines()[0], runs=15)
    figures = common.Figures(options.smoke)
    session = winetest.Session(winetest.Locations.from_environment())
    try:
        for name in desk.NAMES:
            session.driver.reg_set("HKLM", desk.KEY, name, REG_SZ, b"1\x00")
        print(f"start-up to first paint, {len(desk.NAMES)} switches set, under Wine:")
        common.startup_figures(figures, session, options.runs, desk.EXE, BARE, START_TARGET)
        unticked = unticked_boxes(session)
        if unticked:
            figures.lost(f"start-up of {desk.EXE}: it shows {len(unticked)} of {len(desk.NAMES)} boxes unticked "
                         f"(indexes {unticked})")
        still_set = session.driver.reg_values("HKLM", desk.KEY) or {}
        exe = session.exe_path(desk.EXE)
    finally:
        session.close()

    common.program_file_figures(figures, exe, desk.MAX_SIZE)
    missing = [n for n in desk.NAMES if n not in still_set]
    figures.limit("switches kept through the runs", f"{len(desk.NAMES) - len(missing)} of {len(desk.NAMES)}" +
                  (f", lost: {missing}" if missing else ""), not missing)
    return figures.exit_code()


if __name__ == "__main__":
    sys.exit(main())
