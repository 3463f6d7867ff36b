"""Clones this work tree into a folder whose path is long and holds a space, a
quote, parentheses and Cyrillic, Chinese and accented letters, builds there
the Windows programs that a few scenarios need, and runs those scenarios
there: the gamecheck scenario, one of the trainer's and one of switchdesk's.

The clone is of HEAD with the work tree's changes on top (tracked files'
differences and new files git does not ignore), so that what a contributor is
about to commit is what is checked.  It lives in the build folder, or, when
that folder's own path would take the clone's programs past the longest path
Windows starts a program from (MAX_PATH, 260 characters), in the temporary
folder.  It is removed on every way out; one left by a run that was killed
outright goes at the next run's start.  The clone uses this build's template
prefixes, from the cache: its sessions are made from them as here.

Usage: clone_check.py <source dir> <build root> <scenario>...
"""

import glob
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winetest.prefix import ensure_template, prefix_arch, prefix_env  # noqa: E402
from winetest.process import die_with_harness  # noqa: E402

# Every kind of letter a folder of a player's or a contributor's may hold.
ODD_FOLDERS = ("Мои игры", "游戏 (test) 'x'", "józef's copy")
# The clone's path: long, yet its programs' Windows paths (Z: and the clone, then
# \build\win32\bin\standin_game.exe) stay within MAX_PATH.
CLONE_PATH = 200
LONGEST_PROGRAM = len("/build/win32/bin/standin_game.exe")
MAX_PATH = 260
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
    """The clone's template prefixes are this machine's, in the cache outside both,
    made once (or waited for, under their lock) before the clone's scenarios start."""
    del build_root
    for arch in ("win32", "win64"):
        ensure_template(None, arch)
    os.makedirs(clone_build, exist_ok=True)


def stop_sessions(clone):
    """Ends the Wine programs of the clone's sessions, should the scenarios have
    been ended before their sessions closed, so that nothing writes there any
    more: each prefix's server, then any process of a prefix in the clone that
    outlived it (one started just then can)."""
    for prefix in glob.glob(os.path.join(glob.escape(clone), "build", "wine-sessions", "*", "prefix")):
        env = prefix_env(prefix, prefix_arch(prefix), None)
        subprocess.run([env["WINESERVER"], "-k"], env=env, capture_output=True, timeout=30, check=False)
    inside = f"WINEPREFIX={clone}/".encode()
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if any(v.startswith(inside) for v in f.read().split(b"\0")):
                    os.kill(int(entry), signal.SIGKILL)
        except OSError:
            continue


def clone_folder(base):
    """The folder of odd names under base whose src is CLONE_PATH long, or longer when base is."""
    folder = os.path.join(base, *ODD_FOLDERS)
    return os.path.join(folder, "x" * max(1, CLONE_PATH - len(folder) - len("/src")))


def fits_windows(clone):
    return len("Z:") + len(clone) + LONGEST_PROGRAM < MAX_PATH


def main(source, build_root, scenarios):
    # In the build folder, else in the temporary one, named for the build tree and user, so that a run finds
    # what a killed one left.
    tag = hashlib.sha1(os.path.abspath(build_root).encode()).hexdigest()[:8]
    bases = [os.path.join(os.path.abspath(build_root), "clone-check"),
             os.path.join(tempfile.gettempdir(), f"gta2-clone-check-{os.getuid()}-{tag}")]
    for leftover in bases:
        shutil.rmtree(leftover, ignore_errors=True)
    fitting = [b for b in bases if fits_windows(os.path.join(clone_folder(b), "src"))]
    if not fitting:
        print(f"clone_check: no folder for the clone where Windows could start its programs ({bases}): "
              "set TMPDIR to a shorter one", file=sys.stderr)
        return 2
    base = fitting[0]
    folder = clone_folder(base)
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
        stop_sessions(clone)
        shutil.rmtree(base, ignore_errors=True)


def _stop(signum, _frame):
    raise SystemExit(128 + signum)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, _stop)
    signal.signal(signal.SIGINT, _stop)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
