"""The client of our driver exe (tests/wine/driver)."""

import json
import queue
import subprocess
import threading
import time

from . import win32, x11
from .process import DEFAULT_TIMEOUT, HarnessError, die_with_harness, wait_until


class Driver:
    """Our driver exe, running inside the session's prefix.

    The line protocol is written down in tests/wine/README.md; most methods
    below are one driver command each.  A failed command raises HarnessError."""

    def __init__(self, exe, env):
        """Starts the driver program exe (a host path) with the prefix's environment."""
        self._display = env.get("DISPLAY", "")
        self._proc = subprocess.Popen(
            [env["WINELOADER"], exe], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            encoding="utf-8", bufsize=1, preexec_fn=die_with_harness)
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
        """dict: cls, title, style, exstyle, rect (screen l,t,r,b), client (w,h), client_origin
        (screen x,y of the client area's corner), pid, visible, iconic."""
        r = self.call("window_info", hwnd)
        for name in ("rect", "client", "client_origin"):
            r[name] = tuple(r[name])
        return r

    def children(self, hwnd):
        """Every descendant, in Z order (children: creation order), each a dict of
        hwnd, parent, id, cls, text, x, y, w, h (in hwnd's client coordinates),
        style, exstyle, visible, enabled."""
        return self.call("children", hwnd)["children"]

    def text(self, hwnd):
        return self.call("text", hwnd)["text"]

    def top_windows(self, pid):
        """Every top-level window of process pid, each a dict of hwnd, cls, title, owner
        (0 when none), visible, enabled."""
        return self.call("top_windows", pid)["windows"]

    def icon_shown(self, hwnd):
        """Which standard icon the control hwnd shows on the screen, by its pixels: error,
        question, warning, information, or none."""
        return self.call("icon_shown", hwnd)["icon"]

    def dlg_item(self, hwnd, ident):
        return self.call("dlg_item", hwnd, ident)["hwnd"]

    def pid_of(self, hwnd):
        return self.call("pid_of", hwnd)["pid"]

    def screen(self):
        r = self.call("screen")
        return (r["cx"], r["cy"])

    def screen_dpi(self):
        """LOGPIXELSX and LOGPIXELSY of the screen, as the driver saw them when it started."""
        return tuple(self.call("screen")["dpi"])

    def text_metrics(self, face, height, text, wrap_width=None, width=0, weight=400):
        """text in the font of this face, LOGFONT height, width and weight (face None:
        DEFAULT_GUI_FONT): dict of extent (cx, cy), line_height (tmHeight), face (GDI's
        choice), lf_face, lf_height, and wrapped_height (wrapped to wrap_width at word
        breaks, else 0)."""
        args = ["text_metrics", face, height, text, wrap_width or 0, width, weight]
        r = self.call(*args)
        r["extent"] = tuple(r["extent"])
        return r

    # -- acting --
    def click(self, hwnd):
        """BM_CLICK, sent: returns once the program has handled the click."""
        return self.call("click", hwnd)["result"]

    def timed_click(self, hwnd):
        """BM_CLICK, sent; the seconds the program took to handle it, timed by the driver inside Wine."""
        return self.call("click", hwnd)["us"] / 1e6

    def check_state(self, hwnd):
        return self.call("check_state", hwnd)["state"]

    def focus(self, hwnd):
        """The window with the keyboard focus in hwnd's thread, or 0."""
        return self.call("focus", hwnd)["hwnd"]

    def gui_flags(self, hwnd):
        """GUITHREADINFO flags of hwnd's thread (GUI_INMENUMODE while a menu is open,
        GUI_INMOVESIZE during a move or size loop)."""
        return self.call("focus", hwnd)["flags"]

    # The two ways a user closes a window from the keyboard.
    KEYBOARD_CLOSES = ("Alt+F4", "system menu, Close")

    def close_from_keyboard(self, hwnd, way):
        """Closes hwnd's window with real keys: Alt+F4, or the system menu (Alt+Space)
        and its Close item (C). The menu opens a moment after its key, and a C typed
        before that goes to the window, so the second key waits for the menu."""
        if way == "Alt+F4":
            self.press(hwnd, "ALT+F4")
            return
        self.press(hwnd, "ALT+SPACE")
        wait_until(lambda: self.gui_flags(hwnd) & win32.GUI_INMENUMODE, DEFAULT_TIMEOUT, msg="the system menu open")
        self.press(hwnd, "C")

    def press(self, hwnd, key):
        """Brings hwnd's top-level window to the front and types key with SendInput.

        key: TAB, SPACE, RETURN (ENTER), ESCAPE, LEFT, RIGHT, UP, DOWN, HOME, END,
        F4, a letter or digit, optionally with SHIFT+, CONTROL+ or ALT+ before it."""
        self.front(hwnd)
        return self.call("press", hwnd, key)

    def front(self, hwnd):
        """Brings hwnd's top-level window to the front, and waits until its thread has
        taken the X focus too. Wine's foreground switches at once, but X tells the
        window later; on that news Wine sets its keys to what X holds, so an Alt or a
        Shift that SendInput pressed in between is let go before its key comes.
        Returns that X window (0 where Wine made none)."""
        xwin = self.call("front", hwnd)["xwin"]
        if xwin and self._display:
            with x11.Display(self._display) as display:
                wait_until(lambda: display.input_focus() == xwin, DEFAULT_TIMEOUT,
                           msg=lambda: f"the X focus on window {xwin:#x} (now {display.input_focus():#x})")
        # Once X has moved the focus, its news is on the way to the window's thread,
        # which reads it before it waits again: the second message is answered after.
        for _ in range(2):
            self.send(hwnd, win32.WM_NULL)
        return xwin

    def mouse_click(self, hwnd, x, y, buttons="click"):
        """A real left click (SendInput) at client point (x, y) of hwnd; buttons "down"
        or "up" only presses or releases the left button there, as a drag does."""
        return self.call("mouse_click", hwnd, x, y, buttons)

    def post(self, hwnd, msg, wparam=0, lparam=0):
        return self.call("post", hwnd, msg, wparam, lparam)

    def send(self, hwnd, msg, wparam=0, lparam=0):
        return self.call("send", hwnd, msg, wparam, lparam)["result"]

    def timed_send(self, hwnd, msg, wparam=0, lparam=0):
        """Sends; the seconds the window took to answer, timed by the driver inside Wine."""
        return self.call("send", hwnd, msg, wparam, lparam)["us"] / 1e6

    # -- registry: root is HKLM, HKCU, HKCR or HKU, with an optional :32 or :64 view --
    def reg_get(self, root, path, name):
        """None when the value (or its key) is missing, else (type, bytes)."""
        r = self.call("reg_get", root, path, name)
        return (r["type"], bytes.fromhex(r["data"])) if r["exists"] else None

    def reg_set(self, root, path, name, type_, data):
        """Writes exactly these bytes with this type, creating the key."""
        self.call("reg_set", root, path, name, type_, bytes(data).hex())

    def reg_set_text(self, root, path, name, text):
        """Writes text, any letters, as a REG_SZ through the W functions (the shell's view)."""
        self.call("reg_set_text", root, path, name, text)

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

    def reg_dacl(self, root, path):
        """The key's DACL as an SDDL string."""
        return self.call("reg_dacl", root, path)["sddl"]

    def reg_set_dacl(self, root, path, sddl):
        """Replaces the key's DACL with the one this SDDL string describes."""
        self.call("reg_set_dacl", root, path, sddl)

    # -- processes and memory --
    def start(self, cmdline, cwd=None):
        """Starts a program by its command line, exactly as given (see winetest.cmdline)."""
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

    def handle_count(self, pid):
        """(GetProcessHandleCount, the system handle list's count, that list's "type:count,..."
        by object type index) for pid; -1 where a count fails."""
        reply = self.call("handle_count", pid)
        return reply["count"], reply["listed"], reply["types"]

    def hold_file(self, win_path):
        """Keeps a file open, shared with no one, until release_files."""
        self.call("hold_file", win_path)

    def release_files(self):
        self.call("release_files")
