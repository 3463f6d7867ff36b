"""The harness given a prefix of the caller's: a missing path or an empty directory
becomes a prefix right there; a directory holding anything but a prefix is refused
and left as it was."""

import os
import tempfile
import unittest

import winetest
from winetest.prefix import ensure_template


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


if __name__ == "__main__":
    unittest.main()
