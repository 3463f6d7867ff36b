"""Another build of the game, whose code at the seven patch sites is other code: the
trainer leaves it alone, whatever is clicked, and still patches the right build."""

import time
import unittest

from models.trainer import (AMMO_OFFSET, AMMO_ON, DEBUG_TOGGLES, KEEP_WEAPONS, KEEP_WEAPONS_FLAG,
                            ON_PATCH, SLOT_SIZE, STANDIN_WEAPON_BLOCK, TIME_OF_DAY, WEAPON_BLOCK_POINTER, WEAPONS,
                            GameCase, find_game, flag_captions, start_game)
from winetest import wait_until

FIRST_BUTTON, LAST_BUTTON = 500, 545
WATCH = 1.0  # several refresh periods with every cheat on
SITES = sorted({site for _, _, site, _ in WEAPONS.values() if site is not None})


class OtherBuild(GameCase):
    def snapshot(self):
        """Every byte the trainer could write, and the pointer it reads."""
        cells = [(site, 4) for site in SITES]
        cells += [(WEAPON_BLOCK_POINTER, 4), (STANDIN_WEAPON_BLOCK, AMMO_OFFSET + SLOT_SIZE * len(WEAPONS))]
        cells += [(flag, 1) for _, _, flag in DEBUG_TOGGLES] + [(TIME_OF_DAY, 1)]
        return {address: self.driver.mem_read(self.game, address, size) for address, size in cells}

    def test_no_byte_of_another_build_changes_and_the_right_build_gets_every_write(self):
        self.start("--other-build")
        before = self.snapshot()
        self.assertEqual(before[SITES[0]].hex(), "8b45fc50")
        for ident in range(FIRST_BUTTON, LAST_BUTTON + 1):
            self.click(ident)
        self.click(KEEP_WEAPONS)
        # The captions follow the clicks, as with no game: every flag on. The sweep above
        # clicked each time force once (on); each weapon's OFF, then its main button, puts
        # its flag at 1 whatever the sweep left.
        for main, off, _, _ in WEAPONS.values():
            self.click(off)
            self.click(main)
        wait_until(lambda: all(c.endswith("1") for c in flag_captions(self, self.hwnd).values()), 10,
                   msg="all 13 flag captions at 1")
        time.sleep(WATCH)
        self.assertEqual(self.snapshot(), before)

        # The right build, started next, is patched: every weapon and the debug toggle.
        self.driver.kill(self.game)
        self.assertIsNotNone(self.driver.wait_exit(self.game, 10))
        wait_until(lambda: find_game(self.driver) == 0, 5, msg="other build's window gone")
        self.game = start_game(self.session)
        for site in SITES:
            self.wait_site(site, ON_PATCH.hex())
        for slot in WEAPONS:
            self.wait_ammo(slot, AMMO_ON)
        self.click(KEEP_WEAPONS)
        wait_until(lambda: self.driver.mem_read(self.game, KEEP_WEAPONS_FLAG, 1) == b"\x01", 3,
                   msg="debug toggle written")


if __name__ == "__main__":
    unittest.main()
