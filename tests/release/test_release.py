"""The release: the programs and the release zip are the same bytes wherever
and whenever the same sources are built, and the zip holds what was built.

Builds the release zip in the Windows build under test, then copies the
sources to a fresh folder at another absolute path (fresh file times too),
configures a second build there with the first build's settings, builds the
zip again and compares bytes.
"""
import calendar
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

BUILD_DIR = os.environ["RELEASE_BUILD_DIR"]
DIST_ZIP = os.environ["RELEASE_DIST_ZIP"]
PROGRAMS = ["gamecheck.exe", "switchdesk.exe", "trainer.exe"]
# Settings of the build under test that decide the programs' bytes.
FORWARDED_SETTINGS = ["CMAKE_BUILD_TYPE", "MAKER_URL", "WARNINGS_AS_ERRORS",
                      "CMAKE_CXX_FLAGS", "CMAKE_EXE_LINKER_FLAGS", "CMAKE_RC_FLAGS"]


def read_cache(build_dir):
    cache = {}
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith(("#", "//")) or "=" not in line:
                continue
            key, value = line.split("=", 1)
            cache[key.split(":", 1)[0]] = value
    return cache


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{args} exited with {result.returncode}:\n{result.stdout}\n{result.stderr}")
    return result


def read(path):
    with open(path, "rb") as f:
        return f.read()


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return f"first difference at byte 0x{i:x}: {x:#04x} against {y:#04x}"
    return f"lengths {len(a)} and {len(b)}"


def commit_time(source_dir):
    """The source tree's commit time, or None when it is not a git checkout."""
    if not os.path.exists(os.path.join(source_dir, ".git")):
        return None
    return int(run(["git", "-C", source_dir, "log", "-1", "--format=%ct"]).stdout)


def time_tuple(epoch):
    """The date and time a zip entry holds for a moment: UTC, seconds rounded down to even."""
    t = time.gmtime(epoch)
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec // 2 * 2)


class ReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cache = read_cache(BUILD_DIR)
        cls.cmake = cache["CMAKE_COMMAND"]
        cls.source_dir = cache["CMAKE_HOME_DIRECTORY"]
        cls.bin_dir = os.path.join(BUILD_DIR, "bin")
        # Without SOURCE_DATE_EPOCH, which would win over the commit's time.
        commit_env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        run([cls.cmake, "--build", BUILD_DIR, "--target", "dist"], env=commit_env)
        cls.zip_bytes = read(DIST_ZIP)
        with zipfile.ZipFile(DIST_ZIP) as zf:
            cls.infos = zf.infolist()

        cls.scratch = tempfile.mkdtemp(prefix="release-elsewhere-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        copy = os.path.join(cls.scratch, "a copy of the sources")
        shutil.copytree(cls.source_dir, copy, copy_function=shutil.copy,  # fresh file times
                        ignore=shutil.ignore_patterns("build", ".git", "__pycache__"))
        other_build = os.path.join(cls.scratch, "another-build")
        cls.other_bin_dir = os.path.join(other_build, "bin")
        cls.other_zip = os.path.join(cls.scratch, "dist", os.path.basename(DIST_ZIP))

        configure = [cls.cmake, "-S", copy, "-B", other_build, "-G", cache["CMAKE_GENERATOR"],
                     "-DDIST_DIR=" + os.path.dirname(cls.other_zip)]
        configure += [f"-D{key}={cache[key]}" for key in FORWARDED_SETTINGS if key in cache]
        toolchain = cache.get("CMAKE_TOOLCHAIN_FILE")
        if toolchain:
            inside = os.path.relpath(toolchain, cls.source_dir)
            configure.append("-DCMAKE_TOOLCHAIN_FILE=" +
                             (toolchain if inside.startswith("..") else os.path.join(copy, inside)))
        run(configure)
        # The copy is no git checkout: its zip takes the release time from
        # SOURCE_DATE_EPOCH, set to the time that the first zip carries.
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(calendar.timegm(cls.infos[0].date_time + (0, 0, 0))))
        run([cls.cmake, "--build", other_build, "--target", "dist", "--parallel", "2"], env=env)

    def test_programs_are_the_same_bytes_from_another_folder(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                here, there = read(os.path.join(self.bin_dir, name)), read(os.path.join(self.other_bin_dir, name))
                self.assertTrue(here == there, f"{name}: {first_difference(here, there)}")

    def test_zip_is_the_same_bytes_from_another_folder(self):
        there = read(self.other_zip)
        self.assertTrue(self.zip_bytes == there, f"zip: {first_difference(self.zip_bytes, there)}")

    def test_zip_holds_the_built_programs_the_readme_and_their_checksums(self):
        self.assertEqual(["README.txt", "gamecheck.exe", "switchdesk.exe", "trainer.exe", "SHA256SUMS"],
                         [info.filename for info in self.infos])
        unpacked = os.path.join(self.scratch, "unpacked")
        with zipfile.ZipFile(DIST_ZIP) as zf:
            zf.extractall(unpacked)
        for name in PROGRAMS:
            with self.subTest(program=name):
                self.assertEqual(read(os.path.join(self.bin_dir, name)), read(os.path.join(unpacked, name)))
        readme = read(os.path.join(self.source_dir, "dist", "README.txt")).replace(b"\r\n", b"\n")
        self.assertEqual(readme.replace(b"\n", b"\r\n"), read(os.path.join(unpacked, "README.txt")),
                         "README.txt ships with Windows line ends")

        checked = run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=unpacked).stdout
        self.assertEqual(["README.txt: OK", "gamecheck.exe: OK", "switchdesk.exe: OK", "trainer.exe: OK"],
                         checked.splitlines())

    def test_entries_carry_the_commit_time_and_fixed_permissions(self):
        committed = commit_time(self.source_dir)
        if committed is None:
            self.skipTest("the sources are not a git checkout")
        expected = list(time_tuple(committed))
        for info in self.infos:
            with self.subTest(entry=info.filename):
                self.assertEqual(expected, list(info.date_time))
                self.assertEqual(0o100644, info.external_attr >> 16)
                self.assertEqual(zipfile.ZIP_DEFLATED, info.compress_type)


if __name__ == "__main__":
    unittest.main()
