"""Bounded waits and child processes that cannot outlive the harness."""

import ctypes
import glob
import ntpath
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


def thread_states(unix_pid):
    """{thread id: (state letter, tracer pid)} of a Linux process's threads; empty when it
    is gone. What a failure message shows of a game that Wine will not read."""
    states = {}
    for status in glob.glob(f"/proc/{unix_pid}/task/*/status"):
        try:
            with open(status) as f:
                fields = dict(line.split(":", 1) for line in f.read().splitlines() if ":" in line)
            states[int(status.split("/")[4])] = (fields["State"].split()[0], int(fields["TracerPid"]))
        except (OSError, KeyError, ValueError):  # that thread, or the process, is gone
            pass
    return states


def stopped_threads(unix_pid):
    """The ids of the threads of a Linux process that are stopped (state T or t); none when
    the process is gone."""
    return [tid for tid, (state, _) in thread_states(unix_pid).items() if state in ("T", "t")]


def continue_process(unix_pid, timeout=5.0, send=None):
    """Continues a process stopped with SIGSTOP and waits until none of its threads is
    stopped (or it is gone), continuing it again while one is. The wineserver stops a
    thread under ptrace for a moment to reach its memory, and a SIGSTOP that came in
    meanwhile can hold that thread after one SIGCONT. send(sig) signals the process
    (by default os.kill on unix_pid; a pidfd's sender reaches no later holder of the pid)."""
    send = send or (lambda sig: os.kill(unix_pid, sig))

    def running():
        try:
            send(signal.SIGCONT)
        except OSError:  # gone
            return True
        return not stopped_threads(unix_pid)

    wait_until(running, timeout, interval=0.01, msg=lambda: f"process {unix_pid} running again: stopped "
               f"{stopped_threads(unix_pid)}")


def run_to_end(argv, env, timeout, what, merge_errors=False, cwd=None):
    """Runs argv with no input to its end and returns a CompletedProcess (bytes).

    The one wait for a program to end.  It has ended when its process has
    exited: what it wrote by then is read whole, and a pipe that a process it
    started keeps open (a helper of Wine's) is not waited for.  When timeout
    seconds pass first, it is ended, and the HarnessError says what it was
    doing then: its threads and children, what holds its output, and the last
    it wrote."""
    proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT if merge_errors else subprocess.PIPE,
                            preexec_fn=die_with_harness)
    pipes = [p for p in (proc.stdout, proc.stderr) if p]
    streams = {p.fileno(): bytearray() for p in pipes}
    deadline = time.monotonic() + timeout
    try:
        open_fds = set(streams)
        while proc.poll() is None and time.monotonic() < deadline:
            _read_ready(open_fds, streams, min(0.2, max(0.0, deadline - time.monotonic())))
        if proc.poll() is None:
            raise ran_out(proc, what, timeout, bytes(streams[pipes[0].fileno()]),
                          [os.fstat(fd).st_ino for fd in streams], env)
        # Exited: all it wrote is in the pipes now, so what is not ready at once will not come from it.
        while open_fds and _read_ready(open_fds, streams, 0):
            pass
        out = bytes(streams[proc.stdout.fileno()])
        err = bytes(streams[proc.stderr.fileno()]) if proc.stderr else None
    finally:
        stop_process(proc)
        for p in pipes:
            p.close()
    return subprocess.CompletedProcess(argv, proc.returncode, out, err)


def _read_ready(open_fds, streams, wait):
    """Reads what is ready on open_fds within wait seconds; False when nothing was."""
    ready, _, _ = select.select(list(open_fds), [], [], wait)
    for fd in ready:
        data = os.read(fd, 65536)
        if data:
            streams[fd] += data
        else:
            open_fds.discard(fd)
    return bool(ready)


def run_logged(argv, env, timeout, what):
    """Runs argv to its end, output and errors together; a hang fails and says why."""
    return run_to_end(argv, env, timeout, what, merge_errors=True)


def ran_out(proc, what, timeout, output=b"", pipe_inodes=(), env=None):
    """The HarnessError of a wait for proc's end that ran out: what it was doing then."""
    why = describe_process(proc.pid, pipe_inodes, output, env)
    return HarnessError(f"{what} did not end within {timeout} s: {why}")


def wait_for_exit(proc, timeout, what, env=None):
    """proc's exit code once it ends; after timeout seconds a HarnessError says
    what it was doing (proc is then left to its caller to end)."""
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        raise ran_out(proc, what, timeout, env=env) from None


def run_in_pty(argv, env, timeout, what=None):
    """Runs argv in a terminal of its own with no one typing, as from a Linux
    terminal; returns (exit code, everything it wrote there).  Still running
    after timeout seconds, it is ended, and a HarnessError says what it was
    doing, as run_to_end's does."""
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
        if code is None:
            raise ran_out(proc, what or " ".join(os.path.basename(a) for a in argv[:2]), timeout, output, env=env)
    finally:
        stop_process(proc)
        os.close(controller)
    return code, output


def _read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read().strip()
    except OSError:
        return "?"


def _children(pid):
    """pids whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = _read_text(f"/proc/{entry}/stat")
            fields = stat.rsplit(")", 1)[-1].split()
            if len(fields) > 1 and fields[1] == str(pid):
                found.append(int(entry))
    return found


def _pipe_holders(inodes):
    """(pid, command) of every process that has one of these pipes open."""
    wanted = {f"pipe:[{i}]" for i in inodes}
    holders = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fds = os.listdir(f"/proc/{entry}/fd")
            if any(os.readlink(f"/proc/{entry}/fd/{fd}") in wanted for fd in fds):
                holders.append((int(entry), _read_text(f"/proc/{entry}/cmdline").replace("\0", " ")))
        except OSError:
            continue
    return holders


def _windows_stacks(env, images):
    """winedbg's backtraces of the threads of the prefix's processes of these
    image names (each Windows function a thread waits in), or why there are none."""
    try:
        ran = subprocess.run([env["WINELOADER"], "winedbg", "--command", "bt all"], env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=30, check=False)
    except subprocess.TimeoutExpired:
        return ["winedbg gave no backtraces within 30 s"]
    text = ran.stdout.decode("utf-8", "replace")
    sections = text.split("\nBacktracing for thread ")[1:]
    wanted = [s for s in sections if ntpath.basename(s.split("(", 1)[-1].split(")", 1)[0]).lower() in images]
    return ["Backtracing for thread " + s.strip() for s in wanted] or [f"winedbg: no thread of {sorted(images)}"]


# What a Wine prefix runs for every program: started by the first, they hold its pipes too.
_PREFIX_SERVICES = {"wineserver", "wineserver32", "wineserver64", "services.exe", "explorer.exe", "winedevice.exe",
                    "plugplay.exe", "svchost.exe", "rpcss.exe"}


def describe_process(pid, pipe_inodes=(), output=b"", env=None):
    """What a Linux process is doing now, and its children and whatever holds
    its output pipes (under Wine, the Windows programs it started): each
    thread's name, state and the kernel function it waits in (wchan); for Wine
    programs (env names a WINELOADER) each Windows thread's stack too; and the
    end of its output."""
    lines = []
    images = set()
    described = set()

    def describe(p, depth):
        if p in described:
            return
        described.add(p)
        argv = _read_text(f"/proc/{p}/cmdline").split("\0")
        images.update(ntpath.basename(a.strip()).lower() for a in argv[:2] if a.strip().lower().endswith(".exe"))
        lines.append(f"{'  ' * depth}pid {p}: {' '.join(argv).strip()}")
        try:
            tasks = sorted(os.listdir(f"/proc/{p}/task"), key=int)
        except OSError:
            tasks = []
        for tid in tasks:
            task = f"/proc/{p}/task/{tid}"
            state = _read_text(f"{task}/stat").rsplit(")", 1)[-1].split()[:1]
            lines.append(f"{'  ' * depth}  thread {tid} {_read_text(f'{task}/comm')!r}: state "
                         f"{state[0] if state else '?'}, waiting in {_read_text(f'{task}/wchan') or '-'}")
        for child in _children(p):
            describe(child, depth + 1)

    describe(pid, 0)
    holders = _pipe_holders(pipe_inodes)
    if holders:
        lines.append("its output is held open by: " + "; ".join(f"pid {p} ({c.strip()})" for p, c in holders))
    for p, command in holders:
        if ntpath.basename(command.split(" ", 1)[0]).lower() not in _PREFIX_SERVICES:
            describe(p, 0)
    images.discard("start.exe")  # Wine's own go-between for a program of the other word size
    if env and env.get("WINELOADER") and images:
        lines.extend(_windows_stacks(env, images))
    tail = output[-800:].decode("utf-8", "replace")
    lines.append(f"its last output: {tail!r}")
    return "\n".join(lines)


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
