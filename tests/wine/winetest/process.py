"""Bounded waits and child processes that cannot outlive the harness."""

import ctypes
import os
import pty
import re
import select
import signal
import subprocess
import time

DEFAULT_TIMEOUT = 10.0
PR_SET_PDEATHSIG = 1


class HarnessError(AssertionError):
    """A step of the harness or the driver failed; fails the test."""


def die_with_harness():
    """Runs in each child before exec: if the harness itself is killed (say by a
    test timeout), the kernel ends the child too, so no Xvfb or wineserver is
    left behind."""
    try:
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except OSError:
        pass


def wait_until(fn, timeout=5.0, interval=0.05, msg=""):
    """Polls fn() until it returns a truthy value and returns that value.

    Fails with the last value seen when timeout seconds pass.  msg describes what
    is awaited: a string, or a callable that makes one, called only on timeout (so
    it can show the state at that moment)."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = fn()
        if last:
            return last
        if time.monotonic() >= deadline:
            what = msg() if callable(msg) else msg
            raise AssertionError(f"timed out after {timeout:.1f} s waiting: {what} (last seen: {last!r})")
        time.sleep(interval)


def run_logged(argv, env, timeout, what):
    """Runs argv to its end, output and errors together; a hang fails."""
    try:
        return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout, check=False)
    except subprocess.TimeoutExpired as e:
        raise HarnessError(f"{what} timed out after {timeout} s") from e


def run_in_pty(argv, env, timeout):
    """Runs argv in a terminal of its own with no one typing, as from a Linux
    terminal; returns (exit code, or None if it was still running after timeout
    seconds and so was ended, and everything it wrote there)."""
    controller, terminal = pty.openpty()
    try:
        proc = subprocess.Popen(argv, env=env, stdin=terminal, stdout=terminal, stderr=terminal,
                                start_new_session=True, preexec_fn=die_with_harness)
    finally:
        os.close(terminal)
    output = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([controller], [], [], 0.2)
            data = b""
            if ready:
                try:
                    data = os.read(controller, 65536)
                except OSError:  # EIO: nothing holds the terminal open any more
                    time.sleep(0.05)
                output += data
            if not data and proc.poll() is not None:
                break
        code = proc.poll()
    finally:
        stop_process(proc)
        os.close(controller)
    return code, output


def terminal_text(output):
    """What a terminal shows of UTF-8 output, for the text a console program
    wrote: cursor moves forward become spaces (Wine draws spaces so), other
    control sequences and carriage returns go."""
    text = output.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", "", text)
    return text.replace("\r", "")


def stop_process(proc, grace=5):
    """Terminates a child, kills it if it does not go, and reaps it."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(grace)


def prefix_processes(prefix):
    """(pid, executable, argv) of every Linux process of this Wine prefix, found
    by the WINEPREFIX in its environment."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"WINEPREFIX={prefix}".encode() not in f.read().split(b"\0"):
                    continue
            exe = os.path.realpath(f"/proc/{entry}/exe")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().decode("latin-1").split("\0")
        except OSError:
            continue
        yield int(entry), exe, argv
