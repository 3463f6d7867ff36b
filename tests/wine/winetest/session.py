"""A session: a fresh prefix, a private Xvfb, a wineserver and a driver."""

import collections
import fcntl
import glob
import ntpath
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from . import mounts, wineversions
from .cmdline import command_line
from .driver import Driver
from .prefix import (CHECKSUM_FILE, X11_DRIVER_KEY, claim_server_tmpdir, ensure_template, hold_folder, hold_server_tmpdir,
                     prefix_env, remove_server_dir, server_dir_name, start_watchdog)
from .process import DEFAULT_TIMEOUT, HarnessError, prefix_processes, run_logged, run_to_end, wait_until
from .win32 import MAX_PATH, REG_DWORD, REG_SZ
from .xvfb import Xvfb

# The screen's resolution: Windows keeps it per user and in the current hardware
# profile; Wine 8 takes either (each alone sets LOGPIXELSX/Y of a program started after).
DPI_KEYS = (("HKCU", r"Control Panel\Desktop"), ("HKCC", r"Software\Fonts"))

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

# bin_dir: the built Windows programs; build_root: where templates and sessions live.
Locations = collections.namedtuple("Locations", "bin_dir build_root")


def _from_environment():
    """WINE_BUILD_ROOT and WINE_BIN_DIR, else the repository's build/ tree."""
    build_root = os.environ.get("WINE_BUILD_ROOT", os.path.join(REPO, "build"))
    return Locations(os.environ.get("WINE_BIN_DIR", os.path.join(build_root, "win32", "bin")), build_root)


Locations.from_environment = staticmethod(_from_environment)


# The cache's own files, no part of a prefix.
_TEMPLATE_ONLY = {".template-ready", CHECKSUM_FILE}


def _refuse_unusable(prefix):
    """A prefix path must be missing or an empty directory. Anything else there is
    no Wine prefix (it has no system.reg) and may be the user's: it is refused and
    left untouched."""
    if os.path.isdir(prefix):
        if os.listdir(prefix):
            raise HarnessError(f"{prefix} is not empty and holds no Wine prefix (no system.reg): not using it")
    elif os.path.lexists(prefix):
        raise HarnessError(f"{prefix} is no directory: not using it as a Wine prefix")


def _copy_template(template, prefix):
    """Makes prefix, missing or an empty directory, a copy of the template.

    A copy, not hard links: a program that rewrote a linked file in place would
    rewrite the template's, and under root no file mode stops it."""
    _refuse_unusable(prefix)
    os.makedirs(prefix, exist_ok=True)
    shutil.copystat(template, prefix)
    for folder, dirs, files in os.walk(template):
        rel = os.path.relpath(folder, template)
        here = os.path.normpath(os.path.join(prefix, rel))
        for name in dirs + files:
            source, target = os.path.join(folder, name), os.path.join(here, name)
            if rel == "." and name in _TEMPLATE_ONLY:
                continue
            if os.path.islink(source):
                os.symlink(os.readlink(source), target)
            elif name in dirs:
                os.mkdir(target)
                shutil.copystat(source, target)
            else:
                shutil.copy2(source, target)
    for folder, dirs, _ in os.walk(prefix):  # the folders' times, as the template's
        for name in dirs:
            target = os.path.join(folder, name)
            if not os.path.islink(target):
                shutil.copystat(os.path.join(template, os.path.relpath(target, prefix)), target)


def _overlay_template(template, root, prefix):
    """Makes prefix an overlay on the template in this process's private mount
    namespace: reads come from the template, every write lands in root's upper
    folder, and the template itself is never written, whoever writes."""
    upper, work = os.path.join(root, "upper"), os.path.join(root, "work")
    for folder in (upper, work, prefix):
        os.mkdir(folder)
    shutil.copystat(template, upper)
    mounts.overlay(template, upper, work, prefix)


HELD = ".held"  # a session folder's lock, held by its harness while it lives


def sweep_sessions(build_root):
    """Removes the session folders under build_root that a killed run left: those
    whose lock no harness holds any more."""
    sessions = os.path.join(build_root, "wine-sessions")
    for name in os.listdir(sessions) if os.path.isdir(sessions) else ():
        folder = os.path.join(sessions, name)
        try:
            with open(os.path.join(folder, HELD)) as held:
                fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            continue  # in use
        except OSError:
            # No lock: made by an older harness, or being made this moment.
            if time.time() - os.lstat(folder).st_mtime < 600:
                continue
        shutil.rmtree(folder, ignore_errors=True)


def _lock_holders():
    """pids that hold a POSIX lock now (waiting ones, marked "->", do not count)."""
    with open("/proc/locks") as f:
        rows = [line.split() for line in f]
    return {int(row[4]) for row in rows if len(row) > 4 and row[1] == "POSIX" and row[4].isdigit()}


def _check_program_paths(bin_dir):
    """Refuses, with why, a folder of programs too deep for Windows to start them
    from (each scenario would otherwise fail in its own way)."""
    programs = glob.glob(os.path.join(glob.escape(bin_dir), "*.exe"))
    longest = max(programs, key=lambda p: len(Session.win_path(p)), default=None)
    if longest and len(Session.win_path(longest)) >= MAX_PATH:
        raise HarnessError(f"{Session.win_path(longest)} is {len(Session.win_path(longest))} characters long: Windows "
                           f"starts no program from a path of {MAX_PATH} or more (MAX_PATH); clone the project into "
                           f"a folder {len(Session.win_path(longest)) - MAX_PATH + 1} characters shorter")


class Session:
    """A fresh prefix, a private Xvfb, a wineserver and a driver."""

    def __init__(self, locations, arch="win32", screen=(1024, 768), prefix=None, display=None, frames=False,
                 dpi=None):
        """A fresh prefix made from the template (an overlay on it, else a copy), on a private Xvfb.

        prefix: use (and keep) this prefix instead, made from the template when
        missing or an empty directory; any other directory without system.reg
        is refused (HarnessError).  display: use this X display instead of a private Xvfb; the
        prefix's wineserver is then left running for whatever else uses it.
        frames: Wine draws every window's frame and title bar, as Windows does
        (only for a fresh prefix: it changes the prefix's registry).  dpi: the
        screen's resolution in pixels per inch for the programs started (only for
        a fresh prefix; the template stays at 96)."""
        self.arch = arch
        self.bin_dir = locations.bin_dir
        _check_program_paths(self.bin_dir)
        self._driver = None
        self._xvfb = None
        self._server = None
        self._server_pid = None
        self._watchdog = None
        self._pids = []
        self._own_prefix = prefix is None
        self._mounted = False
        self._held = None
        self._server_dir = None
        self._tmpdir = None
        self._tmpdir_held = None
        self._own_server = display is None
        if self._own_prefix:
            sessions = os.path.join(locations.build_root, "wine-sessions")
            os.makedirs(sessions, exist_ok=True)
            self.root = tempfile.mkdtemp(prefix=f"{arch}-", dir=sessions)
            self._held = hold_folder(self.root, HELD)
            self.prefix = os.path.join(self.root, "prefix")
        else:
            self.root = None
            self.prefix = os.path.abspath(prefix)
        try:
            if self._own_prefix:
                self._make_prefix(ensure_template(locations.build_root, arch))
            elif not os.path.exists(os.path.join(self.prefix, "system.reg")):
                # Built only here, when a prefix is made: an existing one needs no template.
                _copy_template(ensure_template(locations.build_root, arch), self.prefix)
            self.screen_size = tuple(screen)
            self._server_dir = server_dir_name(self.prefix)
            if self._own_server:
                self._tmpdir = claim_server_tmpdir(self.prefix)
                if self._tmpdir:
                    self._tmpdir_held = hold_server_tmpdir(self._tmpdir)
                # Before any program of the prefix starts: should the harness be killed, even
                # while it starts or closes the session, this ends them and removes what they left.
                self._watchdog = start_watchdog(prefix_env(self.prefix, arch, None), self.prefix,
                                                self.root if self._own_prefix else "", self._mounted, self._tmpdir)
            if self._own_server:  # no display given: a private Xvfb, and our own wineserver below
                self._xvfb = Xvfb(*screen)
                display = self._xvfb.display
            self.display = display
            self.env = prefix_env(self.prefix, arch, self.display)
            if self._own_server:
                self._start_server()
            self._driver = Driver(os.path.join(self.bin_dir, "driver.exe"), self.env)
            self._driver.call("screen", timeout=60)  # first start of the prefix
            if self._own_server:
                self._server_pid = self._running_server()
            if frames:
                if not self._own_prefix:
                    raise HarnessError("frames: only in a session's own prefix")
                # Each program reads these when it starts, so the driver's own windows are unaffected.
                for name in ("Decorated", "Managed"):
                    self._driver.reg_set("HKCU", X11_DRIVER_KEY, name, REG_SZ, b"N\0")
            if dpi is not None:
                self._set_dpi(dpi)
        except BaseException:
            self.close()
            raise

    def _make_prefix(self, template):
        """The session's own prefix: an overlay on the template where this process
        can mount, else a whole copy."""
        if mounts.private():
            _overlay_template(template, self.root, self.prefix)
            self._mounted = True  # before anything else can fail: close() then unmounts it
            for name in _TEMPLATE_ONLY:
                os.remove(os.path.join(self.prefix, name))
        else:
            _copy_template(template, self.prefix)

    def _start_server(self):
        # A persistent server keeps each wine start cheap for the session.
        self._server = subprocess.Popen([self.env["WINESERVER"], "-f", "-p"], env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def _set_dpi(self, dpi):
        """Sets the prefix's resolution, then signs in again: ends the prefix's
        wineserver and starts it and the driver anew. Windows applies a new DPI at
        the next sign-in, to the system and the monitors alike; a Wine that fixes
        its monitors' DPI when its server starts would otherwise scale every
        program aware of the system's DPI from one to the other."""
        if not self._own_prefix or not self._own_server:
            raise HarnessError("dpi: only in a session's own prefix on its own display")
        for root, path in DPI_KEYS:
            self._driver.reg_set(root, path, "LogPixels", REG_DWORD, int(dpi).to_bytes(4, "little"))
        self._driver.close()
        subprocess.run([self.env["WINESERVER"], "-k"], env=self.env, capture_output=True, timeout=30, check=False)
        self._server.wait(30)  # it saves the registry as it ends
        self._start_server()
        self._driver = Driver(os.path.join(self.bin_dir, "driver.exe"), self.env)
        shown = self._driver.call("screen", timeout=60)  # the new server's first program
        self._server_pid = self._running_server()
        seen, screen = tuple(shown["dpi"]), (shown["cx"], shown["cy"])
        if seen != (dpi, dpi) or screen != self.screen_size:
            major = wineversions.major_version(self.env)
            why = wineversions.facts(major).dpi_hint(seen != (dpi, dpi), screen != self.screen_size)
            raise HarnessError(f"LogPixels {dpi} on a {self.screen_size} screen: programs see {seen} pixels per inch "
                               f"on a {screen} screen{why}")

    @property
    def driver(self):
        return self._driver

    def _running_server(self):
        """pid of the wineserver that serves the prefix, once the driver runs.  Usually
        the one started above; but a Wine program that finds no server listening yet
        starts its own, and ours, finding the prefix taken, then exits.  The one that
        serves holds the prefix's server lock; a loser never does."""
        def servers():
            if self._server:
                self._server.poll()  # reaps ours if it has exited
            pids = [pid for pid, exe, _ in prefix_processes(self.prefix)
                    if os.path.basename(exe).startswith("wineserver") and pid in _lock_holders()]
            return pids if len(pids) == 1 else None
        return wait_until(servers, 10, msg=f"the one wineserver holding the lock of {self.prefix}")[0]

    @property
    def server_pid(self):
        """pid of the prefix's wineserver while it runs, in a session that runs its own; else None."""
        if self._server_pid is None:
            return None
        try:
            with open(f"/proc/{self._server_pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return None
        return None if state in ("Z", "X") else self._server_pid

    def exe_path(self, exe):
        return exe if os.path.isabs(exe) else os.path.join(self.bin_dir, exe)

    @staticmethod
    def win_path(unix_path):
        """The Windows form of a host path, through Wine's Z: drive."""
        return "Z:" + os.path.abspath(unix_path).replace("/", "\\")

    def start(self, exe, *args, cwd=None):
        """Starts a Windows program (a name in bin_dir, or a path); returns its pid."""
        path = self.exe_path(exe)
        if not os.path.exists(path):
            raise HarnessError(f"no such program {path}")
        cmdline = command_line([self.win_path(path), *args])
        pid = self._driver.start(cmdline, self.win_path(cwd) if cwd else None)
        self._pids.append(pid)
        return pid

    def window_of(self, pid, cls, title):
        """hwnd of the top-level window of this class and title if pid owns it, else 0."""
        hwnd = self._driver.find_window(cls, title)
        return hwnd if hwnd and self._driver.pid_of(hwnd) == pid else 0

    def wait_window(self, cls, title, timeout=DEFAULT_TIMEOUT, pid=None):
        """hwnd of the top-level window of this class and title, once it exists and
        is visible; with pid, only a window that this process owns."""
        def visible():
            hwnd = self.window_of(pid, cls, title) if pid else self._driver.find_window(cls, title)
            return hwnd if hwnd and self._driver.window_info(hwnd)["visible"] else 0
        return wait_until(visible, timeout, msg=f"window {cls!r} {title!r}")

    def unix_pid(self, exe, timeout=DEFAULT_TIMEOUT):
        """The Linux process that runs this session's one program of this image name
        (under Wine a program's argv[0] is its Windows path, and its executable Wine's loader)."""
        wine_dir = os.path.dirname(os.path.realpath(self.env["WINELOADER"]))

        def matching():
            pids = [pid for pid, path, argv in prefix_processes(self.prefix)
                    if os.path.dirname(path) == wine_dir and ntpath.basename(argv[0]).lower() == exe.lower()]
            return pids[0] if len(pids) == 1 else None
        return wait_until(matching, timeout, msg=f"the one Linux process of {exe}")

    def stop(self, pid):
        """Ends a process this session started, if it still runs."""
        if self._driver.wait_exit(pid, 0) is None:
            self._driver.kill(pid)

    def stop_started_since(self, mark):
        """Ends every process started after started_count() returned mark."""
        for pid in self._pids[mark:]:
            self.stop(pid)

    def started_count(self):
        return len(self._pids)

    def run(self, exe, *args, timeout=60):
        """Runs a console program (a name in bin_dir, or a path) to its end with no
        input; returns (exit code, standard output as text with bare LF line ends)."""
        path = self.exe_path(exe)
        if not os.path.exists(path):
            raise HarnessError(f"no such program {path}")
        done = run_to_end([self.env["WINELOADER"], path, *map(str, args)], self.env, timeout, exe)
        return done.returncode, done.stdout.decode("latin-1").replace("\r\n", "\n")

    def wine(self, *argv, timeout=60):
        """Runs a wine command to its end in this prefix (e.g. "reg", "query", ...)."""
        return run_logged([self.env["WINELOADER"], *argv], self.env, timeout, f"wine {argv[0]}")

    def screenshot(self, png_path):
        """Saves the whole screen of the session's display as a PNG."""
        os.makedirs(os.path.dirname(os.path.abspath(png_path)), exist_ok=True)
        shot = subprocess.run(["import", "-display", self.display, "-window", "root", png_path],
                              capture_output=True, timeout=30, check=False)
        if shot.returncode != 0:
            raise HarnessError(f"screenshot failed: {shot.stderr[-500:]!r}")
        return png_path

    def close(self):
        if self._driver:
            for pid in self._pids:
                try:
                    self.stop(pid)
                except HarnessError:
                    pass
            self._driver.close()
            self._driver = None
        if self._own_server and getattr(self, "env", None):
            subprocess.run([self.env["WINESERVER"], "-k"], env=self.env, capture_output=True,
                           timeout=30, check=False)
        if self._server:
            try:
                self._server.wait(10)
            except subprocess.TimeoutExpired:
                self._server.kill()
                self._server.wait(5)
            self._server = None
        if self._xvfb:
            self._xvfb.stop()
            self._xvfb = None
        if self._tmpdir:
            shutil.rmtree(self._tmpdir, ignore_errors=True)
            self._tmpdir = None
        if self._tmpdir_held:
            self._tmpdir_held.close()
            self._tmpdir_held = None
        elif self._own_server and self._server_dir:
            remove_server_dir(self._server_dir)
        if self._own_prefix and self.root:
            if self._mounted:
                mounts.unmount(self.prefix)
                self._mounted = False
            shutil.rmtree(self.root, ignore_errors=True)
        if self._held:
            self._held.close()
            self._held = None
        if self._watchdog:  # last: until here it tidies up should the harness be killed
            self._watchdog.kill()
            self._watchdog.wait(5)
            self._watchdog = None


# The sessions that the classes of one scenario file share, by file and choice of
# display and prefix; each is closed once that file's tests have run.
_file_sessions = {}


def _close_file_session(key):
    _file_sessions.pop(key).close()


class WineTestCase(unittest.TestCase):
    """One Session per test class; SCREEN, ARCH, DPI and FRAMES choose its display and prefix.

    Processes that a test starts are ended when that test ends, so each test
    starts from no running program (the prefix and its registry carry on).
    SHARE_SESSION: the classes of one file with the same SCREEN, ARCH, DPI and
    FRAMES share one session, made once; only for classes that leave nothing in
    the prefix that another could meet."""

    SCREEN = (1024, 768)
    ARCH = "win32"
    DPI = None  # the template's 96
    FRAMES = False  # True: Wine draws and hit-tests title bars, so that a real mouse can take hold of one
    SHARE_SESSION = False
    session = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not cls.SHARE_SESSION:
            cls.session = cls._new_session()
            cls.addClassCleanup(cls.session.close)
            return
        key = (cls.__module__, cls.ARCH, cls.SCREEN, cls.DPI, cls.FRAMES)
        if key not in _file_sessions:
            _file_sessions[key] = cls._new_session()
            unittest.addModuleCleanup(_close_file_session, key)
        cls.session = _file_sessions[key]

    @classmethod
    def _new_session(cls):
        return Session(Locations.from_environment(), arch=cls.ARCH, screen=cls.SCREEN, dpi=cls.DPI,
                       frames=cls.FRAMES)

    def setUp(self):
        super().setUp()
        mark = self.session.started_count()
        self.addCleanup(self.session.stop_started_since, mark)

    @property
    def driver(self):
        return self.session.driver
