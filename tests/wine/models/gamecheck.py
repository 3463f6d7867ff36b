"""gamecheck, the game-build check, as seen from outside: its program file, exit
codes and the verdict lines it prints."""

EXE = "gamecheck.exe"
MAX_SIZE = 64 * 1024

MATCHES, OTHER_BUILD, UNREADABLE = 0, 1, 2  # exit codes
MATCH_LINE = "This build matches: the trainer is made for it."
MISMATCH_LINE_START = "This build does not match: "
UNREADABLE_LINE_START = "gamecheck: cannot read "


def failed_check_line(address, what, expected, found):
    """The line that names one failed check of a game address."""
    return f"    {address:#x} {what}: expected {expected}, found {found}"


def spaced(hexbytes):
    """"c6460214" as gamecheck prints it: "c6 46 02 14"."""
    return " ".join(hexbytes[i:i + 2] for i in range(0, len(hexbytes), 2))
