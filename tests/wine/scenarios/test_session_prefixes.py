"""The harness given a prefix of the caller's: a missing path or an empty directory
becomes a prefix right there; a directory holding anything but a prefix is refused
and left as it was.  And the session's wineserver is found whichever process
started it."""

import os
import shutil
import subprocess
import tempfile
import unittest
from unittest import mock

import winetest
from winetest import session as session_module
from winetest.prefix import CHECKSUM_FILE, ensure_template, tree_checksum
from winetest.win32 import REG_SZ


class SessionInACallersPrefix(unittest.TestCase):
    def setUp(self):
        self.locations = winetest.Locations.from_environment()
        sessions = os.path.join(self.locations.build_root, "wine-sessions")
        os.makedirs(sessions, exist_ok=True)
        self.root = self.enterContext(tempfile.TemporaryDirectory(dir=sessions))

    def test_a_missing_path_or_an_empty_directory_becomes_the_prefix_itself(self):
        for make_empty in (False, True):
            with self.subTest(empty_directory=make_empty):
                prefix = os.path.join(self.root, f"prefix-{make_empty}")
                if make_empty:
                    os.mkdir(prefix)
                session = winetest.Session(self.locations, prefix=prefix)
                try:
                    self.assertTrue(session.driver.screen(), "the prefix does not run programs")
                finally:
                    session.close()
                entries = set(os.listdir(prefix))
                self.assertIn("system.reg", entries, f"no prefix at {prefix}: {sorted(entries)}")
                self.assertIn("drive_c", entries)
                self.assertNotIn(os.path.basename(ensure_template(self.locations.build_root)),
                                 entries, "the template was copied into a directory inside")
                self.assertNotIn(".template-ready", entries)
                shutil.rmtree(prefix)  # a whole copy: gone before the next is made

    def test_a_directory_without_a_prefix_is_refused_and_left_alone(self):
        prefix = os.path.join(self.root, "documents")
        os.mkdir(prefix)
        with open(os.path.join(prefix, "notes.txt"), "w") as f:
            f.write("mine\n")
        with self.assertRaises(winetest.HarnessError):
            winetest.Session(self.locations, prefix=prefix)
        self.assertEqual(os.listdir(prefix), ["notes.txt"])
        with open(os.path.join(prefix, "notes.txt")) as f:
            self.assertEqual(f.read(), "mine\n")


class SessionOwnPrefix(unittest.TestCase):
    def test_what_a_program_writes_into_its_prefix_never_reaches_the_template(self):
        session = winetest.Session(winetest.Locations.from_environment())
        self.addCleanup(session.close)
        template = ensure_template(None, session.arch)
        with open(os.path.join(template, CHECKSUM_FILE)) as f:
            made = f.read()
        # Rewritten in place by a Windows program, as root may: a program file, a text file, the registry.
        targets = (r"C:\windows\system32\notepad.exe", r"C:\windows\win.ini")
        for target in targets:
            done = session.wine("cmd", "/c", f"echo changed>{target}")
            self.assertEqual(done.returncode, 0, done.stdout)
        session.driver.reg_set("HKLM", r"Software\Wine", "SessionMark", REG_SZ, b"x\0")
        for target in targets:
            with open(os.path.join(session.prefix, "drive_c", *target.split("\\")[1:]), "rb") as f:
                self.assertEqual(f.read().strip(), b"changed", f"{target} in the session was not rewritten")
        session.close()
        self.assertEqual(tree_checksum(template), made, f"the template {template} changed")


class SessionServer(unittest.TestCase):
    def test_the_prefixs_server_is_found_when_the_first_wine_program_started_it(self):
        """Under load the first Wine program may find no server listening yet and
        start one itself; the session's own then finds the prefix taken and exits."""
        real_popen = subprocess.Popen

        def late_server(argv, *args, **kwargs):
            if argv[1:] == ["-f", "-p"]:  # the session's own wineserver, made to lose that race
                argv = ["sh", "-c", 'sleep 3; exec "$0" "$@"', *argv]
            return real_popen(argv, *args, **kwargs)

        with mock.patch.object(session_module.subprocess, "Popen", late_server):
            session = winetest.Session(winetest.Locations.from_environment())
        try:
            pid = session.server_pid
            self.assertIsNotNone(pid, "no wineserver found for the session's prefix")
            exe = os.path.realpath(f"/proc/{pid}/exe")
            self.assertTrue(os.path.basename(exe).startswith("wineserver"), f"server_pid {pid} is {exe}")
            with open(f"/proc/{pid}/environ", "rb") as f:
                self.assertIn(f"WINEPREFIX={session.prefix}".encode(), f.read().split(b"\0"))
            self.assertTrue(session.driver.screen(), "the prefix does not run programs")
        finally:
            session.close()


if __name__ == "__main__":
    unittest.main()
