"""switchdesk on 64-bit Windows (WoW64), and the facts of its program file."""

import os
import unittest

import winetest
from winetest.pe import SYSTEM_DLLS, PeFile
from winetest.win32 import REG_SZ, RT_BITMAP, RT_GROUP_ICON, RT_MANIFEST, RT_VERSION
import models.switchdesk as desk


class SwitchdeskOn64BitWindows(winetest.WineTestCase):
    ARCH = "win64"

    def test_switches_live_where_a_32_bit_reader_of_hklm_software_finds_them(self):
        d = self.driver
        d.reg_set("HKLM:32", desk.KEY, "skip_user", REG_SZ, b"0\x00")
        pid, hwnd, boxes = desk.start(self.session)
        self.assertEqual(d.check_state(boxes[70]), 1, "the switch set in the 32-bit view was not read")
        d.click(boxes[0])
        self.assertTrue(desk.is_switch_on(d.reg_get("HKLM:32", desk.KEY, "do_blood")), "32-bit view")
        self.assertTrue(desk.is_switch_on(d.reg_get("HKLM:32", desk.KEY, "skip_user")), "load-pass rewrite")
        self.assertIsNone(d.reg_get("HKLM:64", desk.KEY, "do_blood"), "the value landed in the 64-bit view")
        d.click(d.dlg_item(hwnd, desk.CLOSE_ID))
        self.assertEqual(d.wait_exit(pid, desk.EXIT_TIMEOUT), 0)


class SwitchdeskProgramFile(unittest.TestCase):
    def setUp(self):
        self.bin_dir = winetest.Locations.from_environment().bin_dir

    def test_size_imports_and_resources(self):
        path = os.path.join(self.bin_dir, desk.EXE)
        size = os.path.getsize(path)
        self.assertLessEqual(size, desk.MAX_SIZE, f"switchdesk.exe is {size} bytes")
        pe = PeFile(path)
        self.assertTrue(pe.is_32bit, "not a 32-bit PE")
        dlls = pe.imports
        resources = {rtype: pe.resource_names(rtype) for rtype, _ in pe.resources}
        others = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
        self.assertEqual(others, [], f"imports beyond the system DLLs (all: {dlls})")
        # The shell may carry out a link through COM, so the form enters an apartment first.
        com = pe.import_functions.get("ole32.dll", [])
        for function in ("CoInitializeEx", "CoUninitialize"):
            self.assertIn(function, com, f"ole32.dll imports {com}")
        self.assertEqual(resources.get(RT_MANIFEST), [1], "the process's own manifest")
        manifest = pe.manifest()
        self.assertEqual(manifest.dpi_aware, "true", manifest.text)
        self.assertEqual(manifest.beyond_dpi_awareness(), [], manifest.text)
        self.assertEqual(resources.get(RT_GROUP_ICON), [desk.ICON_GROUP], f"the only icon group is {desk.ICON_GROUP}")
        self.assertIn(RT_VERSION, resources)
        self.assertEqual(resources.get(RT_BITMAP), [desk.BANNER_BITMAP], "the banner bitmap")
        images = sorted((w, h, bits) for w, h, bits, _ in pe.icon_group(desk.ICON_GROUP))
        self.assertEqual(images, [(16, 16, 8), (32, 32, 8), (48, 48, 8)], "icon images (width, height, bits)")

    def test_the_reader_sees_a_manifest_where_there_is_one(self):
        pe = PeFile(os.path.join(self.bin_dir, "switchdesk_pe_probe.exe"))
        self.assertEqual(pe.resource_names(RT_MANIFEST), [1], f"resources seen: {sorted(pe.resources)}")
        manifest = pe.manifest()
        self.assertIsNone(manifest.dpi_aware)
        self.assertEqual(manifest.beyond_dpi_awareness(),
                         ["dependency Microsoft.Windows.Common-Controls", "trustInfo", "requestedExecutionLevel",
                          "supportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"])
