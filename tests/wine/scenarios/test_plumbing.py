"""The harness itself: the driver reaches the stand-in game's window and memory."""

import harness

GAME_CLASS = "WinMain"
GAME_TITLE = "GTA2"


class DriverAndStandinGame(harness.WineTestCase):
    def test_driver_writes_a_byte_into_the_game_and_reads_it_back(self):
        pid = self.session.standin()
        d = self.driver
        hwnd = d.find_window(GAME_CLASS, GAME_TITLE)
        self.assertNotEqual(hwnd, 0, "stand-in game window not found")
        self.assertEqual(d.pid_of(hwnd), pid)
        address = 0x5EAD51
        self.assertEqual(d.mem_read(pid, address, 1), b"\x00", "game byte should start zeroed")
        d.mem_write(pid, address, b"\xa5")
        self.assertEqual(d.mem_read(pid, address, 1), b"\xa5", "byte written did not arrive")

    def test_standin_game_prepares_the_game_addresses(self):
        pid = self.session.standin()
        d = self.driver
        self.assertEqual(d.mem_read(pid, 0x4CE18A, 4), bytes.fromhex("c6460214"))
        block = int.from_bytes(d.mem_read(pid, 0x673944, 4), "little")
        self.assertNotEqual(block, 0)
        for slot in (0, 10):
            with self.subTest(slot=slot):
                ammo = int.from_bytes(d.mem_read(pid, block + 8 + 48 * slot, 2), "little")
                self.assertEqual(ammo, 100 + slot)

    def test_closed_game_exits_with_code_zero(self):
        pid = self.session.standin()
        hwnd = self.driver.find_window(GAME_CLASS, GAME_TITLE)
        self.driver.post(hwnd, harness.WM_CLOSE)
        self.assertEqual(self.driver.wait_exit(pid, 15), 0)
