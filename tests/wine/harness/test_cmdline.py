"""winetest.cmdline against Windows' documented rules for reading a command
line (the MS C runtime's and CommandLineToArgvW's, for the arguments after the
program's name), written out here apart from the quoting, and cmd.exe's."""

import unittest

from winetest.cmdline import command_line, quote_arg


def windows_argv(line):
    """The arguments the C runtime reads from a command line (after argv[0])."""
    args, current, quoted, i, started = [], [], False, 0, False
    while i < len(line):
        c = line[i]
        if c == "\\":
            n = len(line) - i - len(line[i:].lstrip("\\"))
            if i + n < len(line) and line[i + n] == '"':
                current.append("\\" * (n // 2))
                if n % 2:
                    current.append('"')
                    i += n + 1
                else:
                    i += n
                started = True
                continue
            current.append("\\" * n)
            i += n
            started = True
            continue
        if c == '"':
            quoted = not quoted
            started = True
        elif c in " \t" and not quoted:
            if started:
                args.append("".join(current))
            current, started = [], False
        else:
            current.append(c)
            started = True
        i += 1
    if started:
        args.append("".join(current))
    return args


# Folder names a player or a contributor may have, and the awkward corners of the rules.
ARGS = [
    "plain", "", "with space", "Z:\\home\\a b\\Мои игры\\游戏 (test) 'x'\\gta2.exe", "trailing\\",
    "trailing space\\", "two\\\\", 'a"quote', 'back\\"quote', "tab\there", "a&b", "100%", "(x)", "^caret",
]


class QuotingForTheCRuntime(unittest.TestCase):
    def test_every_argument_reads_back_whole(self):
        for arg in ARGS:
            with self.subTest(arg=arg):
                self.assertEqual(windows_argv(command_line(["prog", arg]))[1:], [arg])
                self.assertEqual(windows_argv(command_line(["prog", arg], for_cmd=True))[1:], [arg])
        self.assertEqual(windows_argv(command_line(["prog", *ARGS]))[1:], ARGS)

    def test_the_documented_examples(self):
        # Microsoft's table of how command lines are read, read backwards.
        for line, args in [('"a b c" d e', ["a b c", "d", "e"]), ('"ab\\"c" "\\\\" d', ['ab"c', "\\", "d"]),
                           ('a\\\\\\b d"e f"g h', ["a\\\\\\b", "de fg", "h"]),
                           ('a\\\\\\"b c d', ['a\\"b', "c", "d"]), ('a\\\\\\\\"b c" d e', ["a\\\\b c", "d", "e"])]:
            with self.subTest(line=line):
                self.assertEqual(windows_argv("prog " + line)[1:], args)
                self.assertEqual(windows_argv(command_line(["prog", *args]))[1:], args)

    def test_only_what_needs_quotes_gets_them(self):
        self.assertEqual(quote_arg("C:\\GTA2\\gta2.exe"), "C:\\GTA2\\gta2.exe")
        self.assertEqual(quote_arg("C:\\My Games\\"), '"C:\\My Games\\\\"')
        self.assertEqual(quote_arg(""), '""')


class QuotingForCmd(unittest.TestCase):
    def test_what_cmd_acts_on_is_quoted(self):
        for arg in ["a&b", "(x)", "a|b", "a^b", "x,y", "a;b", "a=b"]:
            with self.subTest(arg=arg):
                self.assertEqual(quote_arg(arg, for_cmd=True), f'"{arg}"')
                self.assertEqual(quote_arg(arg), arg, "the C runtime alone needs no quotes")


if __name__ == "__main__":
    unittest.main()
