"""Wine's programs, the environment of a prefix, and template prefixes cached once per machine."""

import contextlib
import fcntl
import filecmp
import glob
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

from .process import HarnessError, run_logged
from .xvfb import Xvfb

# Changes whenever the way a template is made changes: a new recipe, a new template folder.
TEMPLATE_RECIPE = " recipe 7"
WINE_FONT_DIR = "/usr/share/wine/fonts"
# Wine's X11 driver draws title bars, caption buttons and frames itself only when
# told that no window manager manages or decorates its windows; the templates
# tell it that none manages them.
X11_DRIVER_KEY = r"Software\Wine\X11 Driver"


def wine_programs(arch):
    """Loader and server for a prefix of this architecture.

    Debian installs both loaders side by side; its /usr/bin/wineserver wrapper
    prefers the 64-bit server, so name each explicitly when they exist."""
    libdir = "/usr/lib/wine"
    if arch == "win64":
        loader = os.path.join(libdir, "wine64")
        server = os.path.join(libdir, "wineserver64")
    else:
        loader = os.path.join(libdir, "wine")
        server = os.path.join(libdir, "wineserver32")
        if not os.access(server, os.X_OK):
            server = os.path.join(libdir, "wineserver64")
    if not os.access(loader, os.X_OK):
        loader = shutil.which("wine64" if arch == "win64" else "wine") or "wine"
    if not os.access(server, os.X_OK):
        server = shutil.which("wineserver") or "wineserver"
    return loader, server


def prefix_env(prefix, arch, display):
    """The environment of Wine programs in this prefix, on this display (or none)."""
    loader, server = wine_programs(arch)
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": prefix,
        "WINEARCH": arch,
        "WINEDEBUG": "-all",
        "WINELOADER": loader,
        "WINESERVER": server,
        # No Mono or Gecko installers, no desktop menu entries on the host.
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        "DISPLAY": display or "",
    })
    # Debian 13's Wine 10 crashes in wineboot with TMPDIR set, and any two programs
    # of one prefix must agree on it to find its server: Wine's own default for all.
    env.pop("TMPDIR", None)
    if not display:
        env.pop("DISPLAY")
    return env


# Copied into every template's C:\windows\Fonts; the README and make run's hint give
# players the same files. Besides Tahoma and Marlett, Wine's MS Sans Serif,
# switchdesk's font: Wine names sserife.fon the face at 96 DPI and sseriff.fon the
# face at larger resolutions (by the prefix's LogPixels); ms_sans_serif.ttf holds
# the same face in TrueType.
PREFIX_FONTS = ("tahoma.ttf", "tahomabd.ttf", "marlett.ttf", "sserife.fon", "sseriff.fon", "ms_sans_serif.ttf")


def _install_dialog_fonts(prefix):
    """Puts Wine's own Tahoma, Marlett and MS Sans Serif into the prefix's Fonts folder.

    Wine maps the dialog font to Tahoma but here does not load it from its data
    folder, and falls back to a much wider host font that clips the captions.
    Marlett holds the glyphs of the caption buttons that Wine draws itself.
    Without MS Sans Serif Wine draws switchdesk's captions in another face."""
    fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
    os.makedirs(fonts, exist_ok=True)
    for name in PREFIX_FONTS:
        source = os.path.join(WINE_FONT_DIR, name)
        if os.path.exists(source):
            shutil.copy(source, fonts)


def remove_server_dir(name):
    """Removes the wineserver's socket folder of this name, once its server has
    ended, and the folder it is in when nothing else is left there: Wine leaves both
    in /tmp for good, one for each prefix. A folder whose lock a server holds is
    left alone: a name can come again (an overlay's device number is reused once
    it is unmounted), and another session's server may be the one there now."""
    for folder in glob.glob(f"/tmp/wine-*/{name}") + glob.glob(f"/tmp/.wine-{os.getuid()}/{name}"):
        if _locked(os.path.join(folder, "lock")):
            continue
        shutil.rmtree(folder, ignore_errors=True)
        with contextlib.suppress(OSError):
            os.rmdir(os.path.dirname(folder))


def _locked(path):
    """True when some process holds a lock on the file at path (a running wineserver on its lock file)."""
    try:
        st = os.stat(path)
    except OSError:
        return False
    ident = f"{os.major(st.st_dev):02x}:{os.minor(st.st_dev):02x}:{st.st_ino}"
    with open("/proc/locks") as f:
        return any(ident in line.split() for line in f)


# Debian's Wine keeps the name of the prefix's folder in /tmp (its server's socket
# folder goes inside) in this file of the prefix, and makes one when it is missing.
SERVER_TMPDIR_FILE = "wineserver"


def claim_server_tmpdir(prefix):
    """Makes the prefix's folder in /tmp before any Wine program does, and returns it
    (None when the prefix names one already). Two programs that start at once (the
    session's server and its first client) would otherwise each make one, start two
    servers and never meet; and a folder of the session's own is one it can remove."""
    named = os.path.join(prefix, SERVER_TMPDIR_FILE)
    if os.path.lexists(named):
        return None
    folder = tempfile.mkdtemp(prefix="wine-", dir="/tmp")
    with open(os.open(named, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o400), "w") as f:
        f.write(os.path.basename(folder))
    return folder


# A file in each /tmp folder that a session claims, locked by the session while it lives:
# a folder whose lock nothing holds is one that a run killed outright left.
TMPDIR_HELD = ".held-by-session"


def hold_folder(folder, name):
    """Marks folder as in use by this process: the returned file, folder/name, holds
    the lock until it is closed. The mark is locked before it takes its name, so a
    sweep never finds it unlocked while its owner lives."""
    unnamed = os.path.join(folder, name + ".new")
    held = open(unnamed, "w")
    fcntl.flock(held, fcntl.LOCK_EX)
    os.rename(unnamed, os.path.join(folder, name))
    return held


def hold_server_tmpdir(folder):
    """Marks a folder from claim_server_tmpdir as a live session's."""
    return hold_folder(folder, TMPDIR_HELD)


def sweep_server_tmpdirs():
    """Removes this user's /tmp folders that sessions claimed and a run killed outright
    (its watchdog too) left: marked, their lock held by no session, and no server's lock
    held inside. A folder without the mark is not the harness's, and is left alone."""
    for folder in glob.glob("/tmp/wine-*"):
        marker = os.path.join(folder, TMPDIR_HELD)
        try:
            if os.lstat(folder).st_uid != os.getuid():
                continue
            with open(marker) as held:
                fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:  # not marked, gone, or held by a live session
            continue
        if any(_locked(lock) for lock in glob.glob(os.path.join(glob.escape(folder), "*", "lock"))):
            continue
        shutil.rmtree(folder, ignore_errors=True)


def server_dir_name(prefix):
    """The name of the folder in /tmp where the prefix's wineserver keeps its socket."""
    st = os.stat(prefix)
    return f"server-{st.st_dev:x}-{st.st_ino:x}"


# $0 the harness's pid, $1 the wineserver, $2 the prefix, $3 the session's folder
# to remove (or nothing), $4 set when the prefix is a mount of this namespace, $5
# the prefix's own folder in /tmp (or nothing), $6 the name of its server's socket folder,
# $7 Python and $8 the folder of this library.
WATCHDOG = r"""
while kill -0 "$0" 2>/dev/null; do sleep 1; done
"$1" -k
for round in 1 2 3; do
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}; pid=${pid%/environ}
    [ "$pid" != $$ ] && grep -qxzF "WINEPREFIX=$2" "$environ" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  done
  sleep 0.2
done
if [ -n "$5" ]; then rm -rf -- "$5"; else
  "$7" -c 'import sys; sys.path.insert(0, sys.argv[1]); from winetest.prefix import remove_server_dir
remove_server_dir(sys.argv[2])' "$8" "$6"
fi
[ -z "$4" ] || umount -l -- "$2"
[ -z "$3" ] || rm -rf -- "$3"
"""


def start_watchdog(env, prefix, remove="", mounted=False, tmpdir=None):
    """Starts the watch over a prefix that ends its programs with the harness
    should the harness be killed: its server, then any of them that outlived
    it; then removes its folder in /tmp (tmpdir, from claim_server_tmpdir, or
    else its server's socket folder) and the folder remove. Kill it once the
    harness has tidied up itself."""
    return subprocess.Popen(["sh", "-c", WATCHDOG, str(os.getpid()), env["WINESERVER"], prefix, remove,
                             "1" if mounted else "", tmpdir or "", server_dir_name(prefix), sys.executable,
                             os.path.dirname(os.path.dirname(os.path.abspath(__file__)))],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def cache_root():
    """What is made once per machine and user, outside any clone:
    ${XDG_CACHE_HOME:-~/.cache}/<project>/ (the project's name from CMakeLists.txt)."""
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, PROJECT)


def _project_name():
    with open(os.path.join(REPO, "CMakeLists.txt")) as f:
        found = re.search(r"^project\((\w+)", f.read(), re.M)
    return found.group(1)


REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PROJECT = _project_name()


def template_dir(arch="win32"):
    """Where the template of this architecture for this Wine and recipe lives: a
    changed recipe or another Wine (the other release's, in its root) is another
    folder, so neither ever rebuilds the other's."""
    key = hashlib.sha256(_template_version(arch).encode()).hexdigest()[:16]
    return os.path.join(cache_root(), "wine-templates", f"{arch}-{key}")


def ensure_template(build_root=None, arch="win32"):
    """Builds the cached template prefix of this architecture once per machine.

    Creating a prefix takes many seconds; sessions are made from the template
    without copying it whole. A lock makes concurrent runs wait for one builder.
    build_root is not used any more (the templates left the build tree); it stays
    for callers that still pass it."""
    del build_root
    target = template_dir(arch)
    root = os.path.dirname(target)
    os.makedirs(root, exist_ok=True)
    version = _template_version(arch)
    marker = os.path.join(target, ".template-ready")
    with open(os.path.join(root, f".{os.path.basename(target)}.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(marker) and _read_text(marker) == version:
            return target
        # One build at a time in a cache: each is a whole copy of Wine's files
        # until they are linked, and a 64-bit one is 1.3 GB.
        with open(os.path.join(root, ".build.lock"), "w") as building:
            fcntl.flock(building, fcntl.LOCK_EX)
            return _build_template(target, arch, version)


def _build_template(target, arch, version):
    """ensure_template's build, under its locks."""
    root = os.path.dirname(target)
    loader, server = wine_programs(arch)
    shutil.rmtree(target, ignore_errors=True)
    name = os.path.basename(target)
    for left in glob.glob(os.path.join(glob.escape(root), f".{name}-*")):
        if os.path.isdir(left):  # a build that was killed outright: under the lock none is under way
            shutil.rmtree(left, ignore_errors=True)
    work = tempfile.mkdtemp(prefix=f".{name}-", dir=root)
    prefix = os.path.join(work, "prefix")
    os.mkdir(prefix)
    tmpdir = claim_server_tmpdir(prefix)
    watchdog = start_watchdog(prefix_env(prefix, arch, None), prefix, work, tmpdir=tmpdir)
    try:
        xvfb = Xvfb()
        try:
            env = prefix_env(prefix, arch, xvfb.display)
            result = run_logged([loader, "wineboot", "-i"], env, 180, "wineboot")
            if result.returncode == 0:
                # No window manager runs on the sessions' Xvfb: an unmanaged window
                # closes at once, where Wine 8 waits 2 s for a manager to answer.
                result = run_logged([loader, "reg", "add", "HKCU\\" + X11_DRIVER_KEY, "/v", "Managed",
                                     "/d", "N", "/f"], env, 60, "reg add Managed")
            run_logged([env["WINESERVER"], "-w"], env, 120, "wineserver -w")
            if result.returncode != 0 or not os.path.exists(os.path.join(prefix, "system.reg")):
                raise HarnessError(f"wineboot failed ({result.returncode}): {result.stdout[-2000:]!r}")
        finally:
            subprocess.run([server, "-k"], env=prefix_env(prefix, arch, None),
                           capture_output=True, timeout=30, check=False)
            shutil.rmtree(tmpdir, ignore_errors=True)
            xvfb.stop()
        _install_dialog_fonts(prefix)
        # The build's own folder in /tmp: each session claims one of its own.
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(prefix, SERVER_TMPDIR_FILE))
        _share_wine_files(prefix)
        with open(os.path.join(prefix, ".template-ready"), "w") as f:
            f.write(version)
        with open(os.path.join(prefix, CHECKSUM_FILE), "w") as f:
            f.write(tree_checksum(prefix))
        os.rename(prefix, target)
    finally:
        shutil.rmtree(work, ignore_errors=True)  # a half-made prefix (say after Ctrl+C) is no template
        watchdog.kill()
        watchdog.wait(5)
    return target


# Where Debian's Wine keeps the Windows programs and libraries that wineboot copies into a prefix.
WINE_FILE_DIRS = ("/usr/lib/*/wine/*-windows", "/usr/share/wine")


def _share_wine_files(prefix):
    """Makes each file of the prefix that is a byte-for-byte copy of one of the
    installed Wine's a hard link to it instead: nearly all of a template. Nothing
    ever writes a template (sessions overlay or copy it), so the two stay the
    same. Where no link can be made (another file system, or a file of root's for
    a user who is not root) the copy stays."""
    installed = {}
    for pattern in WINE_FILE_DIRS:
        for top in glob.glob(pattern):
            for folder, _, files in os.walk(top):
                for name in files:
                    path = os.path.join(folder, name)
                    if os.path.isfile(path) and not os.path.islink(path):
                        installed.setdefault((name.lower(), os.path.getsize(path)), []).append(path)
    for folder, _, files in os.walk(prefix):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            for source in installed.get((name.lower(), os.path.getsize(path)), ()):
                if filecmp.cmp(path, source, shallow=False):
                    link = path + ".link"
                    try:
                        os.link(source, link)
                    except OSError:
                        break
                    os.replace(link, path)
                    break


# Holds the template's tree_checksum as made; the check at the end of make test
# compares each template with it.
CHECKSUM_FILE = ".template-sha256"
# Hashed for what a session can change of a template; the marker and the sum itself are the cache's own.
_NOT_SUMMED = {CHECKSUM_FILE}


def tree_checksum(top):
    """One SHA-256 over every name, type, mode, link target and file content below top."""
    digest = hashlib.sha256()
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, top)
            if rel in _NOT_SUMMED:
                continue
            st = os.lstat(path)
            digest.update(f"{rel}\0{st.st_mode:o}\0".encode("utf-8", "surrogateescape"))
            if stat.S_ISLNK(st.st_mode):
                digest.update(os.readlink(path).encode("utf-8", "surrogateescape"))
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    for chunk in iter(lambda: f.read(1 << 20), b""):
                        digest.update(chunk)
            digest.update(b"\0")
    return digest.hexdigest()


def changed_templates(cache=None):
    """The templates in the cache whose files differ from what they were when made."""
    folder = os.path.join(cache or cache_root(), "wine-templates")
    changed = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else ():
        path = os.path.join(folder, name)
        summed = os.path.join(path, CHECKSUM_FILE)
        if name.startswith(".") or not os.path.exists(summed):
            continue
        if tree_checksum(path) != _read_text(summed):
            changed.append(path)
    return changed


def template_ready(build_root=None, arch="win32"):
    """True when ensure_template would find this template built and current."""
    del build_root
    marker = os.path.join(template_dir(arch), ".template-ready")
    return os.path.exists(marker) and _read_text(marker) == _template_version(arch)


def _template_version(arch):
    """What a current template's marker holds: the Wine version and the recipe.

    Asked without WINEPREFIX, which the answer does not depend on: Wine refuses
    to start at all with an unusable one (an empty one, say), and a marker
    without the version would never match again."""
    loader, _ = wine_programs(arch)
    env = {k: v for k, v in os.environ.items() if k != "WINEPREFIX"}
    result = subprocess.run([loader, "--version"], env=env, capture_output=True, text=True, timeout=30)
    version = result.stdout.strip()
    if result.returncode != 0 or not version:
        raise HarnessError(f"{loader} --version gave no version ({result.returncode}): {result.stderr.strip()!r}")
    return version + TEMPLATE_RECIPE


def prefix_arch(prefix):
    """The architecture of an existing prefix; a missing one is made 32-bit."""
    try:
        with open(os.path.join(prefix, "system.reg"), errors="replace") as f:
            head = f.read(4096)
    except OSError:
        return "win32"
    return "win64" if "#arch=win64" in head else "win32"


def _read_text(path):
    with open(path) as f:
        return f.read()
