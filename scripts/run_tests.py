#!/usr/bin/env python3
"""Runs the tests of several ctest presets as one pool, so that every core works
however the tests fall between presets: ctest runs one preset at a time, and the
Wine presets' scenarios mostly wait on Wine and on each other.

Each test runs as ctest would run it (its command, folder, environment, timeout
and the fixtures it needs, as `ctest --preset P -N --show-only=json-v1` lists
them), longest first by the times of the last run on this machine. One line per test as it
ends names its preset, compiler and Wine; a failing test's output follows, and
the failures are listed again at the end. Once the tests are done, every
template prefix in the cache is checked against the checksum it was made with.

Ctrl+C or SIGTERM ends every test under way (each in a process group of its
own), waits for them, and exits with 130 or 143. Each test gets a temporary
folder of its own (TMPDIR) in one of the run's, removed when the test ends and
the run's when the run ends however it ends, so what a test that was killed left
there goes too. That one lives in the system's temporary folder, as the tests'
paths would otherwise grow by the clone's; one whose run was killed outright is
removed by the next.

Presets named with --whole run first, one after another, each by ctest itself
(their tests are many and short, and ctest knows how to judge them).

Usage: run_tests.py [-j N] [-R REGEX] [--whole PRESET [--whole-jobs N]]... PRESET...
"""

import argparse
import contextlib
import fcntl
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(REPO, "build")
sys.path.insert(0, os.path.join(REPO, "tests", "wine"))
from winetest.prefix import PROJECT, cache_root, changed_templates, hold_folder, sweep_server_tmpdirs  # noqa: E402
from winetest.process import die_with_harness  # noqa: E402
from winetest.session import sweep_sessions  # noqa: E402

# Each test's time in its last passing run: per machine, so a new clone starts
# its longest tests first too.
TIMES = os.path.join(cache_root(), "test-times.json")
SCRATCH_PREFIX = "tests-"  # the run's temporary folder, tempfile's own
HELD = ".held"  # locked by the run while it lives
# In the environment of every process of a run, whatever process group or session
# it went to (the Wine harness's watchdogs have their own), so that the run can
# wait for each to end, and end what outlives its test.
MARK = "RUN_TESTS_RUN"
GRACE = 30  # seconds a test has to end after SIGTERM before it is killed


class Test:
    def __init__(self, preset, entry, label):
        self.preset, self.name, self.label = preset, entry["name"], label
        self.command = entry.get("command")
        props = {p["name"]: p["value"] for p in entry.get("properties", [])}
        self.cwd = props.get("WORKING_DIRECTORY", REPO)
        self.env = dict(item.split("=", 1) for item in props.get("ENVIRONMENT", []))
        self.timeout = float(props.get("TIMEOUT", 1500))
        self.depends = set(props.get("DEPENDS", []))
        self.setup = set(props.get("FIXTURES_SETUP", []))
        self.required = set(props.get("FIXTURES_REQUIRED", []))
        self.locks = set(props.get("RESOURCE_LOCK", []))
        self.key = f"{preset}/{self.name}"
        self.proc = self.log = self.tmp = None
        self.started = self.status = None

    def __str__(self):
        return f"{self.preset} ({self.label})  {self.name}"


def load_presets():
    with open(os.path.join(REPO, "CMakePresets.json")) as f:
        return json.load(f)


def label_of(presets, name, test_name):
    """'gcc, this machine's Wine': the preset's compiler, from its build's cache, and which Wine."""
    test = next(p for p in presets["testPresets"] if p["name"] == name)
    configure = next(p for p in presets["configurePresets"] if p["name"] == test["configurePreset"])
    build = configure["binaryDir"].replace("${sourceDir}", REPO)
    compiler = "?"
    for path in glob.glob(os.path.join(glob.escape(build), "CMakeFiles", "*", "CMakeCXXCompiler.cmake")):
        with open(path) as f:
            found = re.search(r'^set\(CMAKE_CXX_COMPILER_ID "(\w+)"\)', f.read(), re.M)
        if found:
            compiler = {"GNU": "gcc", "Clang": "clang"}.get(found.group(1), found.group(1))
    wine = "the other release's Wine" if test_name.startswith("other-wine.") else "this machine's Wine"
    return f"{compiler}, {wine}" if test.get("configurePreset", "").startswith("win32") else compiler


def list_tests(presets, preset):
    listed = subprocess.run(["ctest", "--preset", preset, "-N", "--show-only=json-v1"], cwd=REPO,
                            capture_output=True, text=True, check=True).stdout
    return [Test(preset, entry, label_of(presets, preset, entry["name"])) for entry in json.loads(listed)["tests"]]


class Runner:
    def __init__(self, tests, jobs, scratch):
        self.tests, self.jobs, self.scratch = tests, jobs, scratch
        self.started = 0
        self.running, self.done = [], []
        self.stopping = None
        try:
            with open(TIMES) as f:
                self.times = json.load(f)
        except (OSError, ValueError):
            self.times = {}
        # Unknown ones first (they may be long), then longest first; setups before all.
        self.waiting = sorted(tests, key=lambda t: (not t.setup, t.key in self.times, -self.times.get(t.key, 0)))

    def blocked(self, test):
        """None when test can start now; "wait" while what it depends on runs, or while
        a test holding one of its resource locks runs (in any preset: they share the
        machine); else why it cannot run."""
        if any(test.locks & t.locks for t in self.running):
            return "wait"
        same = {t.name: t for t in self.tests if t.preset == test.preset}
        for name in test.depends:
            dep = same.get(name)
            if dep is None:
                continue
            if dep.status is None:
                return "wait"
            if dep.status != "Passed" and dep.setup & test.required:
                return f"its fixture's setup {name} did not pass"
        return None

    def start(self, test):
        self.started += 1
        test.tmp = os.path.join(self.scratch, str(self.started))
        os.mkdir(test.tmp)
        test.log = tempfile.TemporaryFile(dir=self.scratch)
        env = dict(os.environ, **test.env, TMPDIR=test.tmp, **{MARK: self.scratch})
        # A fixture's setup may ask for sudo's password, which needs the terminal's process group.
        own_group = not test.setup
        test.proc = subprocess.Popen(test.command, cwd=test.cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=test.log, stderr=subprocess.STDOUT, preexec_fn=die_with_harness,
                                     process_group=0 if own_group else None)
        test.own_group = own_group
        test.started = time.monotonic()
        self.running.append(test)

    def signal(self, test, sig):
        with contextlib.suppress(ProcessLookupError):
            if test.own_group:
                os.killpg(test.proc.pid, sig)
            else:
                test.proc.send_signal(sig)

    def finish(self, test, status):
        test.status = status
        elapsed = time.monotonic() - test.started if test.started else 0.0
        self.running.remove(test) if test in self.running else None
        self.done.append(test)
        if status == "Passed":
            self.times[test.key] = round(elapsed, 1)
        width = len(str(len(self.tests)))
        print(f"[{len(self.done):{width}}/{len(self.tests)}] {status:<9} {elapsed:6.1f} s  {test}", flush=True)
        if test.log:
            if status != "Passed":
                test.log.seek(0)
                sys.stdout.write(test.log.read().decode("utf-8", "replace"))
                print(f"---- end of {test.name} ({test.preset}: {test.label})", flush=True)
            test.log.close()
        if test.tmp:
            shutil.rmtree(test.tmp, ignore_errors=True)

    def poll(self):
        now = time.monotonic()
        for test in list(self.running):
            code = test.proc.poll()
            if code is None:
                if now - test.started > test.timeout and not getattr(test, "timed_out", False):
                    test.timed_out = now
                    self.signal(test, signal.SIGTERM)
                elif getattr(test, "timed_out", False) and now - test.timed_out > GRACE:
                    self.signal(test, signal.SIGKILL)
                continue
            if getattr(test, "timed_out", False):
                self.finish(test, "Timeout")
            else:
                self.finish(test, "Passed" if code == 0 else f"Failed {code}" if code > 0 else f"Signal {-code}")

    def run(self):
        while self.waiting or self.running:
            if self.stopping:
                break
            for test in list(self.waiting):
                if len(self.running) >= self.jobs:
                    break
                why = self.blocked(test)
                if why == "wait":
                    continue
                self.waiting.remove(test)
                if why:
                    test.log = None
                    print(f"  not run: {test}: {why}", flush=True)
                    self.finish(test, "Not run")
                else:
                    self.start(test)
            time.sleep(0.1)
            self.poll()
        if self.stopping:
            self.stop()
        with contextlib.suppress(OSError):
            os.makedirs(os.path.dirname(TIMES), exist_ok=True)
            with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(TIMES), delete=False) as f:
                json.dump(self.times, f, indent=1, sort_keys=True)
            os.replace(f.name, TIMES)  # whole, as another clone's run may read it meanwhile

    def stop(self):
        """Ends every test under way and waits for each, the slow ones killed after GRACE s."""
        for test in self.running:
            self.signal(test, signal.SIGTERM)
        deadline = time.monotonic() + GRACE
        while self.running and time.monotonic() < deadline:
            time.sleep(0.1)
            for test in list(self.running):
                if test.proc.poll() is not None:
                    self.finish(test, "Stopped")
        for test in list(self.running):
            self.signal(test, signal.SIGKILL)
            test.proc.wait()
            self.finish(test, "Stopped")


def processes_of(run):
    """The pids of the processes that carry this run's mark."""
    mark = f"{MARK}={run}".encode()
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        with contextlib.suppress(OSError), open(f"/proc/{entry}/environ", "rb") as f:
            if mark in f.read().split(b"\0") and int(entry) != os.getpid():
                found.append(int(entry))
    return found


def end_strays(run, grace):
    """Waits up to grace seconds for the run's processes to end, then kills what is
    left; returns the command lines of those it had to kill."""
    deadline = time.monotonic() + grace
    while processes_of(run) and time.monotonic() < deadline:
        time.sleep(0.1)
    killed = []
    for pid in processes_of(run):
        with contextlib.suppress(OSError):
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                killed.append(f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip())
            os.kill(pid, signal.SIGKILL)
    return killed


def sweep_scratch():
    """Removes this user's temporary folders of runs that were killed outright:
    those whose lock no run holds."""
    top = tempfile.gettempdir()
    for name in os.listdir(top):
        folder = os.path.join(top, name)
        if not name.startswith(SCRATCH_PREFIX) or os.lstat(folder).st_uid != os.getuid():
            continue
        try:
            with open(os.path.join(folder, HELD)) as held:
                fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            continue  # in use, or no run's
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    parser.add_argument("-R", "--tests-regex", help="only the tests whose names match, as ctest -R")
    parser.add_argument("--whole", action="append", default=[], metavar="PRESET")
    parser.add_argument("--whole-jobs", type=int, default=os.cpu_count())
    parser.add_argument("presets", nargs="+")
    args = parser.parse_args()
    os.makedirs(BUILD, exist_ok=True)
    # One run at a time in a clone: the scratch folders and the times are its own.
    lock = open(os.path.join(BUILD, ".test-run.lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        sys.exit("run_tests: another test run is under way in this clone; let it end first")
    sweep_scratch()
    sweep_server_tmpdirs()
    for root in (BUILD, os.path.join(BUILD, "other-wine", "work")):
        sweep_sessions(root)
    presets = load_presets()
    tests = [t for p in args.presets for t in list_tests(presets, p)
             if not args.tests_regex or re.search(args.tests_regex, t.name) or t.setup]
    scratch = tempfile.mkdtemp(prefix=SCRATCH_PREFIX)
    held = hold_folder(scratch, HELD)
    runner = Runner(tests, max(1, args.jobs), scratch)

    def stop(signum, _frame):
        runner.stopping = signum
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    started = time.monotonic()
    whole_failed = []
    try:
        for preset in args.whole:
            if runner.stopping:
                break
            if subprocess.run(["ctest", "--preset", preset, "-j", str(args.whole_jobs)], cwd=REPO).returncode:
                whole_failed.append(preset)
        if not runner.stopping:
            runner.run()
    finally:
        # After a stop the watchdogs tidy up for a moment; after a normal end nothing should be left.
        strays = end_strays(scratch, GRACE if runner.stopping else 5)
        shutil.rmtree(scratch, ignore_errors=True)
        held.close()
    for line in strays:
        print(f"run_tests: left running by the tests, now killed: {line}", flush=True)
    if runner.stopping:
        print(f"run_tests: stopped by signal {runner.stopping}", flush=True)
        sys.exit(128 + runner.stopping)
    failed = [t for t in runner.done if t.status != "Passed"]
    # This machine's Wine's templates, and the other release's in its roots.
    changed = [t for cache in [cache_root()] + glob.glob(os.path.join(glob.escape(cache_root()), "other-wine", "*",
                                                                       "var", "cache", PROJECT))
               for t in changed_templates(cache)]
    print(f"\n{len(tests) - len(failed)} of {len(tests)} tests passed in {time.monotonic() - started:.0f} s "
          f"({', '.join(args.presets)}, {args.jobs} at a time)")
    for test in failed:
        print(f"  {test.status:<9} {test}")
    for preset in whole_failed:
        print(f"  Failed    the preset {preset} (its ctest run above names the tests)")
    print(f"Template prefixes in {cache_root()}: "
          + (f"CHANGED since they were made: {', '.join(changed)}" if changed else "unchanged"))
    # The closing line in the plain form that any reader of test logs knows.
    print(f"wine: {len(tests) - len(failed)} passed, {len(failed)} failed", flush=True)
    sys.exit(1 if failed or whole_failed or changed or strays else 0)


if __name__ == "__main__":
    main()
