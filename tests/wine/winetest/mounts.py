"""A mount namespace of this process's own, for the sessions' overlay prefixes.

Entered once, by the first session that wants one: every mount made here after
is seen only by this process and what it starts, and goes with the last of them
however they end (a killed harness leaves no mount behind). Only root can enter
one here; elsewhere (a user who is not root, or a root without the right) the
sessions copy their prefixes instead."""

import ctypes
import errno
import os

CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18
MNT_DETACH = 2

_libc = ctypes.CDLL(None, use_errno=True)
_state = {"private": None}


def _check(result, what):
    if result != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"{what}: {os.strerror(err)}")


def private():
    """True once this process has a mount namespace whose mounts reach no other;
    False when it cannot have one (then nothing was changed)."""
    if _state["private"] is None:
        _state["private"] = _enter()
    return _state["private"]


def _enter():
    if os.geteuid() != 0:
        return False
    if _libc.unshare(CLONE_NEWNS) != 0:
        return False
    # A copy of a shared mount would pass our mounts on to the host's; made private, it cannot.
    if _libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) == 0:
        return True
    # In a chroot "/" is no mount point: it is enough that no mount here shares its events.
    with open("/proc/self/mountinfo") as f:
        return not any(" shared:" in line.split(" - ")[0] for line in f)


def _escaped(path):
    """A folder as overlay's options take it: commas and colons separate them."""
    return path.replace("\\", "\\\\").replace(",", "\\,").replace(":", "\\:")


def overlay(lower, upper, work, target):
    """Mounts at target the read-only lower folder, with upper taking every write."""
    options = f"lowerdir={_escaped(lower)},upperdir={_escaped(upper)},workdir={_escaped(work)}"
    _check(_libc.mount(b"overlay", os.fsencode(target), b"overlay", 0, os.fsencode(options)),
           f"overlay on {target}")


def unmount(target):
    """Detaches target's mount, if one is there."""
    if _libc.umount2(os.fsencode(target), MNT_DETACH) != 0 and ctypes.get_errno() not in (errno.EINVAL,
                                                                                            errno.ENOENT):
        err = ctypes.get_errno()
        raise OSError(err, f"unmount {target}: {os.strerror(err)}")
