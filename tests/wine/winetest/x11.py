"""What the X server itself says, where Wine's view lags behind it."""

import ctypes

_lib = None


def _xlib():
    global _lib
    if _lib is None:
        lib = ctypes.CDLL("libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _lib = lib
    return _lib


class Display:
    """A connection to an X display, for the length of a with block."""

    def __init__(self, name):
        self._name = name
        self._dpy = None

    def __enter__(self):
        self._dpy = _xlib().XOpenDisplay(self._name.encode())
        if not self._dpy:
            raise OSError(f"cannot open X display {self._name!r}")
        return self

    def __exit__(self, *exc):
        _xlib().XCloseDisplay(self._dpy)
        self._dpy = None

    def input_focus(self):
        """The X window that has the keyboard focus (0 for none, 1 for the pointer's root)."""
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        _xlib().XGetInputFocus(self._dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value
