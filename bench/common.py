"""What the benchmark scripts share: their options, the start-up timer, a
process's CPU time and context switches, and the verdicts.

Every figure is printed; a target's verdict counts towards the exit code,
except in a smoke pass (--smoke: one run, one pair of one-second CPU windows),
which fails only when a script errors or a figure is missing."""

import argparse
import math
import os
import statistics
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "wine"))

import winetest  # noqa: E402
from winetest.pe import SYSTEM_DLLS, PeFile  # noqa: E402


def parse_options(description, runs, seconds=None):
    """--runs N (default: runs), --seconds S per CPU window (default: seconds, for a
    benchmark that has CPU windows), --smoke."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--runs", type=int, default=runs,
                        help=f"timed start-ups of each program (default {runs}); where a benchmark has CPU "
                             "windows, also the number of program/baseline pairs of them")
    parser.add_argument("--seconds", type=float, default=seconds or 1.0,
                        help="length of each CPU measurement window" +
                             (f" (default {seconds:g})" if seconds else ": this benchmark has none"))
    parser.add_argument("--smoke", action="store_true",
                        help="--runs 1 --seconds 1; print verdicts but do not count them")
    options = parser.parse_args()
    if options.smoke:
        options.runs, options.seconds = 1, 1.0
    if options.runs < 1 or options.seconds <= 0:
        parser.error("--runs and --seconds must be positive")
    return options


class Figures:
    """Prints figures and their verdicts and decides the exit code."""

    def __init__(self, smoke):
        self.smoke = smoke
        self.missed = []
        self.missing = []

    def verdict(self, name, ok):
        if not ok:
            self.missed.append(name)
        return "ok" if ok else "MISSED"

    def limit(self, name, text, ok):
        """A figure with an absolute target: prints `name: text verdict`."""
        print(f"{name}: {text} {self.verdict(name, ok)}")

    def ratio(self, name, value, baseline, unit, target, counts=True):
        """value / baseline against target; one that does not count is printed for information."""
        ratio = _ratio(value, baseline)
        print(f"{name}: {value:.3f} {unit}, baseline {baseline:.3f} {unit}, ratio {ratio:.2f} "
              f"(target <= {target}) {self._tail(name, ratio, target, counts)}")

    def paired_ratio(self, name, pairs, unit, target, counts=True):
        """For (value, baseline) pairs measured side by side: the median of their
        ratios against target, printed with the ratios' range and each side's median.
        A ratio of neighbours cancels what drifts slower than one pair."""
        ratios = [_ratio(value, baseline) for value, baseline in pairs]
        ratio = statistics.median(ratios)
        value, baseline = (statistics.median(side) for side in zip(*pairs))
        low, high = median_interval(ratios)
        interval = f", 95 % interval {low:.2f}-{high:.2f}" if low is not None else ""
        print(f"{name}: {value:.3f} {unit}, baseline {baseline:.3f} {unit}, ratio {ratio:.2f}{interval}, "
              f"range {min(ratios):.2f}-{max(ratios):.2f} over {len(ratios)} pairs "
              f"(target <= {target}) {self._tail(name, ratio, target, counts)}")

    def _tail(self, name, ratio, target, counts):
        return self.verdict(name, ratio <= target) if counts else "(for information)"

    def lost(self, what):
        """A figure that could not be measured: fails even a smoke pass."""
        self.missing.append(what)
        sys.stdout.flush()  # an error, on standard error, in its place among the figures
        print(f"bench: missing figure: {what}", file=sys.stderr, flush=True)

    def exit_code(self):
        if self.missing:
            sys.stdout.flush()
            print(f"bench: {len(self.missing)} figure(s) missing", file=sys.stderr, flush=True)
            return 1
        if self.smoke:
            print("bench: smoke pass: every figure measured (verdicts not counted)")
            return 0
        print("bench: all targets met" if not self.missed else f"bench: targets missed: {', '.join(self.missed)}")
        return 1 if self.missed else 0


def _ratio(value, baseline):
    return value / baseline if baseline else float("inf")


def program_file_figures(figures, path, size_target):
    """The program file's size against size_target bytes, and its imports, all of them system DLLs."""
    name = os.path.basename(path)
    size = os.path.getsize(path)
    figures.limit(f"{name} size", f"{size} bytes = {size / 1024:.1f} KiB (target <= {size_target // 1024} KiB)",
                  size <= size_target)
    dlls = sorted({d.lower() for d in PeFile(path).imports})
    foreign = [d for d in dlls if d not in SYSTEM_DLLS]
    figures.limit(f"{name} imports", ", ".join(dlls) + (f"  NOT SYSTEM: {', '.join(foreign)}" if foreign else ""),
                  not foreign)


def startup_figures(figures, session, runs, program, baseline, target):
    """Times start-up to first paint of program and baseline (names in bin_dir),
    `runs` times in turn after one warm-up round, and prints each one's runs and
    the ratio of their medians against target."""
    medians = {}
    for name, values in _startup_us(session, runs, [program, baseline]).items():
        if len(values) != runs or None in values:
            figures.lost(f"start-up of {name} ({values})")
            continue
        ms = [v / 1000 for v in values]
        print(f"  {name:30} median {statistics.median(ms):8.1f} ms  (min {min(ms):.1f}, max {max(ms):.1f}, "
              f"{len(ms)} runs: {', '.join(f'{v:.1f}' for v in ms)})")
        medians[name] = statistics.median(ms)
    if len(medians) == 2:
        figures.ratio("start-up ratio (median)", medians[program], medians[baseline], "ms", target)


def _startup_us(session, runs, programs):
    """{program: [microseconds]} of `runs` starts each, the warm-up round dropped;
    a start that failed shows as None."""
    paths = [session.win_path(session.exe_path(p)) for p in programs]
    result = session.wine(session.win_path(session.exe_path("startup_timer.exe")), str(runs + 1), *paths,
                          timeout=60 + 60 * (runs + 1) * len(programs))
    times = {p: [] for p in programs}
    for line in result.stdout.decode("latin-1").splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "startup" and parts[1].isdigit():
            value = int(parts[2])
            times[programs[int(parts[1])]].append(value if value >= 0 else None)
    return {p: values[1:] for p, values in times.items()}


def median_interval(values):
    """The order-statistic interval that holds the median of what was sampled with
    about 95 % confidence, whatever its distribution: (low, high), or (None, None)
    for fewer than 6 values.  It says how far one run's median may stray."""
    n = len(values)
    if n < 6:
        return None, None
    k = int((n - 1.96 * math.sqrt(n)) / 2)  # 0-based index of the lower bound
    ordered = sorted(values)
    return ordered[k], ordered[n - 1 - k]


def thread_counters(pid):
    """{thread id: (CPU seconds, voluntary context switches)} of each thread of the
    process so far.  The scheduler's own run time, in nanoseconds: /proc/<pid>/stat
    counts in clock ticks, too coarse for a window of a few seconds.  A thread
    that ends while read is left out."""
    counters = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                nanoseconds = int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                switches = next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches:"))
        except FileNotFoundError:
            continue
        counters[int(tid)] = (nanoseconds / 1e9, switches)
    return counters
