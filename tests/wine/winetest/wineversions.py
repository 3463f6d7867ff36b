"""What the scenarios must expect of each Wine that differs between versions,
in one place, keyed by Wine's major version (8 is Debian 12's, 10 Debian 13's).

A version not listed takes the facts of the nearest listed one below it."""

import re
import subprocess
from dataclasses import dataclass


@dataclass(frozen=True)
class WineFacts:
    # A program whose manifest does not declare DPI awareness is told 96 DPI and
    # its window is stretched to the screen's resolution, as on Windows 8.1 and
    # later. Our programs and the driver declare it, so they see the real DPI
    # under every version; only an unaware program's view differs.
    stretches_unaware_programs: bool
    # The monitor keeps the DPI that held when the prefix's wineserver started: a
    # LogPixels set later reaches the programs started after it, but not the
    # monitor, and a program aware of the system's DPI is then scaled from the one
    # to the other. It sees a screen larger by the ratio (1280 x 960 for a
    # 1024 x 768 one at 120 after 96) and is drawn smaller on it. Windows applies
    # a new DPI at the next sign-in, to both at once; the sessions restart the
    # server after setting it, which is the same.
    monitor_dpi_fixed_at_server_start: bool

    def dpi_hint(self, wrong_dpi, wrong_screen):
        """Why, under this Wine, a program may be told another DPI or another screen size than was set."""
        hints = []
        if wrong_dpi and self.stretches_unaware_programs:
            hints.append("a program whose manifest does not declare DPI awareness, as the driver's does, is told 96")
        if wrong_screen and self.monitor_dpi_fixed_at_server_start:
            hints.append("a screen larger or smaller by the ratio of DPIs: the monitor kept the DPI that held when "
                         "the wineserver started")
        return "".join(f"; {h}" for h in hints)


FACTS = {
    8: WineFacts(stretches_unaware_programs=False, monitor_dpi_fixed_at_server_start=False),
    10: WineFacts(stretches_unaware_programs=True, monitor_dpi_fixed_at_server_start=True),
}


def major_version(env):
    """The major version of the Wine that env's WINELOADER starts ("wine-8.0 (Debian ...)" gives 8)."""
    out = subprocess.run([env["WINELOADER"], "--version"], env=env, capture_output=True, text=True, timeout=30,
                         check=False).stdout
    found = re.match(r"wine-(\d+)\.", out.strip())
    if not found:
        raise ValueError(f"not a Wine version: {out!r}")
    return int(found.group(1))


def facts(major):
    """The facts for this major version."""
    listed = [v for v in FACTS if v <= major]
    return FACTS[max(listed)] if listed else FACTS[min(FACTS)]
