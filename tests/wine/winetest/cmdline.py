"""Command lines for Windows programs, quoted as Windows reads them.

A Windows program gets one string, not a list: the MS C runtime (and
CommandLineToArgvW) split it at blanks outside double quotes; inside them,
backslashes are literal except before a quote, where 2n backslashes and a quote
give n backslashes and the quote ends or starts quoting, and 2n+1 give n and a
literal quote.  cmd.exe reads its own lines with other rules: & | < > ( ) ^ and
friends act outside quotes only, and `cmd /s /c "line"` takes line whole, the
first and last quote stripped, whatever it holds (without /s it strips them
only in some cases).  A Windows path holds no double quote, so quoting keeps
every path whole for both readers.  (Percent signs are expanded by cmd even in
quotes; no path the harness builds has one.)
"""

# What cmd.exe treats as more than a letter outside quotes.
_CMD_SPECIAL = set(" \t&|<>()^@,;=!%")


def quote_arg(arg, for_cmd=False):
    """One argument as the C runtime reads it back unchanged; for_cmd: quoted
    also where cmd.exe would act on a letter of it."""
    arg = str(arg)
    special = _CMD_SPECIAL if for_cmd else set(" \t\n\v")
    if arg and '"' not in arg and not special.intersection(arg):
        return arg
    out = ['"']
    backslashes = 0
    for c in arg:
        if c == "\\":
            backslashes += 1
            continue
        if c == '"':
            out.append("\\" * (2 * backslashes + 1) + '"')
        else:
            out.append("\\" * backslashes + c)
        backslashes = 0
    out.append("\\" * (2 * backslashes) + '"')  # the closing quote must stay a quote
    return "".join(out)


def command_line(args, for_cmd=False):
    """The command line of a program and its arguments (for CreateProcess, or,
    for_cmd, for one command in a cmd.exe line)."""
    return " ".join(quote_arg(a, for_cmd) for a in args)


def cmd_c(line):
    """The command line that has cmd.exe run line, a cmd.exe line, exactly."""
    return f'cmd /s /c "{line}"'
