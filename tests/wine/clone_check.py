"""Clones this work tree into a folder whose path is long and holds a space, a
quote, parentheses and Cyrillic, Chinese and accented letters, builds there
the Windows programs that a few scenarios need, and runs those scenarios
there: the gamecheck scenario, one of the trainer's and one of switchdesk's.

The clone is of HEAD with the work tree's changes on top (tracked files'
differences and new files git does not ignore), so that what a contributor is
about to commit is what is checked.  It lives under the build folder, and is
removed on every way out; one left by a run that was killed outright goes at
the next run's start (or with `make clean`).

Usage: clone_check.py <source dir> <build root> <scenario>...
"""

import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winetest.prefix import ensure_template  # noqa: E402
from winetest.process import die_with_harness  # noqa: E402

# Every kind of letter a folder of a player's or a contributor's may hold.
ODD_FOLDERS = ("Мои игры", "游戏 (test) 'x'", "józef's copy")
MIN_PATH = 150
# Only what the scenarios run here start: the programs, the driver, the stand-in
# game and the stand-in web browser.
TARGETS = ("gamecheck", "trainer", "switchdesk", "driver", "standin_game", "url_recorder")


def run(argv, **kwargs):
    print("+", " ".join(argv), flush=True)
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, preexec_fn=die_with_harness, **kwargs)


def copy_work_tree_state(source, clone):
    """Applies the work tree's uncommitted changes and its new files to the clone."""
    diff = subprocess.run(["git", "-C", source, "diff", "--binary", "HEAD"], check=True, capture_output=True).stdout
    if diff:
        subprocess.run(["git", "-C", clone, "apply", "--binary", "-"], input=diff, check=True)
    new = subprocess.run(["git", "-C", source, "ls-files", "-z", "--others", "--exclude-standard"], check=True,
                         capture_output=True).stdout.split(b"\0")
    for name in filter(None, (os.fsdecode(n) for n in new)):
        os.makedirs(os.path.dirname(os.path.join(clone, name)), exist_ok=True)
        shutil.copy2(os.path.join(source, name), os.path.join(clone, name))


def share_templates(build_root, clone_build):
    """The clone's template prefixes, as hard links of this build's: made once
    here (or waited for), they are only ever copied from."""
    for arch in ("win32", "win64"):
        template = ensure_template(build_root, arch)
        target = os.path.join(clone_build, "wine-template", arch)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        run(["cp", "-al", template, target])


def main(source, build_root, scenarios):
    base = os.path.join(build_root, "clone-check")
    shutil.rmtree(base, ignore_errors=True)  # what a killed run left
    folder = os.path.join(base, *ODD_FOLDERS)
    folder = os.path.join(folder, "x" * max(1, MIN_PATH - len(folder)))
    clone = os.path.join(folder, "src")
    try:
        os.makedirs(folder)
        run(["git", "clone", "-q", source, clone])
        copy_work_tree_state(source, clone)
        clone_build = os.path.join(clone, "build")
        share_templates(build_root, clone_build)
        run(["cmake", "--preset", "win32", "-DOTHER_WINE_SCENARIOS=OFF"], cwd=clone, stdout=subprocess.DEVNULL)
        jobs = str(min(4, os.cpu_count() or 1))
        run(["cmake", "--build", "--preset", "win32", "-j", jobs, "--target", *TARGETS], cwd=clone,
            stdout=subprocess.DEVNULL)
        wine_dir = os.path.join(clone, "tests", "wine")
        env = dict(os.environ, PYTHONPATH=wine_dir, WINE_BIN_DIR=os.path.join(clone_build, "win32", "bin"),
                   WINE_BUILD_ROOT=clone_build, PYTHONDONTWRITEBYTECODE="1")
        print(f"clone: {clone} ({len(clone)} characters)", flush=True)
        ran = subprocess.run([sys.executable, "-m", "unittest", "-v", *scenarios], env=env, check=False,
                             cwd=os.path.join(wine_dir, "scenarios"), stdin=subprocess.DEVNULL,
                             preexec_fn=die_with_harness)
        return ran.returncode
    finally:
        shutil.rmtree(base, ignore_errors=True)


def _stop(signum, _frame):
    raise SystemExit(128 + signum)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, _stop)
    signal.signal(signal.SIGINT, _stop)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
