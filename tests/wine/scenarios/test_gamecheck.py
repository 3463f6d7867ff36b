"""gamecheck.exe on a game build that matches the trainer, on others, on files
that are no program at all and on paths that name no file; in a console of its
own, in a terminal and redirected; and the facts of its program file."""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import winetest
from winetest import wait_until, win32
from winetest.cmdline import cmd_c, command_line, quote_arg
from winetest.process import run_in_pty, run_to_end, stop_process, terminal_text, wait_for_exit
from winetest.pe import SYSTEM_DLLS, PeFile
import models.gamecheck as check
import models.trainer as game

FILE_ALIGNMENT = 0x200
WINE_CONSOLE_CLASS = "WineConsoleClass"  # the window of a console that Wine's conhost draws


def _page_span(addresses, width):
    """(rva, size) of whole pages from the lowest address to past the highest's width."""
    low = (min(addresses) - game.IMAGE_BASE) & ~0xFFF
    high = (max(addresses) + width - game.IMAGE_BASE + 0xFFF) & ~0xFFF
    return low, high - low


SITES = {site: bytes.fromhex(restore) for _, _, site, restore in game.WEAPONS.values() if site}
CELLS = [game.WEAPON_BLOCK_POINTER, game.TIME_OF_DAY] + [flag for _, _, flag in game.DEBUG_TOGGLES]
CODE_SPAN = _page_span(SITES, 4)


def site_offset(site):
    """Where a code patch site's bytes lie in matching_image()."""
    return FILE_ALIGNMENT + site - game.IMAGE_BASE - CODE_SPAN[0]


def matching_image():
    """The bytes of a minimal PE32 image laid out like the game where the trainer
    looks: the code patch sites with their restore bytes in an executable section
    with file data, and every data cell in a writable section (zero-filled, like
    .bss). Not runnable; gamecheck only reads it."""
    code_rva, code_size = CODE_SPAN
    data_rva, data_size = _page_span(CELLS, 4)
    headers = FILE_ALIGNMENT
    code = bytearray(code_size)
    for site, restore in SITES.items():
        at = site_offset(site) - headers
        code[at:at + len(restore)] = restore

    dos = bytearray(0x40)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, len(dos))
    file_header = b"PE\0\0" + struct.pack("<HHIIIHH", win32.IMAGE_FILE_MACHINE_I386, 2, 0, 0, 0, 224, 0x0102)
    optional = bytearray(224)
    struct.pack_into("<H", optional, 0, 0x10B)  # PE32
    struct.pack_into("<III", optional, 28, game.IMAGE_BASE, 0x1000, FILE_ALIGNMENT)
    struct.pack_into("<I", optional, 56, data_rva + data_size)  # size of image
    struct.pack_into("<I", optional, 60, headers)
    struct.pack_into("<H", optional, 68, win32.IMAGE_SUBSYSTEM_WINDOWS_CUI)
    struct.pack_into("<I", optional, 92, 16)  # data directories, all empty
    code_flags = win32.IMAGE_SCN_CNT_CODE | win32.IMAGE_SCN_MEM_EXECUTE | win32.IMAGE_SCN_MEM_READ
    data_flags = win32.IMAGE_SCN_CNT_INITIALIZED_DATA | win32.IMAGE_SCN_MEM_READ | win32.IMAGE_SCN_MEM_WRITE
    sections = (struct.pack("<8sIIII12xI", b".text", code_size, code_rva, code_size, headers, code_flags) +
                struct.pack("<8sIIII12xI", b".data", data_size, data_rva, 0, 0, data_flags))
    head = bytes(dos) + file_header + bytes(optional) + sections
    return head.ljust(headers, b"\0") + bytes(code)


# Wine turns the Linux side's arguments and terminal output into UTF-16 by the
# locale's character set: UTF-8 here, whatever the machine running the tests has.
UTF8_LOCALE = {"LANG": "C.UTF-8"}
# Folders of players whose names are in Cyrillic or Chinese, and a code page
# of a console in which each folder's letters can be written.
NON_ASCII_FOLDERS = [("Игры", 866), ("游戏", 936)]


class GamecheckVerdicts(winetest.WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.scratch = tempfile.mkdtemp(prefix="gamecheck-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.matching = cls.write("gta2.exe", matching_image())
        cls.env = dict(cls.session.env, **UTF8_LOCALE)

    @classmethod
    def write(cls, name, data):
        path = os.path.join(cls.scratch, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def exe(self):
        return os.path.join(self.session.bin_dir, check.EXE)

    def gamecheck(self, *args):
        """(exit code, output lines as written) of gamecheck.exe given args, output to a pipe."""
        # Wine's own errors on: they go to standard error, shown only should it write nothing.
        env = dict(self.env, WINEDEBUG="-all,err+all")
        ran = run_to_end([env["WINELOADER"], self.exe(), *args], env, 60, check.EXE)
        # A pipe gets UTF-8 without the mark that a file begun afresh starts with.
        self.assertFalse(ran.stdout.startswith(check.UTF8_MARK), ran.stdout[:40])
        lines = ran.stdout.decode("utf-8").replace("\r\n", "\n").splitlines()
        # It writes a line whatever it finds: without one, Wine may have failed to start it, and says why.
        self.assertTrue(lines, f"no output, exit code {ran.returncode}; on standard error: {ran.stderr[-2000:]!r}")
        self.assertTrue(all(check.fits(line) for line in lines), lines)
        return ran.returncode, check.unwrapped(lines)

    def in_cmd(self, line, timeout=30):
        """argv that runs a cmd.exe line exactly, through the driver: Wine would
        hand cmd.exe a line rebuilt from Linux's arguments with escapes of the C
        runtime's, which cmd.exe does not read. The driver ends with its code."""
        return [self.env["WINELOADER"], os.path.join(self.session.bin_dir, "driver.exe"), "run", cmd_c(line),
                str(timeout * 1000)]

    def gamecheck_on(self, path):
        """gamecheck() given path's Windows form."""
        return self.gamecheck(self.session.win_path(path))

    def start_in_own_console(self, *args):
        """Runs gamecheck.exe as Explorer does on a double-click or a drop: in a
        new console of its own, which must stay open until Enter is pressed
        there. Returns the exit code. (Under Wine that console is a window of
        Wine's own class, titled with the program's path.)"""
        exe = self.session.win_path(self.exe())
        start = subprocess.Popen([self.env["WINELOADER"], "start", "/wait", exe, *args], env=self.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, start)
        console = self.session.wait_window(WINE_CONSOLE_CLASS, exe, timeout=20)
        time.sleep(2)  # far longer than the check takes
        self.assertIsNone(start.poll(), "gamecheck closed its own console without waiting")
        self.assertTrue(self.driver.find_window(WINE_CONSOLE_CLASS, exe), "its console closed")
        self.driver.press(console, "RETURN")
        code = wait_for_exit(start, 20, "start /wait gamecheck.exe, Enter pressed", self.env)  # passes on its code
        wait_until(lambda: not self.driver.find_window(WINE_CONSOLE_CLASS, exe), 10, msg="console window gone")
        return code

    def test_a_matching_build_passes_every_check(self):
        code, lines = self.gamecheck_on(self.matching)
        self.assertEqual(code, check.MATCHES, lines)
        self.assertEqual(lines[0], check.checking_line(self.session.win_path(self.matching)))
        self.assertEqual(lines[1], check.MATCH_LINE)
        self.assertTrue(all(line.endswith(": ok") for line in lines[2:]), lines)

    def test_one_byte_off_at_a_site_names_that_site(self):
        data = bytearray(matching_image())
        data[site_offset(game.GUN_SITE) + 3] ^= 0x01
        spoilt = data[site_offset(game.GUN_SITE):site_offset(game.GUN_SITE) + 4]
        code, lines = self.gamecheck_on(self.write("gta2-other.exe", bytes(data)))
        self.assertEqual(code, check.OTHER_BUILD, lines)
        expected = check.failed_check_line(game.GUN_SITE, "code patch site (Flarnix Gun)",
                                           check.spaced(game.GUN_RESTORE), check.spaced(spoilt.hex()))
        self.assertIn(expected, lines)
        self.assertEqual([line for line in lines if line.startswith("    ")], [expected], "one failed check")
        self.assertEqual(lines[1], check.MISMATCH_LINE_START + "1 of 22 checks failed.")
        self.assertEqual(lines[-1], lines[1])

    def test_another_program_fails_at_every_game_address_the_verdict_first(self):
        code, lines = self.gamecheck_on(os.path.join(self.session.bin_dir, game.EXE))
        self.assertEqual(code, check.OTHER_BUILD, lines)
        self.assertTrue(lines[1].startswith(check.MISMATCH_LINE_START + "19 of 22 checks failed."), lines)
        self.assertEqual(lines[-1], lines[1], "the verdict again at the end, where the console window shows it")
        for _, _, site, _ in game.WEAPONS.values():
            if site:
                self.assertTrue(any(line.startswith(f"    {site:#x} ") for line in lines), f"{site:#x} in {lines}")
        self.assertTrue(any(line.startswith(f"    {game.TIME_OF_DAY:#x} time-of-day byte: ") for line in lines), lines)

    def test_files_that_are_no_program_give_one_line_and_exit_code_2(self):
        for name, path in [("a text file", os.path.abspath(__file__)),
                           ("a truncated image", self.write("cut.exe", matching_image()[:0x100]))]:
            with self.subTest(name):
                code, lines = self.gamecheck_on(path)
                self.assertEqual(code, check.UNREADABLE, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(check.UNREADABLE_LINE_START), lines)

    def test_what_is_no_file_is_refused_at_once_and_named(self):
        folder = os.path.join(self.scratch, "GTA2")
        os.makedirs(folder, exist_ok=True)
        for name, path, problem in [("a folder", self.session.win_path(folder), check.FOLDER),
                                    ("Windows' null device", "NUL", check.DEVICE),
                                    ("the console, with no console to read", "\\\\.\\CON", check.DEVICE),
                                    ("a Linux device", "Z:\\dev\\zero", check.DEVICE),
                                    ("a missing file", self.session.win_path(os.path.join(self.scratch, "no such.exe")),
                                     check.MISSING)]:
            with self.subTest(name):
                code, lines = self.gamecheck(path)
                self.assertEqual(code, check.UNREADABLE, lines)
                self.assertEqual(lines, [check.problem_line(path, problem)])

    def test_a_file_another_program_holds_is_named_as_locked(self):
        # Held open shared with no one. (Windows refuses reads of a range that
        # another process locked with LockFile too, as ERROR_LOCK_VIOLATION;
        # Wine 8 does not, so that case cannot be shown here.)
        path = self.session.win_path(self.write("held/gta2.exe", matching_image()))
        self.driver.hold_file(path)
        try:
            code, lines = self.gamecheck(path)
        finally:
            self.driver.release_files()
        self.assertEqual(code, check.UNREADABLE, lines)
        self.assertEqual(lines, [check.problem_line(path, check.LOCKED)])
        self.assertEqual(self.gamecheck(path)[0], check.MATCHES, "readable again once let go")

    def test_files_of_2_gib_and_more_are_judged_like_any_other(self):
        path = self.write("big/gta2.exe", matching_image())
        for size in (2**31 - 1, 3 * 2**30, 4 * 2**30 + 512):
            with self.subTest(size=size):
                os.truncate(path, size)  # sparse: nothing is written past the image
                code, lines = self.gamecheck_on(path)
                self.assertEqual(code, check.MATCHES, lines)
                self.assertEqual(lines[1], check.MATCH_LINE)

    def test_paths_in_cyrillic_and_chinese_open_from_the_command_line_and_by_a_drop(self):
        for folder, _ in NON_ASCII_FOLDERS:
            with self.subTest(folder):
                path = self.write(os.path.join(folder, "GTA2", "gta2.exe"), matching_image())
                code, lines = self.gamecheck_on(path)
                self.assertEqual(code, check.MATCHES, lines)
                self.assertEqual(lines[:2], [check.checking_line(self.session.win_path(path)), check.MATCH_LINE])
                self.assertEqual(self.start_in_own_console(self.session.win_path(path)), check.MATCHES)

    def test_in_a_terminal_it_shows_the_path_and_ends_without_waiting(self):
        # As from a Linux terminal: Wine gives the program a console of its own,
        # drawn in the terminal, and nobody types.
        for folder, _ in NON_ASCII_FOLDERS:
            with self.subTest(folder):
                path = self.session.win_path(self.write(os.path.join(folder, "GTA2", "gta2.exe"), matching_image()))
                code, output = run_in_pty([self.env["WINELOADER"], self.exe(), path], self.env, timeout=30)
                text = terminal_text(output)
                self.assertEqual(code, check.MATCHES, text)
                self.assertIn(f'Checking "{path}"', text)
                self.assertNotIn(check.WAIT_PROMPT, text)
        code, output = run_in_pty([self.env["WINELOADER"], self.exe(), "\\\\.\\CON"], self.env, timeout=30)
        self.assertEqual(code, check.UNREADABLE, terminal_text(output))
        self.assertIn(check.problem_line("\\\\.\\CON", check.DEVICE), terminal_text(output))
        exe = self.session.win_path(self.exe())
        code, output = run_in_pty(self.in_cmd(command_line([exe, self.session.win_path(self.matching)], for_cmd=True)),
                                  self.env, timeout=40)
        self.assertEqual(code, check.MATCHES, terminal_text(output))
        code, output = run_in_pty([self.env["WINELOADER"], self.exe()], self.env, timeout=30)
        self.assertEqual(code, check.UNREADABLE, terminal_text(output))
        self.assertEqual(terminal_text(output).strip(), check.NO_FILE_LINE)

    def test_redirected_to_a_file_it_writes_every_letter_of_the_path_in_utf8(self):
        # Whatever the console's code page: one that has the folder's letters, or one that has none of them.
        out = os.path.join(self.scratch, "verdict.txt")
        exe = self.session.win_path(self.exe())
        for (folder, code_page), other_page in zip(NON_ASCII_FOLDERS, (936, 866)):
            path = self.session.win_path(self.write(os.path.join(folder, "GTA2", "gta2.exe"), matching_image()))
            line = check.checking_line(path).encode("utf-8") + b"\r\n"
            for page in (code_page, other_page):
                with self.subTest(folder, chcp=page):
                    target = quote_arg(self.session.win_path(out), True)
                    run = command_line([exe, path], True)
                    command = f"chcp {page} >nul & {run} > {target} & {run} >> {target}"
                    code, output = run_in_pty(self.in_cmd(command), self.env, timeout=40)
                    self.assertEqual(code, check.MATCHES, terminal_text(output))
                    with open(out, "rb") as f:
                        written = f.read()
                    # A file begun afresh starts with the mark; the report appended to it has none.
                    self.assertTrue(written.startswith(check.UTF8_MARK + line), written[:200].hex(" "))
                    second = written.find(line, len(check.UTF8_MARK) + 1)
                    self.assertGreater(second, 0, written.hex(" "))
                    self.assertEqual(written[len(check.UTF8_MARK):second], written[second:], "the same report twice")
                    self.assertEqual(written.count(check.UTF8_MARK), 1, written.hex(" "))
                    self.assertNotIn(b"\n", written.replace(b"\r\n", b""), "a line end without its CR")
                    written[len(check.UTF8_MARK):].decode("utf-8")  # all of it UTF-8

    def test_in_a_console_of_its_own_it_waits_for_enter(self):
        self.assertEqual(self.start_in_own_console(self.session.win_path(self.matching)), check.MATCHES)

    def test_in_a_command_prompt_window_it_does_not_wait(self):
        # A console window of its own, but shared with cmd.exe, as in a Command Prompt.
        line = command_line([self.session.win_path(self.exe()), self.session.win_path(self.matching)], for_cmd=True)
        ran = self.driver.call("run", cmd_c(line), 30000, None, 1, timeout=60)
        self.assertTrue(ran["exited"], "still waiting in a Command Prompt window after 30 s")
        self.assertEqual(ran["code"], check.MATCHES, "cmd /c passes on gamecheck's exit code")

    def test_with_no_file_it_says_to_drop_the_game_onto_it(self):
        code, lines = self.gamecheck()
        self.assertEqual((code, lines), (check.UNREADABLE, [check.NO_FILE_LINE]))
        self.assertEqual(self.start_in_own_console(), check.UNREADABLE, "waits as after a double-click")

    def test_the_native_build_prints_the_same_text(self):
        native = os.path.join(winetest.Locations.from_environment().build_root, "native", "bin", "gamecheck")
        if not os.access(native, os.X_OK):
            self.skipTest(f"no native build at {native}")
        data = bytearray(matching_image())
        data[site_offset(game.GUN_SITE) + 3] ^= 0x01
        other = self.write("gta2-native.exe", bytes(data))
        big = self.write("big-native/gta2.exe", matching_image())
        os.truncate(big, 3 * 2**30)
        folder = os.path.join(self.scratch, "a folder")
        os.makedirs(folder, exist_ok=True)
        # Both write a path whole in UTF-8, whatever its letters.
        far = [self.write(os.path.join(name, "native", "gta2.exe"), matching_image()) for name, _ in NON_ASCII_FOLDERS]
        for path in (self.matching, other, big, os.path.join(self.session.bin_dir, game.EXE), folder, *far,
                     os.path.join(self.scratch, "missing.exe"), None):
            with self.subTest(file=path and os.path.relpath(path, self.scratch)):
                args = [path] if path else []
                ran = subprocess.run([native, *args], capture_output=True, timeout=30, check=False)
                code, lines = self.gamecheck(*[self.session.win_path(a) for a in args])
                self.assertEqual(code, ran.returncode)
                native_lines = check.unwrapped(ran.stdout.decode("utf-8").splitlines())
                self.assertNotIn("\r", ran.stdout.decode("utf-8"), "Linux's line ends")
                # The same once each system's spelling of the path is put in.
                if path:
                    native_lines = [line.replace(path, self.session.win_path(path)) for line in native_lines]
                self.assertEqual(lines, native_lines)


class GamecheckOn64BitWindows(GamecheckVerdicts):
    """The same in a 64-bit prefix, where it runs under WoW64."""
    ARCH = "win64"


class GamecheckProgramFile(unittest.TestCase):
    def test_a_small_console_program_importing_only_system_dlls(self):
        path = os.path.join(winetest.Locations.from_environment().bin_dir, check.EXE)
        size = os.path.getsize(path)
        self.assertLessEqual(size, check.MAX_SIZE, f"{check.EXE} is {size} bytes")
        pe = PeFile(path)
        self.assertTrue(pe.is_32bit, "not a 32-bit PE")
        self.assertEqual(pe.subsystem, win32.IMAGE_SUBSYSTEM_WINDOWS_CUI, "a console program")
        others = [d for d in pe.imports if d.lower() not in SYSTEM_DLLS]
        self.assertEqual(others, [], f"imports beyond the system DLLs (all: {pe.imports})")
