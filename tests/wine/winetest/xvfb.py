"""A private X server."""

import os
import select
import subprocess
import time

from .process import HarnessError, die_with_harness, stop_process


class Xvfb:
    """A private X server on a free display number.

    It listens on Linux's abstract socket alone, which goes with it, so that it
    leaves no socket in /tmp/.X11-unix however it ends."""

    def __init__(self, width=1024, height=768):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-nolisten", "unix", "-noreset"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=die_with_harness)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise HarnessError("Xvfb did not start")
                ready, _, _ = select.select([read_fd], [], [], 0.5)
                if ready:
                    chunk = os.read(read_fd, 16)
                    if not chunk:
                        raise HarnessError("Xvfb closed its display pipe")
                    number += chunk
        except BaseException:
            stop_process(self.proc)
            raise
        finally:
            os.close(read_fd)
        self.display = ":" + number.decode().strip()

    def stop(self):
        stop_process(self.proc)
