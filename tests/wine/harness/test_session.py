"""A session refuses, before it starts anything, a folder of programs whose
paths Windows cannot start a program from."""

import os
import shutil
import tempfile
import unittest

from winetest import HarnessError, Locations, Session
from winetest.session import _check_program_paths
from winetest.win32 import MAX_PATH


class ProgramPaths(unittest.TestCase):
    def test_a_folder_too_deep_for_windows_is_refused_with_how_much_shorter(self):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        for length, refused in ((MAX_PATH - 1, False), (MAX_PATH, True)):
            with self.subTest(length=length):
                # Z: and the folder and \gamecheck.exe make a path of exactly `length`.
                folder = os.path.join(root, str(length))
                folder = os.path.join(folder, "f" * (length - len("Z:") - len(folder) - len("/gamecheck.exe") - 1))
                os.makedirs(folder)
                with open(os.path.join(folder, "gamecheck.exe"), "wb"):
                    pass
                self.assertEqual(len(Session.win_path(os.path.join(folder, "gamecheck.exe"))), length)
                locations = Locations(bin_dir=folder, build_root=os.path.join(root, "build"))
                if refused:
                    with self.assertRaisesRegex(HarnessError, "MAX_PATH.* 1 characters shorter"):
                        Session(locations)
                    self.assertFalse(os.path.exists(os.path.join(root, "build")), "it started something")
                else:
                    _check_program_paths(folder)  # raises nothing


if __name__ == "__main__":
    unittest.main()
