#!/usr/bin/env python3
"""Trainer figures under Wine, against the stand-in game, each a median of several
runs with its baseline measured in the same session:

- start-up to first paint: trainer.exe against bench_bare_window.exe (the same
  window, font, picture and 51 controls, no logic), timed by bench_launcher.exe;
- CPU seconds per minute with all 13 refresh flags at 1: trainer.exe against
  bench_bare_access_loop.exe (the same game accesses, straight Win32 calls),
  read from /proc for the program and for the session's wineserver, which under
  Wine carries out every cross-process memory access; as a further figure, also
  against `bench_bare_window.exe --refresh`, which does the same accesses and
  sets the same captions every tick, as the trainer's timers must;
- trainer.exe's size and the DLLs it imports.

Options: --runs N (default 7), --seconds S per CPU run (default 10)."""

import argparse
import os
import re
import statistics
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "wine"))
import winetest  # noqa: E402
from winetest.pe import PeFile  # noqa: E402
import models.trainer as trainer  # noqa: E402

LOCATIONS = winetest.Locations.from_environment()

CLASS, TITLE = trainer.CLASS, trainer.TITLE
FLAG_BUTTONS = trainer.FLAG_BUTTONS
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll",
               "comctl32.dll", "ntdll.dll", "ucrtbase.dll"}
CLOCK_TICK = os.sysconf("SC_CLK_TCK")


def linux_pids(prefix, needle):
    """Linux processes of this Wine prefix whose command line contains needle."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("latin-1")
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if needle.lower() in cmdline.lower() and f"WINEPREFIX={prefix}".encode() in environ:
            found.append(int(entry))
    return found


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICK  # utime + stime


def one_pid(prefix, needle, timeout=10):
    pids = winetest.wait_until(lambda: linux_pids(prefix, needle), timeout, msg=f"Linux process of {needle}")
    if len(pids) != 1:
        raise RuntimeError(f"expected one process for {needle}, found {pids}")
    return pids[0]


def startup_ms(session, exe):
    result = session.wine(os.path.join(session.bin_dir, "bench_launcher.exe"),
                          session.win_path(os.path.join(session.bin_dir, exe)), CLASS, TITLE, timeout=60)
    match = re.search(rb"startup_ms ([0-9.]+)", result.stdout)
    if not match:
        raise RuntimeError(f"launcher failed for {exe}: {result.stdout[-500:]!r}")
    return float(match.group(1))


def cpu_per_minute(session, server_pid, exe, seconds, prepare, *args):
    """(program, program + wineserver) CPU seconds per minute of wall time."""
    wpid = session.start(exe, *args)
    try:
        prepare(wpid)
        pid = one_pid(session.prefix, exe)
        time.sleep(1.0)  # past start-up
        own0, server0, wall0 = cpu_seconds(pid), cpu_seconds(server_pid), time.monotonic()
        time.sleep(seconds)
        own1, server1, wall1 = cpu_seconds(pid), cpu_seconds(server_pid), time.monotonic()
    finally:
        session.stop(wpid)
        session.driver.wait_exit(wpid, 15)
    scale = 60.0 / (wall1 - wall0)
    return (own1 - own0) * scale, (own1 - own0 + server1 - server0) * scale


def imports(path):
    return sorted({d.lower() for d in PeFile(path).imports})


def ratio_line(name, value, baseline, unit, target):
    ratio = value / baseline if baseline else float("inf")
    verdict = "ok" if ratio <= target else "OVER"
    print(f"{name}: trainer {value:.3f} {unit}, baseline {baseline:.3f} {unit}, "
          f"ratio {ratio:.2f} (target <= {target}) {verdict}")
    return ratio <= target


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()

    exe = os.path.join(LOCATIONS.bin_dir, "trainer.exe")
    size = os.path.getsize(exe)
    dlls = imports(exe)
    print(f"trainer.exe size: {size} bytes ({size / 1024:.1f} KiB, target <= 64 KiB) "
          f"{'ok' if size <= 64 * 1024 else 'OVER'}")
    foreign = [d for d in dlls if d not in SYSTEM_DLLS]
    print(f"trainer.exe imports: {', '.join(dlls)} {'ok' if not foreign else 'NOT SYSTEM: ' + ', '.join(foreign)}")
    good = size <= 64 * 1024 and not foreign

    session = winetest.Session(LOCATIONS)
    try:
        trainer.start_game(session)
        server_pid = one_pid(session.prefix, "wineserver")

        startup = {"trainer.exe": [], "bench_bare_window.exe": []}
        startup_ms(session, "trainer.exe")  # warm the file cache and the prefix
        for _ in range(args.runs):
            for name in startup:
                startup[name].append(startup_ms(session, name))
        for name, values in startup.items():
            print(f"  start-up runs {name}: {', '.join(f'{v:.1f}' for v in values)} ms")
        good &= ratio_line("start-up to first paint (median)", statistics.median(startup["trainer.exe"]),
                           statistics.median(startup["bench_bare_window.exe"]), "ms", 1.2)

        def all_flags_on(_pid):
            hwnd = session.wait_window(CLASS, TITLE)
            for ident in FLAG_BUTTONS:
                session.driver.click(session.driver.dlg_item(hwnd, ident))

        cpu = {"trainer.exe": [], "bench_bare_access_loop.exe": [], "bench_bare_window.exe --refresh": []}
        runs = max(3, args.runs // 2)
        for _ in range(runs):
            for name in cpu:
                exe_name, *exe_args = name.split()
                prepare = all_flags_on if exe_name == "trainer.exe" else (lambda _pid: None)
                cpu[name].append(cpu_per_minute(session, server_pid, exe_name, args.seconds, prepare, *exe_args))
        for name, values in cpu.items():
            print(f"  CPU runs {name} (program / with wineserver): "
                  f"{', '.join(f'{a:.2f}/{b:.2f}' for a, b in values)} s per minute")
        med = {name: (statistics.median(v[0] for v in values), statistics.median(v[1] for v in values))
               for name, values in cpu.items()}
        good &= ratio_line("CPU per minute, 13 flags at 1, program alone (median)", med["trainer.exe"][0],
                           med["bench_bare_access_loop.exe"][0], "s/min", 1.2)
        ratio_line("CPU per minute, 13 flags at 1, program + wineserver (median)", med["trainer.exe"][1],
                   med["bench_bare_access_loop.exe"][1], "s/min", 1.2)
        with_captions = med["bench_bare_window.exe --refresh"]
        ratio_line("  against the bare loop that also sets the captions, program alone", med["trainer.exe"][0],
                   with_captions[0], "s/min", 1.2)
        ratio_line("  against the bare loop that also sets the captions, program + wineserver",
                   med["trainer.exe"][1], with_captions[1], "s/min", 1.2)
    finally:
        session.close()
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
