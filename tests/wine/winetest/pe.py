"""Reads a Windows program file: its headers, imported DLLs and resources, and its manifest."""

import struct
import xml.etree.ElementTree as ElementTree

from . import win32

# DLLs that every Windows installation carries: a program importing nothing
# else needs nothing installed beside it.
SYSTEM_DLLS = frozenset({"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
                         "comctl32.dll", "msvcrt.dll", "ucrtbase.dll", "ntdll.dll"})


class PeFile:
    """A PE file's facts, read once: machine, subsystem, imports (DLLs and their functions), resources."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = data = f.read()
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path} is not a PE file")
        self.machine, sections, optional_size = struct.unpack_from("<HH12xH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]  # at the same place in PE32 and PE32+
        directories = optional + (96 if self.is_32bit else 112)
        table = optional + optional_size
        self._sections = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections)]
        import_rva = struct.unpack_from("<I", data, directories + 1 * 8)[0]
        resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.import_functions = {}  # lower-case DLL name -> imported function names
        self.imports = self._read_imports(import_rva) if import_rva else []
        self.resources = self._read_resources(resource_rva) if resource_rva else {}

    @property
    def is_32bit(self):
        return self.magic == 0x10B

    def _offset(self, rva):
        for vsize, vaddr, rsize, raw in self._sections:
            if vaddr <= rva < vaddr + max(vsize, rsize, 1):
                return raw + rva - vaddr
        raise ValueError(f"rva {rva:#x} in no section")

    def _cstring(self, off):
        return self.data[off:self.data.index(b"\0", off)].decode("latin-1")

    def _read_imports(self, rva):
        """The imported DLLs in file order; their functions go to import_functions."""
        dlls = []
        entry = self._offset(rva)
        while True:
            lookup_rva, name_rva, thunk_rva = struct.unpack_from("<I8xII", self.data, entry)
            if name_rva == 0:
                return dlls
            dll = self._cstring(self._offset(name_rva))
            dlls.append(dll)
            self.import_functions[dll.lower()] = self._read_thunks(lookup_rva or thunk_rva)
            entry += 20

    def _read_thunks(self, rva):
        """Names (or "#ordinal") that one DLL's lookup table imports."""
        size, fmt = (4, "<I") if self.is_32bit else (8, "<Q")
        by_ordinal = 1 << (8 * size - 1)
        names = []
        at = self._offset(rva)
        while True:
            thunk = struct.unpack_from(fmt, self.data, at)[0]
            if thunk == 0:
                return names
            if thunk & by_ordinal:
                names.append(f"#{thunk & 0xFFFF}")
            else:
                names.append(self._cstring(self._offset(thunk & 0x7FFFFFFF) + 2))  # past the hint
            at += size

    def _read_resources(self, rva):
        data = self.data
        root = self._offset(rva)

        def entries(at):
            named, ids = struct.unpack_from("<12xHH", data, root + at)
            for i in range(named + ids):
                yield struct.unpack_from("<II", data, root + at + 16 + 8 * i)

        found = {}
        for rtype, to_names in entries(0):
            for name, to_langs in entries(to_names & 0x7FFFFFFF):
                for lang, to_data in entries(to_langs & 0x7FFFFFFF):
                    data_rva, size = struct.unpack_from("<II", data, root + to_data)
                    start = self._offset(data_rva)
                    found.setdefault((rtype, name), []).append((lang, data[start:start + size]))
        return found

    def resource_names(self, rtype):
        """The ids (or name offsets) of every resource of this type, in file order."""
        return [name for t, name in self.resources if t == rtype]

    def resource(self, rtype, name):
        """[(language, bytes)] of one resource, or None."""
        return self.resources.get((rtype, name))

    def manifest(self):
        """The process's own manifest (RT_MANIFEST 1) as a Manifest, or None."""
        found = self.resource(win32.RT_MANIFEST, 1)
        return Manifest(found[0][1]) if found else None

    def icon_group(self, name):
        """The images of this icon group (see icon_group_images), first language."""
        return icon_group_images(self.resources[(win32.RT_GROUP_ICON, name)][0][1])


class Manifest:
    """What an application manifest asks of Windows, read from its XML."""

    ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
    ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
    WINDOWS_SETTINGS = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
    COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"

    def __init__(self, data):
        self.text = data.decode("utf-8")
        root = ElementTree.fromstring(data)
        setting = root.find(f"{{{self.ASM_V3}}}application/{{{self.ASM_V3}}}windowsSettings/"
                            f"{{{self.WINDOWS_SETTINGS}}}dpiAware")
        self.dpi_aware = setting.text.strip() if setting is not None and setting.text else None
        # Every dependency's assembly name, e.g. "Microsoft.Windows.Common-Controls" for the themed controls.
        self.dependencies = [e.get("name") for e in root.iterfind(
            f".//{{{self.ASM_V1}}}dependentAssembly/{{{self.ASM_V1}}}assemblyIdentity")]
        # Elements of any namespace by local name: trustInfo comes in asm.v2 and asm.v3.
        self.local_names = {e.tag.rsplit("}", 1)[-1] for e in root.iter()}
        self.supported_os = [e.get("Id") for e in root.iter(f"{{{self.COMPATIBILITY}}}supportedOS")]

    def beyond_dpi_awareness(self):
        """What else the manifest asks of Windows that changes how it treats the
        program: themed common controls, an execution level (which ends registry
        virtualisation), Windows versions (which change version queries and shims)."""
        found = [f"dependency {name}" for name in self.dependencies]
        found += [name for name in ("trustInfo", "requestedExecutionLevel") if name in self.local_names]
        found += [f"supportedOS {os_id}" for os_id in self.supported_os]
        return found


def icon_group_images(group):
    """The images an icon group resource lists: (width, height, bits, icon id) each, 256 for 0."""
    count = struct.unpack_from("<4xH", group)[0]
    images = []
    for i in range(count):
        w, h, _, _, _, bits, _, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images.append((w or 256, h or 256, bits, ident))
    return images


def bitmap_header(dib):
    """(header size, width, height, planes, bits, compression) of a DIB's BITMAPINFOHEADER."""
    return struct.unpack_from("<IiiHHI", dib)


def version_info(block):
    """(file version, product version, {name: text}) of a VS_VERSIONINFO resource:
    the two four-part numbers of its fixed part, and the strings of every string table."""
    def node(at):
        """(key, value offset, value length field, value type, children offset, end) of one block."""
        length, value_length, value_type = struct.unpack_from("<HHH", block, at)
        key_end = at + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[at + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if value_type == 1 else value_length
        return key, value, value_length, value_type, (value + value_bytes + 3) & ~3, at + length

    def children(start, end):
        at = start
        while at < end:
            found = node(at)
            yield found
            at = (found[5] + 3) & ~3

    key, value, value_length, _, first_child, end = node(0)
    if key != "VS_VERSION_INFO" or value_length < 52:
        raise ValueError(f"no VS_VERSION_INFO with a fixed part: {key!r}, {value_length} bytes")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", block, value)
    if signature != 0xFEEF04BD:
        raise ValueError(f"fixed part signature {signature:#x}")

    def four(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    for info_key, _, _, _, tables, info_end in children(first_child, end):
        if info_key != "StringFileInfo":
            continue
        for _, _, _, _, entries, table_end in children(tables, info_end):
            for name, text, _, _, _, _ in children(entries, table_end):
                stop = text
                while block[stop:stop + 2] != b"\0\0":
                    stop += 2
                strings[name] = block[text:stop].decode("utf-16-le")
    return four(file_ms, file_ls), four(product_ms, product_ls), strings
