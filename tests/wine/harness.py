"""Runs the real Windows programs under Wine and observes them from outside.

One `Session` is a fresh Wine prefix (copied from a template that is built once
and cached under build/), a private Xvfb display, a wineserver and one running
instance of our driver (tests/wine/driver), all inside that prefix.  Scenarios
are `unittest` classes derived from `WineTestCase`: each class gets one session,
made in setUpClass and torn down in tearDownClass.

Every wait is bounded: a hung program fails its test and never hangs the run.
Every process started here is ended, and the prefix's wineserver stopped.

Known Wine behaviour that scenarios allow for:
- With no window manager on Xvfb, destroying a visible top-level window stalls
  about 2 s; timeouts around a program's exit are generous for that reason.
- Wine, like Windows NT, stores a REG_SZ written without its terminating zero
  the same as one written with it, so exact data lengths are unit-tested
  through the registry seam, not read back from Wine's registry.
"""

import ctypes
import fcntl
import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
BUILD_ROOT = os.environ.get("WINE_BUILD_ROOT", os.path.join(REPO, "build"))
BIN_DIR = os.environ.get("WINE_BIN_DIR", os.path.join(BUILD_ROOT, "win32", "bin"))

REG_SZ = 1
REG_EXPAND_SZ = 2
REG_BINARY = 3
REG_DWORD = 4
REG_MULTI_SZ = 7

WM_CLOSE = 0x0010
WM_COMMAND = 0x0111
WM_TIMER = 0x0113
WM_SYSCOMMAND = 0x0112

DEFAULT_TIMEOUT = 10.0


def _die_with_harness():
    """Runs in each child before exec: if the harness itself is killed (say by a
    test timeout), the kernel ends the child too, so no Xvfb or wineserver is
    left behind."""
    try:
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except OSError:
        pass


PR_SET_PDEATHSIG = 1


class HarnessError(AssertionError):
    """A step of the harness or the driver failed; fails the test."""


def wait_until(fn, timeout=5.0, interval=0.05, msg=""):
    """Polls fn() until it returns a truthy value and returns that value.

    Fails with the last value seen when timeout seconds pass."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = fn()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:.1f} s waiting: {msg} (last seen: {last!r})")
        time.sleep(interval)


def _wine_programs(arch):
    """Loader and server for a prefix of this architecture.

    Debian installs both loaders side by side; its /usr/bin/wineserver wrapper
    prefers the 64-bit server, so name each explicitly when they exist."""
    libdir = "/usr/lib/wine"
    if arch == "win64":
        loader = os.path.join(libdir, "wine64")
        server = os.path.join(libdir, "wineserver64")
    else:
        loader = os.path.join(libdir, "wine")
        server = os.path.join(libdir, "wineserver32")
        if not os.access(server, os.X_OK):
            server = os.path.join(libdir, "wineserver64")
    if not os.access(loader, os.X_OK):
        loader = shutil.which("wine64" if arch == "win64" else "wine") or "wine"
    if not os.access(server, os.X_OK):
        server = shutil.which("wineserver") or "wineserver"
    return loader, server


def _base_env(prefix, arch, display):
    loader, server = _wine_programs(arch)
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": prefix,
        "WINEARCH": arch,
        "WINEDEBUG": "-all",
        "WINELOADER": loader,
        "WINESERVER": server,
        # No Mono or Gecko installers, no desktop menu entries on the host.
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        "DISPLAY": display or "",
    })
    if not display:
        env.pop("DISPLAY")
    return env


class Xvfb:
    """A private X server on a free display number."""

    def __init__(self, width=1024, height=768):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=_die_with_harness)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise HarnessError("Xvfb did not start")
                import select
                ready, _, _ = select.select([read_fd], [], [], 0.5)
                if ready:
                    chunk = os.read(read_fd, 16)
                    if not chunk:
                        raise HarnessError("Xvfb closed its display pipe")
                    number += chunk
        finally:
            os.close(read_fd)
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


def _run_logged(argv, env, timeout, what):
    try:
        return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout, check=False)
    except subprocess.TimeoutExpired as e:
        raise HarnessError(f"{what} timed out after {timeout} s") from e


# Changes whenever the way a template is made changes, so old caches are rebuilt.
TEMPLATE_RECIPE = " recipe 2"
WINE_FONT_DIR = "/usr/share/wine/fonts"


def _install_dialog_fonts(prefix):
    """Puts Wine's own Tahoma into the prefix's Fonts folder.

    Wine maps the dialog font to Tahoma but here does not load it from its data
    folder, and falls back to a much wider host font that clips the captions."""
    fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
    os.makedirs(fonts, exist_ok=True)
    for name in ("tahoma.ttf", "tahomabd.ttf"):
        source = os.path.join(WINE_FONT_DIR, name)
        if os.path.exists(source):
            shutil.copy(source, fonts)


def ensure_template(arch="win32"):
    """Builds the cached template prefix of this architecture once.

    Creating a prefix takes many seconds; copying the template is instant.
    A lock makes concurrent scenario runs wait for one builder."""
    root = os.path.join(BUILD_ROOT, "wine-template")
    os.makedirs(root, exist_ok=True)
    target = os.path.join(root, arch)
    loader, _ = _wine_programs(arch)
    version = subprocess.run([loader, "--version"], capture_output=True, text=True,
                             timeout=30).stdout.strip() + TEMPLATE_RECIPE
    marker = os.path.join(target, ".template-ready")
    with open(os.path.join(root, f".{arch}.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(marker) and open(marker).read() == version:
            return target
        shutil.rmtree(target, ignore_errors=True)
        work = tempfile.mkdtemp(prefix=f"{arch}-", dir=root)
        prefix = os.path.join(work, "prefix")
        xvfb = Xvfb()
        try:
            env = _base_env(prefix, arch, xvfb.display)
            result = _run_logged([loader, "wineboot", "-i"], env, 180, "wineboot")
            _run_logged([env["WINESERVER"], "-w"], env, 120, "wineserver -w")
            if result.returncode != 0 or not os.path.exists(os.path.join(prefix, "system.reg")):
                raise HarnessError(f"wineboot failed ({result.returncode}): {result.stdout[-2000:]!r}")
        finally:
            subprocess.run([_wine_programs(arch)[1], "-k"], env=_base_env(prefix, arch, None),
                           capture_output=True, timeout=30, check=False)
            xvfb.stop()
        _install_dialog_fonts(prefix)
        os.rename(prefix, target)
        shutil.rmtree(work, ignore_errors=True)
        with open(marker, "w") as f:
            f.write(version)
        return target


class Driver:
    """Our driver exe, running inside the session's prefix.

    One request per line in, one JSON object per line out; each method below
    is one driver command.  A failed command raises HarnessError."""

    def __init__(self, session):
        self._proc = subprocess.Popen(
            [session.env["WINELOADER"], os.path.join(BIN_DIR, "driver.exe")], env=session.env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            encoding="latin-1", bufsize=1, preexec_fn=_die_with_harness)
        self._lines = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self._proc.stdout:
            self._lines.put(line)
        self._lines.put(None)

    def call(self, *args, timeout=30.0):
        request = "\t".join("-" if a is None else str(a) for a in args)
        if "\n" in request:
            raise HarnessError(f"newline in driver request {request!r}")
        try:
            self._proc.stdin.write(request + "\n")
            self._proc.stdin.flush()
        except OSError as e:
            raise HarnessError(f"driver is gone: {e}") from e
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise HarnessError(f"driver did not answer {args[0]} within {timeout} s")
            try:
                line = self._lines.get(timeout=remaining)
            except queue.Empty:
                continue
            if line is None:
                raise HarnessError(f"driver exited while answering {args[0]}")
            line = line.strip()
            if not line.startswith("{"):
                continue  # anything Wine itself printed
            reply = json.loads(line)
            if not reply.get("ok"):
                raise HarnessError(f"driver {request!r}: {reply.get('error')}")
            return reply

    def close(self):
        if self._proc.poll() is None:
            try:
                self._proc.stdin.write("quit\n")
                self._proc.stdin.flush()
                self._proc.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self._proc.kill()
                self._proc.wait(5)
        for stream in (self._proc.stdin, self._proc.stdout):
            try:
                stream.close()
            except OSError:
                pass

    # -- windows --
    def find_window(self, cls, title):
        """hwnd of a top-level window of this class and title (None = any), or 0."""
        return self.call("find_window", cls, title)["hwnd"]

    def window_info(self, hwnd):
        """dict: cls, title, style, exstyle, rect (screen l,t,r,b), client (w,h), pid, visible, iconic."""
        r = self.call("window_info", hwnd)
        r["rect"] = tuple(r["rect"])
        r["client"] = tuple(r["client"])
        return r

    def children(self, hwnd):
        """Every descendant, in Z order (children: creation order), each a dict of
        hwnd, parent, id, cls, text, x, y, w, h (in hwnd's client coordinates),
        style, exstyle, visible, enabled."""
        return self.call("children", hwnd)["children"]

    def text(self, hwnd):
        return self.call("text", hwnd)["text"]

    def dlg_item(self, hwnd, ident):
        return self.call("dlg_item", hwnd, ident)["hwnd"]

    def pid_of(self, hwnd):
        return self.call("pid_of", hwnd)["pid"]

    def screen(self):
        r = self.call("screen")
        return (r["cx"], r["cy"])

    # -- acting --
    def click(self, hwnd):
        """BM_CLICK, sent: returns once the program has handled the click."""
        return self.call("click", hwnd)["result"]

    def check_state(self, hwnd):
        return self.call("check_state", hwnd)["state"]

    def focus(self, hwnd):
        """The window with the keyboard focus in hwnd's thread, or 0."""
        return self.call("focus", hwnd)["hwnd"]

    def press(self, hwnd, key):
        """Brings hwnd's top-level window to the front and types key with SendInput.

        key: TAB, SPACE, RETURN (ENTER), ESCAPE, LEFT, RIGHT, UP, DOWN, HOME, END,
        F4, a letter or digit, optionally with SHIFT+, CONTROL+ or ALT+ before it."""
        return self.call("press", hwnd, key)

    def mouse_click(self, hwnd, x, y):
        """A real left click (SendInput) at client point (x, y) of hwnd."""
        return self.call("mouse_click", hwnd, x, y)

    def post_click(self, hwnd, x, y):
        """Posts WM_LBUTTONDOWN and WM_LBUTTONUP at client point (x, y) of hwnd."""
        return self.call("post_click", hwnd, x, y)

    def post(self, hwnd, msg, wparam=0, lparam=0):
        return self.call("post", hwnd, msg, wparam, lparam)

    def send(self, hwnd, msg, wparam=0, lparam=0):
        return self.call("send", hwnd, msg, wparam, lparam)["result"]

    # -- registry: root is HKLM, HKCU, HKCR or HKU, with an optional :32 or :64 view --
    def reg_get(self, root, path, name):
        """None when the value (or its key) is missing, else (type, bytes)."""
        r = self.call("reg_get", root, path, name)
        return (r["type"], bytes.fromhex(r["data"])) if r["exists"] else None

    def reg_set(self, root, path, name, type_, data):
        """Writes exactly these bytes with this type, creating the key."""
        self.call("reg_set", root, path, name, type_, bytes(data).hex())

    def reg_delete_value(self, root, path, name):
        return self.call("reg_delete_value", root, path, name)["deleted"]

    def reg_delete_tree(self, root, path):
        return self.call("reg_delete_tree", root, path)["deleted"]

    def reg_key_exists(self, root, path):
        return self.call("reg_key_exists", root, path)["exists"]

    def reg_values(self, root, path):
        """dict name -> (type, bytes), or None when the key is missing."""
        r = self.call("reg_values", root, path)
        if not r["key"]:
            return None
        return {v["name"]: (v["type"], bytes.fromhex(v["data"])) for v in r["values"]}

    def reg_subkeys(self, root, path):
        r = self.call("reg_subkeys", root, path)
        return r["subkeys"] if r["key"] else None

    # -- processes and memory --
    def start(self, cmdline, cwd=None):
        return self.call("start", cmdline, cwd)["pid"]

    def wait_exit(self, pid, timeout=DEFAULT_TIMEOUT):
        """The exit code, or None when the process still runs after timeout s."""
        r = self.call("wait_exit", pid, int(timeout * 1000), timeout=timeout + 30)
        return r["code"] if r["exited"] else None

    def kill(self, pid):
        return self.call("kill", pid)["killed"]

    def mem_read(self, pid, addr, n):
        return bytes.fromhex(self.call("mem_read", pid, hex(addr), n)["data"])

    def mem_write(self, pid, addr, data):
        self.call("mem_write", pid, hex(addr), bytes(data).hex())

    def mem_protect(self, pid, addr):
        return self.call("mem_protect", pid, hex(addr))["protect"]


class Session:
    """A fresh prefix, a private Xvfb, a wineserver and a driver."""

    def __init__(self, arch="win32", screen=(1024, 768), prefix=None, display=None):
        """A fresh prefix copied from the template, on a private Xvfb.

        prefix: use (and keep) this prefix instead, made from the template when
        missing.  display: use this X display instead of a private Xvfb; the
        prefix's wineserver is then left running for whatever else uses it."""
        self.arch = arch
        self.bin_dir = BIN_DIR
        self._driver = None
        self._xvfb = None
        self._server = None
        self._watchdog = None
        self._pids = []
        self._own_prefix = prefix is None
        self._own_server = display is None
        template = ensure_template(arch)
        if self._own_prefix:
            sessions = os.path.join(BUILD_ROOT, "wine-sessions")
            os.makedirs(sessions, exist_ok=True)
            self.root = tempfile.mkdtemp(prefix=f"{arch}-", dir=sessions)
            self.prefix = os.path.join(self.root, "prefix")
        else:
            self.root = None
            self.prefix = os.path.abspath(prefix)
        try:
            if not os.path.exists(os.path.join(self.prefix, "system.reg")):
                subprocess.run(["cp", "-a", template, self.prefix], check=True, timeout=120)
                os.remove(os.path.join(self.prefix, ".template-ready"))
            if display is None:
                self._xvfb = Xvfb(*screen)
                display = self._xvfb.display
            self.display = display
            self.env = _base_env(self.prefix, arch, self.display)
            if self._own_server:
                # A persistent server keeps each wine start cheap for the session.
                self._server = subprocess.Popen([self.env["WINESERVER"], "-f", "-p"], env=self.env,
                                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL)
                # Should the harness be killed, this ends the prefix's programs with it.
                self._watchdog = subprocess.Popen(
                    ["sh", "-c", 'while kill -0 "$0" 2>/dev/null; do sleep 1; done; "$1" -k; '
                     '[ -z "$2" ] || rm -rf -- "$2"',
                     str(os.getpid()), self.env["WINESERVER"], self.root if self._own_prefix else ""],
                    env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, start_new_session=True)
            self._driver = Driver(self)
            self._driver.call("screen", timeout=60)  # first start of the prefix
        except BaseException:
            self.close()
            raise

    @property
    def driver(self):
        return self._driver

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
        parts = [self.win_path(path)] + [str(a) for a in args]
        cmdline = " ".join(f'"{p}"' if (" " in p or not p) else p for p in parts)
        pid = self._driver.start(cmdline, self.win_path(cwd) if cwd else None)
        self._pids.append(pid)
        return pid

    def standin(self, *args, timeout=DEFAULT_TIMEOUT):
        """Starts the stand-in game and waits for its window (of the class and
        title that --class and --title give, if any); returns its pid."""
        pid = self.start("standin_game.exe", *args)
        options = dict(zip(args, args[1:]))
        cls, title = options.get("--class", "WinMain"), options.get("--title", "GTA2")
        wait_until(lambda: self._window_of(pid, cls, title), timeout, msg=f"stand-in game window {cls!r} {title!r}")
        return pid

    def _window_of(self, pid, cls, title):
        hwnd = self._driver.find_window(cls, title)
        return hwnd if hwnd and self._driver.pid_of(hwnd) == pid else 0

    def wait_window(self, cls, title, timeout=DEFAULT_TIMEOUT):
        """hwnd of the top-level window of this class and title, once it exists and is visible."""
        def visible():
            hwnd = self._driver.find_window(cls, title)
            return hwnd if hwnd and self._driver.window_info(hwnd)["visible"] else 0
        return wait_until(visible, timeout, msg=f"window {cls!r} {title!r}")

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

    def wine(self, *argv, timeout=60):
        """Runs a wine command to its end in this prefix (e.g. "reg", "query", ...)."""
        return _run_logged([self.env["WINELOADER"], *argv], self.env, timeout, f"wine {argv[0]}")

    def screenshot(self, png_path):
        """Saves the whole screen of the session's display as a PNG."""
        os.makedirs(os.path.dirname(os.path.abspath(png_path)), exist_ok=True)
        xwd = subprocess.run(["import", "-display", self.display, "-window", "root", png_path],
                             capture_output=True, timeout=30, check=False)
        if xwd.returncode != 0:
            raise HarnessError(f"screenshot failed: {xwd.stderr[-500:]!r}")
        return png_path

    def close(self):
        if self._driver:
            for pid in self._pids:
                try:
                    if self._driver.wait_exit(pid, 0) is None:
                        self._driver.kill(pid)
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
        if self._watchdog:
            self._watchdog.kill()
            self._watchdog.wait(5)
            self._watchdog = None
        if self._xvfb:
            self._xvfb.stop()
            self._xvfb = None
        if self._own_prefix and self.root:
            shutil.rmtree(self.root, ignore_errors=True)


class WineTestCase(unittest.TestCase):
    """One Session per test class; SCREEN and ARCH choose its display and prefix.

    Processes that a test starts are ended when that test ends, so each test
    starts from no running program (the prefix and its registry carry on)."""

    SCREEN = (1024, 768)
    ARCH = "win32"
    session = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = Session(arch=cls.ARCH, screen=cls.SCREEN)
        cls.addClassCleanup(cls.session.close)

    def setUp(self):
        super().setUp()
        mark = self.session.started_count()
        self.addCleanup(self.session.stop_started_since, mark)

    @property
    def driver(self):
        return self.session.driver
