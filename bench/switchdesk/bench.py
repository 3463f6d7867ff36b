#!/usr/bin/env python3
"""switchdesk's figures under Wine: start-up to first paint with all 71 switches
set, against a bare program with the same window and the same 71 look-ups;
the program file's size and imports.

Runs alternate between the two programs in one prefix; one warm-up run of each
is dropped. BENCH_RUNS sets the number of timed runs (default 15)."""

import os
import statistics
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "wine"))
import winetest  # noqa: E402
from winetest.pe import PeFile  # noqa: E402
from winetest.win32 import REG_SZ  # noqa: E402

LOCATIONS = winetest.Locations.from_environment()

KEY = r"Software\DMA Design Ltd\GTA2\Debug"
RUNS = int(os.environ.get("BENCH_RUNS", "15"))
SIZE_TARGET = 128 * 1024
START_TARGET = 1.2
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll"}


def switch_names():
    header = os.path.join(REPO, "switchdesk", "switch_table.h")
    names = []
    with open(header) as f:
        for line in f:
            line = line.strip()
            if line.startswith("{") and line.count('"') >= 4:
                names.append(line.split('"')[1])
    assert len(names) == 71, f"found {len(names)} switch names"
    return names


def imports(path):
    return sorted({d.lower() for d in PeFile(path).imports})


def main():
    exe = os.path.join(LOCATIONS.bin_dir, "switchdesk.exe")
    bare = os.path.join(LOCATIONS.bin_dir, "switchdesk_bare.exe")
    launcher = os.path.join(LOCATIONS.bin_dir, "switchdesk_launch.exe")
    session = winetest.Session(LOCATIONS)
    try:
        names = switch_names()
        for name in names:
            session.driver.reg_set("HKLM", KEY, name, REG_SZ, b"1\x00")
        result = session.wine(session.win_path(launcher), str(RUNS + 1), session.win_path(exe),
                              session.win_path(bare), timeout=60 + 60 * RUNS)
        times = {0: [], 1: []}
        for line in result.stdout.decode("latin-1").splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] in ("0", "1") and parts[1].lstrip("-").isdigit():
                times[int(parts[0])].append(int(parts[1]))
        failed = [p for p in times if any(t < 0 for t in times[p]) or len(times[p]) != RUNS + 1]
        if failed:
            print(f"bench: runs failed: {times}")
            return 1
        still_set = session.driver.reg_values("HKLM", KEY) or {}
        missing = [n for n in names if n not in still_set]
    finally:
        session.close()

    desk_ms = statistics.median(times[0][1:]) / 1000
    bare_ms = statistics.median(times[1][1:]) / 1000
    ratio = desk_ms / bare_ms
    size = os.path.getsize(exe)
    dlls = imports(exe)
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    print(f"start-up to first paint, 71 switches set, median of {RUNS} runs under Wine:")
    print(f"  switchdesk.exe       {desk_ms:8.1f} ms   (min {min(times[0][1:]) / 1000:.1f}, "
          f"max {max(times[0][1:]) / 1000:.1f})")
    print(f"  bare baseline        {bare_ms:8.1f} ms   (min {min(times[1][1:]) / 1000:.1f}, "
          f"max {max(times[1][1:]) / 1000:.1f})")
    print(f"  ratio                {ratio:8.2f}      (target <= {START_TARGET})")
    print(f"switchdesk.exe size    {size} bytes = {size / 1024:.1f} KiB (target <= {SIZE_TARGET // 1024} KiB)")
    print(f"switchdesk.exe imports {', '.join(dlls)}" + (f"  NOT SYSTEM: {foreign}" if foreign else ""))
    if missing:
        print(f"bench: switches lost during the runs: {missing}")
    ok = ratio <= START_TARGET and size <= SIZE_TARGET and not foreign and not missing
    print("bench: all targets met" if ok else "bench: a target was missed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
