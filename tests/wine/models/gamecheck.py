"""gamecheck, the game-build check, as seen from outside: its program file, exit
codes and the verdict lines it prints."""

import unicodedata

EXE = "gamecheck.exe"
MAX_SIZE = 56 * 1024  # bytes of the program file, with either compiler

MATCHES, OTHER_BUILD, UNREADABLE = 0, 1, 2  # exit codes
MATCH_LINE = "This build matches: the trainer is made for it."
MISMATCH_LINE_START = "This build does not match: "
UNREADABLE_LINE_START = "gamecheck: cannot read "
NO_FILE_LINE = "gamecheck: no file given: drop gta2.exe onto gamecheck.exe, or give its path."
WAIT_PROMPT = "Press Enter to close this window."
UTF8_MARK = b"\xef\xbb\xbf"  # first in a file that its output, redirected, begins afresh
LINE_COLUMNS = 79  # the widest line, in an 80-column console
CONTINUATION_INDENT = 4  # a line too long goes on this much further in

# What it says, after the path in quotes, of what is no file it can check.
FOLDER = "is a folder: give gta2.exe itself."
DEVICE = "is a device, not a file: give gta2.exe itself."
MISSING = "does not exist: check the path."
LOCKED = "is locked by another program: close that program, then try again."


def columns(text):
    """Columns text takes in a console: two for each wide East Asian letter."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def fits(line):
    """A line fits the console, or is a path too wide for any line: written
    whole on a line of its own (in quotes, at a continuation's indent), for the
    console to wrap and a player to copy in one piece."""
    if columns(line) <= LINE_COLUMNS:
        return True
    body = line[CONTINUATION_INDENT:]
    return line.startswith(" " * CONTINUATION_INDENT) and body.startswith('"') and body.endswith('"') \
        and body.count('"') == 2


def checking_line(path):
    """The first line of a verdict: the file it checked."""
    return f'Checking "{path}"'


def problem_line(path, problem):
    """The one line for a path that gave no file to check."""
    return f'gamecheck: "{path}" {problem}'


def unwrapped(lines):
    """The lines as written, before they were broken to fit the console: a line
    indented CONTINUATION_INDENT past the last one that began goes on it."""
    whole = []
    for line in lines:
        indent = len(line) - len(line.lstrip(" "))
        if whole and indent >= whole[-1][0] + CONTINUATION_INDENT:
            whole[-1][1] += " " + line.strip()
        else:
            whole.append([indent, line])
    return [line for _, line in whole]


def failed_check_line(address, what, expected, found):
    """The line that names one failed check of a game address."""
    return f"    {address:#x} {what}: expected {expected}, found {found}"


def spaced(hexbytes):
    """"c6460214" as gamecheck prints it: "c6 46 02 14"."""
    return " ".join(hexbytes[i:i + 2] for i in range(0, len(hexbytes), 2))
