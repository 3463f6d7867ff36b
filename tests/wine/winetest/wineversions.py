"""Where the Wine versions we test under (Debian 12's Wine 8, Debian 13's Wine 10)
differ, as the scenarios see it: the one place that says so, keyed by Wine's
major version.  Everything not listed here behaves the same under both."""

import functools
import re
import subprocess

from .process import HarnessError

# A program that does not declare DPI awareness in its manifest is told 96 pixels
# per inch whatever the prefix's LogPixels, and its windows are stretched (as
# Windows 8.1 and later do).  Wine 8 tells every program the prefix's LogPixels.
SCALES_UNAWARE_PROGRAMS = {8: False, 10: True}


@functools.lru_cache(maxsize=None)
def major(loader):
    """Wine's major version, from `<loader> --version` ("wine-10.0 (Debian ...)")."""
    out = subprocess.run([loader, "--version"], capture_output=True, text=True, timeout=30, check=False).stdout
    found = re.match(r"wine-(\d+)\.", out.strip())
    if not found:
        raise HarnessError(f"{loader} --version printed {out!r}: no Wine version")
    return int(found.group(1))
