"""The check that make test ends with: a template prefix whose files differ in any
way from what they were when it was made is named, and only that one."""

import fcntl
import os
import shutil
import tempfile
import unittest
from unittest import mock

from winetest import prefix


class TemplateChecksums(unittest.TestCase):
    def make_template(self, cache, name):
        top = os.path.join(cache, "wine-templates", name)
        os.makedirs(os.path.join(top, "drive_c", "windows", "system32"))
        with open(os.path.join(top, "drive_c", "windows", "system32", "kernel32.dll"), "wb") as f:
            f.write(b"MZ" + bytes(64))
        with open(os.path.join(top, "system.reg"), "w") as f:
            f.write("WINE REGISTRY Version 2\n")
        os.symlink("../drive_c", os.path.join(top, "c:"))
        with open(os.path.join(top, prefix.CHECKSUM_FILE), "w") as f:
            f.write(prefix.tree_checksum(top))
        return top

    def test_any_change_to_a_template_names_that_template(self):
        dll = os.path.join("drive_c", "windows", "system32", "kernel32.dll")
        cases = [
            # what a session might do to a template it shared, as a function of the template's path
            ("nothing", lambda t: None),
            ("a byte of a program rewritten in place", lambda t: _patch(os.path.join(t, dll), 10, b"\x01")),
            ("a file made writable for all", lambda t: os.chmod(os.path.join(t, dll), 0o666)),
            ("a file added", lambda t: open(os.path.join(t, "drive_c", "new.txt"), "w").close()),
            ("a file removed", lambda t: os.remove(os.path.join(t, "system.reg"))),
            ("a link pointed elsewhere", lambda t: (os.remove(os.path.join(t, "c:")),
                                                    os.symlink("/", os.path.join(t, "c:")))),
        ]
        for name, change in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as cache:
                changed = self.make_template(cache, "win32-abc")
                kept = self.make_template(cache, "win64-def")
                change(changed)
                expected = [] if name == "nothing" else [changed]
                self.assertEqual(prefix.changed_templates(cache), expected)
                self.assertNotIn(kept, prefix.changed_templates(cache))

    def test_the_cache_is_the_users_own_outside_the_clone(self):
        for env, expected in (({"XDG_CACHE_HOME": "/x/cache", "HOME": "/home/u"}, "/x/cache"),
                              ({"XDG_CACHE_HOME": "", "HOME": "/home/u"}, "/home/u/.cache")):
            with self.subTest(env=env), mock.patch.dict(os.environ, env):
                self.assertEqual(prefix.cache_root(), os.path.join(expected, prefix.PROJECT))


def _patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


class ServerTmpdirSweep(unittest.TestCase):
    """A run killed outright, its watchdogs too, leaves the /tmp folders its sessions
    claimed; the next run removes those, and only those."""

    def folder(self, marked=True, held=False, server_lock=False):
        path = tempfile.mkdtemp(prefix="wine-", dir="/tmp")
        self.addCleanup(shutil.rmtree, path, True)
        if marked:
            lock = prefix.hold_server_tmpdir(path)
            if not held:
                lock.close()
            else:
                self.addCleanup(lock.close)
        if server_lock:  # a live wineserver holds a POSIX lock on its socket folder's lock file
            os.mkdir(os.path.join(path, "server-1-2"))
            f = open(os.path.join(path, "server-1-2", "lock"), "w")
            self.addCleanup(f.close)
            fcntl.lockf(f, fcntl.LOCK_EX)
        return path

    def test_only_a_marked_folder_that_nothing_holds_goes(self):
        cases = {
            "left by a killed run": (self.folder(), False),
            "a live session's": (self.folder(held=True), True),
            "not the harness's": (self.folder(marked=False), True),
            "its server still running": (self.folder(server_lock=True), True),
        }
        prefix.sweep_server_tmpdirs()
        for what, (path, kept) in cases.items():
            with self.subTest(what):
                self.assertEqual(os.path.isdir(path), kept, path)


if __name__ == "__main__":
    unittest.main()
