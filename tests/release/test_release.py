"""The release: the programs and the release zip are the same bytes wherever
and whenever the same sources are built, the zip holds what was built, and
the zip, the programs and the changelog name one version and one commit.

Builds the release zip in the Windows build under test, then copies the
sources to a fresh folder at another absolute path (fresh file times too),
configures a second build there with the first build's settings, builds the
zip again and compares bytes.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
from winetest.pe import PeFile, version_info  # noqa: E402
from winetest.win32 import RT_VERSION  # noqa: E402

BUILD_DIR = os.environ["RELEASE_BUILD_DIR"]
DIST_ZIP = os.environ["RELEASE_DIST_ZIP"]
PROGRAMS = ["gamecheck.exe", "switchdesk.exe", "trainer.exe"]
PACK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist", "pack.py")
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


def expected_commit(source_dir):
    """What the release must name: HEAD's first 12 hex digits, and "-dirty" when
    a tracked file differs from HEAD."""
    head = run(["git", "-C", source_dir, "rev-parse", "HEAD"]).stdout.strip()[:12]
    changed = subprocess.run(["git", "-C", source_dir, "diff", "--quiet", "HEAD"], check=False).returncode != 0
    return head + ("-dirty" if changed else "")


def changelog_sections(source_dir):
    """[(heading name, its text)] of CHANGELOG.md's "## [...]" sections, newest first."""
    with open(os.path.join(source_dir, "CHANGELOG.md")) as f:
        parts = re.split(r"^## \[([^\]]*)\][^\n]*\n", f.read(), flags=re.M)
    return list(zip(parts[1::2], parts[2::2]))


def debian_release():
    """How the release names this machine: "Debian <debian_version> (<code name>)"."""
    with open("/etc/debian_version") as f:
        version = f.read().strip()
    with open("/etc/os-release") as f:
        codename = [line.split("=", 1)[1].strip().strip('"') for line in f if line.startswith("VERSION_CODENAME=")][0]
    return f"Debian {version} ({codename})"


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
        # Without SOURCE_DATE_EPOCH or SOURCE_COMMIT, which would win over git's.
        commit_env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "SOURCE_COMMIT")}
        cls.commit = expected_commit(cls.source_dir)
        run([cls.cmake, "--build", BUILD_DIR, "--target", "dist"], env=commit_env)
        cls.zip_bytes = read(DIST_ZIP)
        with zipfile.ZipFile(DIST_ZIP) as zf:
            cls.infos = zf.infolist()
            cls.comment = zf.comment.decode("ascii")
            cls.readme = zf.read("README.txt").decode("ascii")

        cls.scratch = tempfile.mkdtemp(prefix="release-elsewhere-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.copy = copy = os.path.join(cls.scratch, "a copy of the sources")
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
        # The copy is no git checkout: as the README says, it is given the
        # commit in SOURCE_COMMIT and the commit's time in SOURCE_DATE_EPOCH,
        # both as git tells them in the checkout.
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(commit_time(cls.source_dir)), SOURCE_COMMIT=cls.commit)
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
        template = read(os.path.join(self.source_dir, "dist", "README.txt.in")).replace(b"\r\n", b"\n")
        readme = template.replace(b"@VERSION@", self.version().encode()).replace(b"@COMMIT@", self.commit.encode())
        readme = readme.replace(b"@SYSTEM@", debian_release().encode())
        self.assertEqual(readme.replace(b"\n", b"\r\n"), read(os.path.join(unpacked, "README.txt")),
                         "README.txt ships filled in, with Windows line ends")

        checked = run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=unpacked).stdout
        self.assertEqual(["README.txt: OK", "gamecheck.exe: OK", "switchdesk.exe: OK", "trainer.exe: OK"],
                         checked.splitlines())

    def version(self):
        """The version the zip's name carries."""
        match = re.fullmatch(r"flarnix_tools-(\d+\.\d+\.\d+)-win32\.zip", os.path.basename(DIST_ZIP))
        self.assertIsNotNone(match, DIST_ZIP)
        return match.group(1)

    def test_name_programs_readme_comment_and_changelog_carry_one_version_the_commit_and_the_system(self):
        version = self.version()
        released = [name for name, _ in changelog_sections(self.source_dir) if name != "Unreleased"]
        self.assertEqual(version, released[0], "the newest version in CHANGELOG.md")
        system = debian_release()
        self.assertEqual(f"flarnix_tools {version} for 32-bit Windows, built from commit {self.commit} on {system}",
                         self.comment)
        self.assertIn(f"\r\nVersion {version}, built from commit {self.commit} of the project's sources\r\n"
                      f"on {system}.\r\n", self.readme)
        numbers = tuple(int(n) for n in version.split(".")) + (0,)
        for name in PROGRAMS:
            with self.subTest(program=name):
                blocks = PeFile(os.path.join(self.bin_dir, name)).resource(RT_VERSION, 1)
                self.assertIsNotNone(blocks, f"{name} has no version information")
                file_version, product_version, strings = version_info(blocks[0][1])
                self.assertEqual((numbers, numbers), (file_version, product_version))
                self.assertEqual((version, version), (strings.get("FileVersion"), strings.get("ProductVersion")))

    def test_nothing_is_left_under_unreleased(self):
        for name, text in changelog_sections(self.source_dir):
            if name == "Unreleased":
                self.assertEqual("", text.strip(), "CHANGELOG.md: move it into the release")

    def test_sources_that_name_no_commit_or_no_time_are_refused(self):
        """Outside a git checkout, with no SOURCE_COMMIT or a malformed one, the
        zip could not say what it is; with no SOURCE_DATE_EPOCH or a malformed
        one, its bytes would not be the checkout's: one line, and no zip."""
        files = [os.path.join(self.bin_dir, name) for name in PROGRAMS] + [
            os.path.join(self.copy, "dist", "README.txt.in")]
        out = os.path.join(self.scratch, "refused", "release.zip")
        commit, epoch = "SOURCE_COMMIT", "SOURCE_DATE_EPOCH"
        cases = [
            # SOURCE_COMMIT, SOURCE_DATE_EPOCH, what the line names: all that is missing or malformed, no more
            (None, "1700000000", {commit}),
            ("c981bb5", "1700000000", {commit}),
            ("C981BB533024", "1700000000", {commit}),
            ("c981bb533024", None, {epoch}),
            ("c981bb533024", "2023-11-14", {epoch}),
            (None, None, {commit, epoch}),
            ("c981bb5", "2023-11-14", {commit, epoch}),
        ]
        for given_commit, given_epoch, names in cases:
            with self.subTest(SOURCE_COMMIT=given_commit, SOURCE_DATE_EPOCH=given_epoch):
                env = {k: v for k, v in os.environ.items() if k not in (commit, epoch)}
                env.update({k: v for k, v in ((commit, given_commit), (epoch, given_epoch)) if v})
                packed = subprocess.run([sys.executable, PACK, "--source-dir", self.copy, "--output", out,
                                         "--name", "flarnix_tools", "--version", "1.1.0", *files],
                                        env=env, capture_output=True, text=True, check=False)
                self.assertEqual(1, packed.returncode, packed.stdout + packed.stderr)
                self.assertEqual(1, len(packed.stderr.splitlines()), packed.stderr)
                self.assertEqual(names, {name for name in (commit, epoch) if name in packed.stderr}, packed.stderr)
                self.assertFalse(os.path.exists(out))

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


class CommitOfACheckout(unittest.TestCase):
    """The commit the packer names for a small checkout of its own making."""

    def setUp(self):
        self.repo = tempfile.mkdtemp(prefix="release-checkout-")
        self.addCleanup(shutil.rmtree, self.repo, ignore_errors=True)
        for name, text in (("README.txt.in", "Version @VERSION@, commit @COMMIT@\n"), ("tool.exe", "MZ")):
            with open(os.path.join(self.repo, name), "w") as f:
                f.write(text)
        self.git("init", "-q")
        self.git("add", ".")
        self.git("commit", "-q", "-m", "sources")
        self.head = self.git("rev-parse", "HEAD")[:12]

    def git(self, *args):
        return run(["git", "-C", self.repo, "-c", "user.name=Release Test", "-c", "user.email=release@test.invalid",
                    *args]).stdout.strip()

    def pack(self, source_dir):
        out = os.path.join(self.repo, "out", "release.zip")  # untracked, as build/ is
        env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_COMMIT", "SOURCE_DATE_EPOCH")}
        packed = subprocess.run([sys.executable, PACK, "--source-dir", source_dir, "--output", out,
                                 "--name", "tools", "--version", "2.0.1",
                                 os.path.join(source_dir, "README.txt.in"), os.path.join(source_dir, "tool.exe")],
                                env=env, capture_output=True, text=True, check=False)
        if packed.returncode != 0:
            return None, packed.stderr
        with zipfile.ZipFile(out) as zf:
            return zf.comment.decode(), zf.read("README.txt").decode()

    def test_a_change_to_a_tracked_file_makes_it_dirty_and_nothing_else_does(self):
        changes = (("none", None, ""),
                   ("an untracked file", "notes.txt", ""),
                   ("a tracked file changed", "tool.exe", "-dirty"))
        for what, path, suffix in changes:
            with self.subTest(change=what):
                if path:
                    with open(os.path.join(self.repo, path), "a") as f:
                        f.write("changed")
                comment, readme = self.pack(self.repo)
                commit = self.head + suffix
                self.assertEqual(f"tools 2.0.1 for 32-bit Windows, built from commit {commit} on {debian_release()}",
                                 comment)
                self.assertEqual(f"Version 2.0.1, commit {commit}\r\n", readme)

    def test_sources_inside_another_checkout_are_refused(self):
        inner = os.path.join(self.repo, "inner")
        os.mkdir(inner)
        for name in ("README.txt.in", "tool.exe"):
            shutil.copy(os.path.join(self.repo, name), inner)
        comment, reason = self.pack(inner)
        self.assertIsNone(comment)
        self.assertIn("no checkout of its own", reason)


if __name__ == "__main__":
    unittest.main()
