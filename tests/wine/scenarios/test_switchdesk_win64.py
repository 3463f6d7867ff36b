"""switchdesk on 64-bit Windows (WoW64), and the facts of its program file."""

import os
import struct
import unittest

import harness
import test_switchdesk_registry as desk

RT_BITMAP = 2
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll",
               "comctl32.dll", "ole32.dll"}
MAX_SIZE = 128 * 1024


class SwitchdeskOn64BitWindows(harness.WineTestCase):
    ARCH = "win64"

    def test_switches_live_where_a_32_bit_reader_of_hklm_software_finds_them(self):
        d = self.driver
        d.reg_set("HKLM:32", desk.KEY, "skip_user", harness.REG_SZ, b"0\x00")
        pid, hwnd, boxes = desk.start(self.session)
        self.assertEqual(d.check_state(boxes[70]), 1, "the switch set in the 32-bit view was not read")
        d.click(boxes[0])
        self.assertTrue(desk.is_switch_on(d.reg_get("HKLM:32", desk.KEY, "do_blood")), "32-bit view")
        self.assertTrue(desk.is_switch_on(d.reg_get("HKLM:32", desk.KEY, "skip_user")), "load-pass rewrite")
        self.assertIsNone(d.reg_get("HKLM:64", desk.KEY, "do_blood"), "the value landed in the 64-bit view")
        d.click(d.dlg_item(hwnd, desk.CLOSE_ID))
        self.assertEqual(d.wait_exit(pid, desk.EXIT_TIMEOUT), 0)


def read_pe(path):
    """Imports and resources of a 32-bit PE file: (dll names, {type: [ids]}, {icon group id: entries})."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
    sections_count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x10B, "not a 32-bit PE"
    directories = optional + 96
    sections = []
    for i in range(sections_count):
        s = optional + optional_size + 40 * i
        vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", data, s + 8)
        sections.append((vaddr, max(vsize, rsize), raddr))

    def offset(rva):
        for vaddr, size, raddr in sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raddr
        raise AssertionError(f"rva {rva:#x} outside every section")

    def cstring(off):
        return data[off:data.index(b"\0", off)].decode("latin-1")

    dlls = []
    import_rva = struct.unpack_from("<I", data, directories + 8)[0]
    if import_rva:
        entry = offset(import_rva)
        while True:
            name_rva = struct.unpack_from("<I", data, entry + 12)[0]
            if name_rva == 0:
                break
            dlls.append(cstring(offset(name_rva)))
            entry += 20

    resources = {}
    groups = {}
    resource_rva = struct.unpack_from("<I", data, directories + 16)[0]
    if resource_rva:
        root = offset(resource_rva)

        def entries(directory):
            named, ids = struct.unpack_from("<HH", data, directory + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", data, directory + 16 + 8 * i)
                yield name, target

        for type_id, type_target in entries(root):
            assert type_target & 0x80000000
            for res_id, res_target in entries(root + (type_target & 0x7FFFFFFF)):
                resources.setdefault(type_id, []).append(res_id)
                if type_id != RT_GROUP_ICON:
                    continue
                _, lang_target = next(entries(root + (res_target & 0x7FFFFFFF)))
                data_rva, size = struct.unpack_from("<II", data, root + lang_target)
                group = offset(data_rva)
                count = struct.unpack_from("<H", data, group + 4)[0]
                groups[res_id] = [struct.unpack_from("<BBBBHHIH", data, group + 6 + 14 * i) for i in range(count)]
    return dlls, resources, groups


class SwitchdeskProgramFile(unittest.TestCase):
    PATH = os.path.join(harness.BIN_DIR, "switchdesk.exe")

    def test_size_imports_and_resources(self):
        size = os.path.getsize(self.PATH)
        self.assertLessEqual(size, MAX_SIZE, f"switchdesk.exe is {size} bytes")
        dlls, resources, groups = read_pe(self.PATH)
        others = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
        self.assertEqual(others, [], f"imports beyond the system DLLs (all: {dlls})")
        self.assertNotIn(RT_MANIFEST, resources, "a manifest would change the program's registry view")
        self.assertEqual(resources.get(RT_GROUP_ICON), [1], "the only icon group is 1")
        self.assertIn(RT_VERSION, resources)
        self.assertEqual(resources.get(RT_BITMAP), [2], "the banner bitmap")
        images = sorted((w or 256, h or 256, bits) for w, h, _, _, _, bits, _, _ in groups[1])
        self.assertEqual(images, [(16, 16, 8), (32, 32, 8), (48, 48, 8)], "icon images (width, height, bits)")

    def test_the_reader_sees_a_manifest_where_there_is_one(self):
        _, resources, _ = read_pe(os.path.join(harness.BIN_DIR, "switchdesk_pe_probe.exe"))
        self.assertEqual(resources.get(RT_MANIFEST), [1], f"resources seen: {resources}")
