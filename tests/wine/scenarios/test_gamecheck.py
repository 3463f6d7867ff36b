"""gamecheck.exe on a game build that matches the trainer, on others, and on
files that are no program at all; and the facts of its program file."""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import winetest
from winetest import wait_until, win32
from winetest.process import stop_process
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


class GamecheckVerdicts(winetest.WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.scratch = tempfile.mkdtemp(prefix="gamecheck-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.matching = cls.write("gta2.exe", matching_image())

    @classmethod
    def write(cls, name, data):
        path = os.path.join(cls.scratch, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def gamecheck(self, path):
        """(exit code, output lines) of gamecheck.exe given path's Windows form."""
        code, out = self.session.run(check.EXE, self.session.win_path(path))
        return code, out.splitlines()

    def test_a_matching_build_passes_every_check(self):
        code, lines = self.gamecheck(self.matching)
        self.assertEqual(code, check.MATCHES, lines)
        self.assertEqual(lines[0], f'Checking "{self.session.win_path(self.matching)}"')
        self.assertEqual(lines[-1], check.MATCH_LINE)
        self.assertTrue(all(line.endswith(": ok") for line in lines[1:-1]), lines)

    def test_one_byte_off_at_a_site_names_that_site(self):
        data = bytearray(matching_image())
        data[site_offset(game.GUN_SITE) + 3] ^= 0x01
        spoilt = data[site_offset(game.GUN_SITE):site_offset(game.GUN_SITE) + 4]
        code, lines = self.gamecheck(self.write("gta2-other.exe", bytes(data)))
        self.assertEqual(code, check.OTHER_BUILD, lines)
        expected = check.failed_check_line(game.GUN_SITE, "code patch site (Flarnix Gun)",
                                           check.spaced(game.GUN_RESTORE), check.spaced(spoilt.hex()))
        self.assertIn(expected, lines)
        self.assertEqual([line for line in lines if line.startswith("    ")], [expected], "one failed check")
        self.assertTrue(lines[-1].startswith(check.MISMATCH_LINE_START + "1 of 22 checks failed."), lines)

    def test_another_program_fails_at_every_game_address(self):
        code, lines = self.gamecheck(os.path.join(self.session.bin_dir, game.EXE))
        self.assertEqual(code, check.OTHER_BUILD, lines)
        for _, _, site, _ in game.WEAPONS.values():
            if site:
                self.assertTrue(any(line.startswith(f"    {site:#x} ") for line in lines), f"{site:#x} in {lines}")
        self.assertTrue(any(line.startswith(f"    {game.TIME_OF_DAY:#x} time-of-day byte: ") for line in lines), lines)

    def test_files_that_are_no_program_give_one_line_and_exit_code_2(self):
        for name, path in [("a text file", os.path.abspath(__file__)),
                           ("a truncated image", self.write("cut.exe", matching_image()[:0x100])),
                           ("a missing file", os.path.join(self.scratch, "no such file.exe"))]:
            with self.subTest(name):
                code, lines = self.gamecheck(path)
                self.assertEqual(code, check.UNREADABLE, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(check.UNREADABLE_LINE_START), lines)

    def test_in_a_console_of_its_own_it_waits_for_enter(self):
        # As after a double-click or a drop: `start` gives it a new console, which
        # stays open with the verdict until Enter is pressed there. (Under Wine that
        # console is a window of Wine's own class, titled with the program's path.)
        exe = self.session.win_path(os.path.join(self.session.bin_dir, check.EXE))
        start = subprocess.Popen([self.session.env["WINELOADER"], "start", "/wait", exe, self.session.win_path(self.matching)],
                                 env=self.session.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, start)
        console = self.session.wait_window(WINE_CONSOLE_CLASS, exe, timeout=20)
        time.sleep(2)  # far longer than the check takes
        self.assertIsNone(start.poll(), "gamecheck closed its own console without waiting")
        self.assertTrue(self.driver.find_window(WINE_CONSOLE_CLASS, exe), "its console closed")
        self.driver.press(console, "RETURN")
        self.assertEqual(start.wait(20), check.MATCHES, "start /wait passes on gamecheck's exit code")
        wait_until(lambda: not self.driver.find_window(WINE_CONSOLE_CLASS, exe), 10, msg="console window gone")

    def test_the_native_build_prints_the_same_text(self):
        native = os.path.join(winetest.Locations.from_environment().build_root, "native", "bin", "gamecheck")
        if not os.access(native, os.X_OK):
            self.skipTest(f"no native build at {native}")
        data = bytearray(matching_image())
        data[site_offset(game.GUN_SITE) + 3] ^= 0x01
        other = self.write("gta2-native.exe", bytes(data))
        for path in (self.matching, other, os.path.join(self.session.bin_dir, game.EXE)):
            with self.subTest(file=os.path.basename(path)):
                ran = subprocess.run([native, path], capture_output=True, text=True, timeout=30, check=False)
                code, out = self.session.run(check.EXE, self.session.win_path(path))
                self.assertEqual(code, ran.returncode)
                # Past the first line, which names the file as each system spells its path.
                self.assertEqual(out.splitlines()[1:], ran.stdout.splitlines()[1:])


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
