"""Weapon cheats against the stand-in game: patch and ammunition on, re-applied by
the refresh timer, restored by OFF, the crossed OFF buttons, the shared patch
sites, "All Flarnix OFF", and a null weapon block pointer."""

import unittest

from winetest.win32 import PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_WRITECOPY
from models.trainer import (ALL_WEAPONS_OFF, AMMO_OFF, AMMO_ON, ELECTROGUN, FORCE_DUSK, GUN, GUN_OFF, GUN_RESTORE,
                            GUN_SITE, KEEP_WEAPONS, KEEP_WEAPONS_FLAG, ON_PATCH, STANDIN_WEAPON_BLOCK, TIME_OF_DAY,
                            WEAPONS, GameCase, wait_caption)


class TrainerWeapons(GameCase):
    def test_weapon_on_reapplied_then_off_restored_and_left_alone(self):
        self.start()
        gun = self.button(GUN)
        protect_before = self.driver.mem_protect(self.game, GUN_SITE)
        self.click(GUN)
        self.assertEqual(self.site(GUN_SITE), ON_PATCH.hex())
        self.assertEqual(self.ammo(0), AMMO_ON)
        wait_caption(self, gun, "Flarnix Gun 1")
        # The site sits on an execute-read code page, as in the game; afterwards the
        # page is writable, which only the trainer's protection change leaves behind
        # (WriteProcessMemory restores a page that it had to unprotect). Wine reports
        # the image page as execute-write-copy where Windows shows execute-read-write.
        protect = self.driver.mem_protect(self.game, GUN_SITE)
        self.assertEqual(protect_before, PAGE_EXECUTE_READ, f"site page before the write: {protect_before:#x}")
        self.assertIn(protect, (PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_WRITECOPY), f"after the write: {protect:#x}")

        self.set_ammo(0, 7)
        self.driver.mem_write(self.game, GUN_SITE, bytes.fromhex(GUN_RESTORE))
        self.wait_ammo(0, AMMO_ON)
        self.wait_site(GUN_SITE, ON_PATCH.hex())

        self.click(GUN_OFF)
        self.assertEqual(self.site(GUN_SITE), GUN_RESTORE)
        self.assertEqual(self.ammo(0), AMMO_OFF)
        wait_caption(self, gun, "Flarnix Gun 0")
        self.set_ammo(0, 7)
        self.wait_electrogun_ticks()
        self.assertEqual(self.ammo(0), 7, "re-applied after OFF")
        self.assertEqual(self.site(GUN_SITE), GUN_RESTORE)

    def test_each_weapon_patches_and_restores_its_own_site_and_slot(self):
        self.start()
        for slot, (main, off, site, restore) in WEAPONS.items():
            with self.subTest(slot=slot, main=main, off=off):
                others = {s: self.ammo(s) for s in WEAPONS if s != slot}
                self.click(main)
                self.assertEqual(self.ammo(slot), AMMO_ON)
                if site is not None:
                    self.assertEqual(self.site(site), ON_PATCH.hex())
                self.click(off)
                self.assertEqual(self.ammo(slot), AMMO_OFF)
                if site is not None:
                    self.assertEqual(self.site(site), restore)
                self.assertEqual({s: self.ammo(s) for s in others}, others, "other slots touched")

    def test_main_button_twice_stops_reapplying_but_keeps_the_patch(self):
        self.start()
        gun = self.button(GUN)
        self.click(GUN)
        wait_caption(self, gun, "Flarnix Gun 1")
        self.click(GUN)
        wait_caption(self, gun, "Flarnix Gun 0")
        self.assertEqual(self.site(GUN_SITE), ON_PATCH.hex())
        self.assertEqual(self.ammo(0), AMMO_ON)
        self.set_ammo(0, 5)
        self.wait_electrogun_ticks()
        self.assertEqual(self.ammo(0), 5)

    def test_crossed_off_buttons_belong_to_the_weapon_beside_them(self):
        self.start()
        machine_gun, machine_gun_off, site, restore = WEAPONS[1]
        self.click(GUN)
        self.click(machine_gun)
        wait_caption(self, self.button(machine_gun), "Flarnix Machine Gun 1")
        self.click(machine_gun_off)  # beside the Machine Gun
        wait_caption(self, self.button(machine_gun), "Flarnix Machine Gun 0")
        self.assertEqual(self.ammo(1), AMMO_OFF)
        self.assertEqual(self.site(site), restore)
        self.assertEqual(self.driver.text(self.button(GUN)), "Flarnix Gun 1")
        self.assertEqual(self.site(GUN_SITE), ON_PATCH.hex())
        self.click(GUN_OFF)  # beside the Gun
        wait_caption(self, self.button(GUN), "Flarnix Gun 0")
        self.assertEqual((self.site(GUN_SITE), self.ammo(0)), (GUN_RESTORE, AMMO_OFF))

    def test_shared_site_is_patched_again_by_the_weapon_still_on(self):
        self.start()
        # (slot of the weapon still on, slot whose OFF button is clicked), both on one site
        for on_slot, off_slot in ((9, 1), (5, 4)):
            still_on, still_on_off, site, restore = WEAPONS[on_slot]
            off = WEAPONS[off_slot][1]
            with self.subTest(still_on=still_on, off=off):
                self.click(still_on)
                self.click(off)
                self.wait_site(site, ON_PATCH.hex())  # at the next tick of the weapon still on
                self.assertEqual(self.ammo(on_slot), AMMO_ON)
                self.click(still_on_off)
                self.assertEqual(self.site(site), restore)
                self.wait_electrogun_ticks()
                self.assertEqual(self.site(site), restore)

    def test_all_weapons_off_restores_every_weapon_and_leaves_the_rest(self):
        self.start()
        for main, *_ in WEAPONS.values():
            self.click(main)
        self.click(KEEP_WEAPONS)  # a debug byte
        self.click(FORCE_DUSK)  # a time-of-day force
        for ident in (GUN, ELECTROGUN, FORCE_DUSK):
            wait_caption(self, self.button(ident), self.driver.text(self.button(ident))[:-1] + "1")
        self.click(ALL_WEAPONS_OFF)
        for slot, (main, _, site, restore) in WEAPONS.items():
            with self.subTest(slot=slot):
                self.assertEqual(self.ammo(slot), AMMO_OFF)
                if site is not None:
                    self.assertEqual(self.site(site), restore)
        for slot, (main, *_) in WEAPONS.items():
            wait_caption(self, self.button(main), self.driver.text(self.button(main))[:-1] + "0")
        self.set_ammo(3, 1)
        self.wait_ticks(TIME_OF_DAY, b"\x01")  # Force Dusk is still on
        self.assertEqual(self.ammo(3), 1, "a weapon still re-applied after All Flarnix OFF")
        self.assertEqual(self.driver.mem_read(self.game, KEEP_WEAPONS_FLAG, 1), b"\x01")
        self.assertEqual(self.driver.text(self.button(FORCE_DUSK)), "Force Dusk 1")


class TrainerNullWeaponBlock(GameCase):
    def test_null_block_pointer_skips_the_ammunition_but_patches_the_code(self):
        self.start("--null-block")
        self.assertEqual(self.block(), 0)
        block_before = self.driver.mem_read(self.game, STANDIN_WEAPON_BLOCK, 0x200)
        self.click(GUN)
        self.assertEqual(self.site(GUN_SITE), ON_PATCH.hex())
        wait_caption(self, self.button(GUN), "Flarnix Gun 1")
        self.click(ALL_WEAPONS_OFF)
        self.click(FORCE_DUSK)
        self.wait_ticks(TIME_OF_DAY, b"\x01")
        self.assertEqual(self.site(GUN_SITE), GUN_RESTORE)
        self.assertEqual(self.driver.mem_read(self.game, STANDIN_WEAPON_BLOCK, 0x200), block_before)
        self.assertIsNone(self.driver.wait_exit(self.game, 0), "the game died")
        self.assertIsNone(self.driver.wait_exit(self.trainer, 0), "the trainer died")


if __name__ == "__main__":
    unittest.main()
