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


FACTS = {
    8: WineFacts(stretches_unaware_programs=False),
    10: WineFacts(stretches_unaware_programs=True),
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
