#!/usr/bin/env python3
"""Writes the release zip: the given files and their SHA256SUMS.

The zip and its README name the release: the version, the commit of the
sources (taken from git, "-dirty" after it when tracked files differ from that
commit) and the Debian release that built it, whose compilers decide the
programs' bytes. The same inputs and commit give the same zip bytes: entries in
name order, each with the commit's time, the same permissions and the same
compression, and nothing taken from the files' own time stamps or owners.
Sources outside a git checkout name their commit with SOURCE_COMMIT and its
time with SOURCE_DATE_EPOCH (git log -1 --format=%ct), and then give the bytes
that the checkout gives.
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import time
import zipfile

# The earliest time a zip entry can hold; used when nothing better is known.
EARLIEST_ZIP_TIME = 315532800  # 1980-01-01 00:00:00 UTC


# Hex digits of the commit that the release names: a fixed count, so that the
# text does not grow with the repository as git's own abbreviation does.
COMMIT_DIGITS = 12
COMMIT_FORM = re.compile(r"[0-9a-f]{%d}(-dirty)?" % COMMIT_DIGITS)


class NoCommit(Exception):
    """The sources' commit, or its time, cannot be told; the text says why, in one line."""


def git(source_dir, *args):
    return subprocess.run(["git", "-C", source_dir, *args], capture_output=True, text=True,
                          check=True).stdout.strip()


def is_checkout(source_dir):
    """True when source_dir is the top of a git checkout, not a copy that a
    repository merely encloses."""
    try:
        return os.path.samefile(git(source_dir, "rev-parse", "--show-toplevel"), source_dir)
    except (OSError, subprocess.CalledProcessError):
        return False


def release_time(source_dir):
    """SOURCE_DATE_EPOCH when the packager sets it, else the time of the source
    tree's commit. Sources outside a checkout must be given it: a guessed time
    would give other bytes than the checkout of the same commit."""
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given:
        if not given.isdigit():
            raise NoCommit(f"SOURCE_DATE_EPOCH={given} is no time: give the commit's, in seconds since 1970 "
                           "(git log -1 --format=%ct)")
        return int(given)
    if is_checkout(source_dir):
        return int(git(source_dir, "log", "-1", "--format=%ct"))
    raise NoCommit(f"{source_dir} is no git checkout: set SOURCE_DATE_EPOCH to the commit's time "
                   "(git log -1 --format=%ct, in its checkout), so that the zip is the bytes its checkout gives")


def build_system(os_release="/etc/os-release", debian_version="/etc/debian_version"):
    """The system that builds the zip, as its README names it: "Debian 12.11
    (bookworm)", the Debian version from debian_version and the release's
    code name from os-release; another system by its own name."""
    fields = {}
    try:
        with open(os_release) as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                fields[key] = value.strip('"')
    except OSError:
        pass
    if fields.get("ID") == "debian":
        try:
            with open(debian_version) as f:
                version = f.read().strip()
        except OSError:
            version = fields.get("VERSION_ID", "")
        codename = fields.get("VERSION_CODENAME")
        return " ".join(filter(None, ["Debian", version, f"({codename})" if codename else ""]))
    return fields.get("PRETTY_NAME") or "a system that is not Debian"


def source_commit(source_dir):
    """The commit the sources are, as the release names it.

    SOURCE_COMMIT when the packager sets it (sources copied out of their
    checkout), else git's HEAD, with "-dirty" when a tracked file differs from
    it: such a zip is no commit's, and no one else can rebuild its bytes.
    Untracked files do not count; build/ is one."""
    given = os.environ.get("SOURCE_COMMIT")
    if given:
        if not COMMIT_FORM.fullmatch(given):
            raise NoCommit(f"SOURCE_COMMIT={given} is not {COMMIT_DIGITS} lower-case hex digits "
                           "(with -dirty after them for changed sources)")
        return given
    advice = "build from a git clone, or set SOURCE_COMMIT to the commit these sources are"
    try:
        top = git(source_dir, "rev-parse", "--show-toplevel")
        if not os.path.samefile(top, source_dir):
            raise NoCommit(f"{source_dir} is no checkout of its own (it lies inside {top}): {advice}")
        commit = git(source_dir, "rev-parse", "HEAD")[:COMMIT_DIGITS]
        changed = git(source_dir, "status", "--porcelain", "--untracked-files=no")
    except OSError:
        raise NoCommit("git is not installed, and the release names the commit it is built from: "
                       "install git (apt-get install git)") from None
    except subprocess.CalledProcessError as e:
        reason = (e.stderr.strip().splitlines() or ["git failed"])[0]
        raise NoCommit(f"{source_dir} gives no commit ({reason}): {advice}") from None
    return commit + ("-dirty" if changed else "")


def shipped_name(path):
    """The name a file ships under: a template (name.in) ships filled in, as name."""
    name = os.path.basename(path)
    return name[:-len(".in")] if name.endswith(".in") else name


def shipped_bytes(path, fields):
    """A file's bytes as shipped. A template gets its @FIELD@s filled in; every
    one must be known, so that no placeholder reaches a player. Text files get
    Windows line ends whatever the checkout holds: Notepad before Windows 10
    1809 shows a file with bare LF line ends as one long line, and players of
    an old game may run old Windows."""
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".in"):
        def fill(match):
            field = match.group(1).decode()
            if field not in fields:
                raise KeyError(f"{path}: no value for @{field}@")
            return fields[field].encode()
        data = re.sub(rb"@([A-Z_]+)@", fill, data)
    if shipped_name(path).endswith(".txt"):
        data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data


def sha256sums(entries):
    """The sha256sum listing ("<hex>  <name>") of the entries, in their order."""
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in entries).encode()


def write_zip(out_path, entries, when, comment):
    stamp = time.gmtime(max(when, EARLIEST_ZIP_TIME))[:6]
    tmp = out_path + ".tmp"
    with zipfile.ZipFile(tmp, "w") as zf:
        zf.comment = comment.encode("ascii")
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the permissions below are what unzip sets
            info.external_attr = 0o100644 << 16
            # Deflate's bytes follow from the level and the zlib in use, as the
            # programs' bytes follow from the compiler: same toolchain, same zip.
            info.compress_type = zipfile.ZIP_DEFLATED
            zf.writestr(info, data, compresslevel=9)
    os.replace(tmp, out_path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True, help="the source tree, for the release time and commit")
    parser.add_argument("--output", required=True, help="the zip to write")
    parser.add_argument("--name", required=True, help="the project's name")
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("files", nargs="+", help="the files to ship, each under its own name (name.in filled in)")
    args = parser.parse_args()

    # Both are looked at before either refuses, so that one refusal names all that is missing.
    found, missing = [], []
    for find in (source_commit, release_time):
        try:
            found.append(find(args.source_dir))
        except NoCommit as e:
            missing.append(str(e))
    if missing:
        print("dist: " + "; and ".join(missing), file=sys.stderr)
        return 1
    commit, when = found
    system = build_system()
    fields = {"VERSION": args.version, "COMMIT": commit, "SYSTEM": system}
    entries = sorted((shipped_name(p), shipped_bytes(p, fields)) for p in args.files)
    entries.append(("SHA256SUMS", sha256sums(entries)))
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    comment = f"{args.name} {args.version} for 32-bit Windows, built from commit {commit} on {system}"
    write_zip(args.output, entries, when, comment)
    print(f"dist: wrote {args.output} ({comment})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
