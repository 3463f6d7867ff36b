"""A game whose code is not in place yet when the trainer first meets it (every code
patch site 00 00 00 00, as in a game that fills in or unpacks its code after its window
appears), and in place a moment later: the trainer leaves it alone at first, asks
again, and patches it once the code is there."""

import time
import unittest

from models.trainer import AMMO_ON, ELECTROGUN, GUN, GUN_SITE, ON_PATCH, WEAPONS, GameCase
from winetest import wait_until

SITES = sorted({site for _, _, site, _ in WEAPONS.values() if site is not None})
ASKED_AGAIN_WITHIN = 2.0 + 1.0  # a refresh asks again every 2 s; a second more for the tick and the call


class CodeInPlaceLate(GameCase):
    def blank_sites(self):
        code = {site: self.driver.mem_read(self.game, site, 4) for site in SITES}
        for site in SITES:
            self.driver.mem_write(self.game, site, bytes(4))
        return code

    def test_a_refresh_patches_the_game_once_its_code_is_there(self):
        self.start()
        code = self.blank_sites()
        self.click(GUN)  # on: its first access finds no known code at any site
        time.sleep(0.5)
        self.assertEqual(self.site(GUN_SITE), "00000000", "written into a game whose code is not there")
        for site, found in code.items():
            self.driver.mem_write(self.game, site, found)
        wait_until(lambda: self.driver.mem_read(self.game, GUN_SITE, 4) == ON_PATCH and self.ammo(0) == AMMO_ON,
                   ASKED_AGAIN_WITHIN, msg=lambda: f"Gun patched once the code is there (site {self.site(GUN_SITE)})")

    def test_a_click_asks_again_at_once(self):
        self.start()
        code = self.blank_sites()
        self.click(GUN)
        time.sleep(0.5)
        for site, found in code.items():
            self.driver.mem_write(self.game, site, found)
        # A click of its own: the check is made again before it, not only by the Gun's
        # refresh two seconds after the first (the ElectroGun's own refresh would follow that).
        self.click(ELECTROGUN)
        wait_until(lambda: self.ammo(3) == AMMO_ON, 1.0, msg="the ElectroGun's click written")


if __name__ == "__main__":
    unittest.main()
