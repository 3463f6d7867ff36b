"""Runs the real Windows programs under Wine and observes them from outside.

One `Session` is a fresh Wine prefix (an overlay on, or a copy of, a template
that is built once per machine and cached outside the clone), a private Xvfb
display, a wineserver and one running instance of our driver
(tests/wine/driver), all inside that prefix.  Scenarios are
`unittest` classes derived from `WineTestCase`: each class gets one session.
Where the built programs live comes from `Locations`, passed to `Session`;
`Locations.from_environment()` is the one place that reads the environment.

Modules, one job each: process (bounded waits, children that die with us;
run_to_end is the one wait for a program's end, and says what it was doing
when the wait runs out), cmdline (command lines quoted as Windows reads them),
xvfb, prefix (Wine programs, environment, templates), driver (the driver's
client; its line protocol is in tests/wine/README.md), session, pe (reading
program files and their manifests), win32 (the Windows numbers the scenarios
use), screen (screenshots read as pixels), wineversions (what differs between
Wine versions, in one place).

Every wait is bounded: a hung program fails its test and never hangs the run.
Every process started here is ended, and the prefix's wineserver stopped when
the session started it.

Known Wine behaviour that scenarios allow for:
- With no window manager on Xvfb, Wine 8 stalls about 2 s destroying a visible
  top-level window that its X11 driver manages; the templates tell it to manage
  none (`Managed=N`), so closes take milliseconds. Timeouts around a program's
  exit stay generous for machines under load.
- With no window manager, Wine leaves title bars and frames undrawn unless its
  X11 driver is told that none decorates or manages its windows
  (`Session(frames=True)`); the caption buttons then need Marlett, which the
  templates get with Tahoma.
- Wine, like Windows NT, stores a REG_SZ written without its terminating zero
  the same as one written with it, so exact data lengths are unit-tested
  through the registry seam, not read back from Wine's registry.
"""

from .process import DEFAULT_TIMEOUT, HarnessError, wait_until
from .session import Locations, Session, WineTestCase

__all__ = ["DEFAULT_TIMEOUT", "HarnessError", "Locations", "Session", "WineTestCase", "wait_until"]
