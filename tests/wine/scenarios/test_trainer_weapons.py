"""Weapon cheats against the stand-in game: patch and ammunition on, re-applied by
the refresh timer, restored by OFF, the crossed OFF buttons, the shared patch
sites, "All Flarnix OFF", and a null weapon block pointer."""

import unittest

import harness
import test_trainer_window as tw

WEAPON_BLOCK_POINTER = 0x673944
ON_PATCH = bytes.fromhex("90909090")
PAGE_EXECUTE_READ = 0x20
PAGE_EXECUTE_READWRITE = 0x40
PAGE_EXECUTE_WRITECOPY = 0x80
TIME_OF_DAY = 0x595011

# slot: (main button, OFF button, patch site or None, restore bytes)
WEAPONS = {
    0: (502, 505, 0x4CE18A, "c6460214"),
    1: (504, 503, 0x4CE5EF, "c6460202"),
    2: (500, 501, 0x4CE86F, "c6460232"),
    3: (506, 507, None, None),
    4: (508, 509, 0x4CEE48, "c6460204"),
    5: (510, 511, 0x4CEE48, "c6460204"),
    6: (512, 513, 0x4CDF3E, "c6460228"),
    7: (514, 515, 0x4CFAEF, "c6460214"),
    8: (516, 517, None, None),
    9: (518, 519, 0x4CE5EF, "c6460202"),
    10: (520, 521, 0x4CE3E6, "c646020a"),
}
CAPTION = {0: "Flarnix Gun", 1: "Flarnix Machine Gun", 3: "Flarnix ElectroGun", 9: "Flarnix S-Machine Gun"}


class GameCase(harness.WineTestCase):
    """A stand-in game and a trainer, both fresh for each test."""

    def start(self, *game_args):
        self.game = self.session.standin(*game_args)
        self.trainer, self.hwnd = tw.start_trainer(self)

    def button(self, ident):
        return self.driver.dlg_item(self.hwnd, ident)

    def click(self, ident):
        self.driver.click(self.button(ident))

    def block(self):
        return int.from_bytes(self.driver.mem_read(self.game, WEAPON_BLOCK_POINTER, 4), "little")

    def ammo_address(self, slot):
        return self.block() + 8 + 48 * slot

    def ammo(self, slot):
        return int.from_bytes(self.driver.mem_read(self.game, self.ammo_address(slot), 2), "little")

    def set_ammo(self, slot, value):
        self.driver.mem_write(self.game, self.ammo_address(slot), value.to_bytes(2, "little"))

    def site(self, address):
        return self.driver.mem_read(self.game, address, 4).hex()

    def wait_ammo(self, slot, value, timeout=3.0):
        harness.wait_until(lambda: self.ammo(slot) == value, timeout,
                           msg=f"slot {slot} ammunition {value} (now {self.ammo(slot)})")

    def wait_ticks(self, address, data, count=2):
        """Waits for `count` refresh ticks, seen as a cheat that is on writing `data`
        at `address` again after the test spoils it. All timers share one period, so
        after two of them every timer has ticked: a check that something was NOT
        re-applied is then certain, whatever the machine's speed."""
        spoilt = bytes(b ^ 0xFF for b in data)
        for n in range(count):
            self.driver.mem_write(self.game, address, spoilt)
            harness.wait_until(lambda: self.driver.mem_read(self.game, address, len(data)) == data, 10,
                               msg=f"tick {n + 1}: {address:#x} rewritten with {data.hex()}")

    def wait_electrogun_ticks(self):
        """Ticks witnessed by the ElectroGun (slot 3, no patch site), switched on here."""
        if not self.driver.text(self.button(506)).endswith("1"):
            self.click(506)
        self.wait_ticks(self.ammo_address(3), b"\xff\xff")

    def wait_site(self, address, hexbytes, timeout=3.0):
        harness.wait_until(lambda: self.site(address) == hexbytes, timeout,
                           msg=f"{address:#x} holds {hexbytes} (now {self.site(address)})")


class TrainerWeapons(GameCase):
    def test_weapon_on_reapplied_then_off_restored_and_left_alone(self):
        self.start()
        gun = self.button(502)
        protect_before = self.driver.mem_protect(self.game, 0x4CE18A)
        self.click(502)
        self.assertEqual(self.site(0x4CE18A), ON_PATCH.hex())
        self.assertEqual(self.ammo(0), 0xFFFF)
        tw.wait_caption(self, gun, "Flarnix Gun 1")
        # The site sits on an execute-read code page, as in the game; afterwards the
        # page is writable, which only the trainer's protection change leaves behind
        # (WriteProcessMemory restores a page that it had to unprotect). Wine reports
        # the image page as execute-write-copy where Windows shows execute-read-write.
        protect = self.driver.mem_protect(self.game, 0x4CE18A)
        self.assertEqual(protect_before, PAGE_EXECUTE_READ, f"site page before the write: {protect_before:#x}")
        self.assertIn(protect, (PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_WRITECOPY), f"after the write: {protect:#x}")

        self.set_ammo(0, 7)
        self.driver.mem_write(self.game, 0x4CE18A, bytes.fromhex("c6460214"))
        self.wait_ammo(0, 0xFFFF)
        self.wait_site(0x4CE18A, ON_PATCH.hex())

        self.click(505)
        self.assertEqual(self.site(0x4CE18A), "c6460214")
        self.assertEqual(self.ammo(0), 990)
        tw.wait_caption(self, gun, "Flarnix Gun 0")
        self.set_ammo(0, 7)
        self.wait_electrogun_ticks()
        self.assertEqual(self.ammo(0), 7, "re-applied after OFF")
        self.assertEqual(self.site(0x4CE18A), "c6460214")

    def test_each_weapon_patches_and_restores_its_own_site_and_slot(self):
        self.start()
        for slot, (main, off, site, restore) in WEAPONS.items():
            with self.subTest(slot=slot, main=main, off=off):
                others = {s: self.ammo(s) for s in WEAPONS if s != slot}
                self.click(main)
                self.assertEqual(self.ammo(slot), 0xFFFF)
                if site is not None:
                    self.assertEqual(self.site(site), ON_PATCH.hex())
                self.click(off)
                self.assertEqual(self.ammo(slot), 990)
                if site is not None:
                    self.assertEqual(self.site(site), restore)
                self.assertEqual({s: self.ammo(s) for s in others}, others, "other slots touched")

    def test_main_button_twice_stops_reapplying_but_keeps_the_patch(self):
        self.start()
        gun = self.button(502)
        self.click(502)
        tw.wait_caption(self, gun, "Flarnix Gun 1")
        self.click(502)
        tw.wait_caption(self, gun, "Flarnix Gun 0")
        self.assertEqual(self.site(0x4CE18A), ON_PATCH.hex())
        self.assertEqual(self.ammo(0), 0xFFFF)
        self.set_ammo(0, 5)
        self.wait_electrogun_ticks()
        self.assertEqual(self.ammo(0), 5)

    def test_crossed_off_buttons_belong_to_the_weapon_beside_them(self):
        self.start()
        self.click(502)
        self.click(504)
        tw.wait_caption(self, self.button(504), "Flarnix Machine Gun 1")
        self.click(503)  # beside the Machine Gun
        tw.wait_caption(self, self.button(504), "Flarnix Machine Gun 0")
        self.assertEqual(self.ammo(1), 990)
        self.assertEqual(self.site(0x4CE5EF), "c6460202")
        self.assertEqual(self.driver.text(self.button(502)), "Flarnix Gun 1")
        self.assertEqual(self.site(0x4CE18A), ON_PATCH.hex())
        self.click(505)  # beside the Gun
        tw.wait_caption(self, self.button(502), "Flarnix Gun 0")
        self.assertEqual((self.site(0x4CE18A), self.ammo(0)), ("c6460214", 990))

    def test_shared_site_is_patched_again_by_the_weapon_still_on(self):
        self.start()
        for still_on, off, site, restore, on_slot in ((518, 503, 0x4CE5EF, "c6460202", 9),
                                                      (510, 509, 0x4CEE48, "c6460204", 5)):
            with self.subTest(still_on=still_on, off=off):
                self.click(still_on)
                self.click(off)
                self.wait_site(site, ON_PATCH.hex())  # at the next tick of the weapon still on
                self.assertEqual(self.ammo(on_slot), 0xFFFF)
                self.click(still_on + 1)
                self.assertEqual(self.site(site), restore)
                self.wait_electrogun_ticks()
                self.assertEqual(self.site(site), restore)

    def test_all_weapons_off_restores_every_weapon_and_leaves_the_rest(self):
        self.start()
        for main, *_ in WEAPONS.values():
            self.click(main)
        self.click(523)  # a debug byte
        self.click(542)  # a time-of-day force
        for ident in (502, 506, 542):
            tw.wait_caption(self, self.button(ident), self.driver.text(self.button(ident))[:-1] + "1")
        self.click(522)
        for slot, (main, _, site, restore) in WEAPONS.items():
            with self.subTest(slot=slot):
                self.assertEqual(self.ammo(slot), 990)
                if site is not None:
                    self.assertEqual(self.site(site), restore)
        for slot, (main, *_) in WEAPONS.items():
            tw.wait_caption(self, self.button(main), self.driver.text(self.button(main))[:-1] + "0")
        self.set_ammo(3, 1)
        self.wait_ticks(TIME_OF_DAY, b"\x01")  # Force Dusk is still on
        self.assertEqual(self.ammo(3), 1, "a weapon still re-applied after 522")
        self.assertEqual(self.driver.mem_read(self.game, 0x5EAD9E, 1), b"\x01")
        self.assertEqual(self.driver.text(self.button(542)), "Force Dusk 1")


class TrainerNullWeaponBlock(GameCase):
    def test_null_block_pointer_skips_the_ammunition_but_patches_the_code(self):
        self.start("--null-block")
        self.assertEqual(self.block(), 0)
        block_before = self.driver.mem_read(self.game, 0x6A0000, 0x200)
        self.click(502)
        self.assertEqual(self.site(0x4CE18A), ON_PATCH.hex())
        tw.wait_caption(self, self.button(502), "Flarnix Gun 1")
        self.click(522)
        self.click(542)
        self.wait_ticks(TIME_OF_DAY, b"\x01")
        self.assertEqual(self.site(0x4CE18A), "c6460214")
        self.assertEqual(self.driver.mem_read(self.game, 0x6A0000, 0x200), block_before)
        self.assertIsNone(self.driver.wait_exit(self.game, 0), "the game died")
        self.assertIsNone(self.driver.wait_exit(self.trainer, 0), "the trainer died")


if __name__ == "__main__":
    unittest.main()
