"""Wine's programs, the environment of a prefix, and cached template prefixes."""

import fcntl
import os
import shutil
import subprocess
import tempfile

from .process import HarnessError, run_logged
from .xvfb import Xvfb

# Changes whenever the way a template is made changes, so old caches are rebuilt.
TEMPLATE_RECIPE = " recipe 5"
WINE_FONT_DIR = "/usr/share/wine/fonts"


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


def ensure_template(build_root, arch="win32"):
    """Builds the cached template prefix of this architecture under build_root once.

    Creating a prefix takes many seconds; copying the template is instant.
    A lock makes concurrent scenario runs wait for one builder."""
    root = os.path.join(build_root, "wine-template")
    os.makedirs(root, exist_ok=True)
    target = os.path.join(root, arch)
    loader, server = wine_programs(arch)
    version = _template_version(arch)
    marker = os.path.join(target, ".template-ready")
    with open(os.path.join(root, f".{arch}.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(marker) and _read_text(marker) == version:
            return target
        shutil.rmtree(target, ignore_errors=True)
        work = tempfile.mkdtemp(prefix=f"{arch}-", dir=root)
        prefix = os.path.join(work, "prefix")
        try:
            xvfb = Xvfb()
            try:
                env = prefix_env(prefix, arch, xvfb.display)
                result = run_logged([loader, "wineboot", "-i"], env, 180, "wineboot")
                run_logged([env["WINESERVER"], "-w"], env, 120, "wineserver -w")
                if result.returncode != 0 or not os.path.exists(os.path.join(prefix, "system.reg")):
                    raise HarnessError(f"wineboot failed ({result.returncode}): {result.stdout[-2000:]!r}")
            finally:
                subprocess.run([server, "-k"], env=prefix_env(prefix, arch, None),
                               capture_output=True, timeout=30, check=False)
                xvfb.stop()
        except BaseException:
            shutil.rmtree(work, ignore_errors=True)  # a half-made prefix (say after Ctrl+C) is no template
            raise
        _install_dialog_fonts(prefix)
        os.rename(prefix, target)
        shutil.rmtree(work, ignore_errors=True)
        with open(marker, "w") as f:
            f.write(version)
        return target


def template_ready(build_root, arch="win32"):
    """True when ensure_template would find this template built and current."""
    marker = os.path.join(build_root, "wine-template", arch, ".template-ready")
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
