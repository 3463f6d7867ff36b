#!/usr/bin/env python3
"""Writes the release zip: the given files and their SHA256SUMS.

The same inputs give the same zip bytes: entries in name order, each with the
release time, the same permissions and the same compression, and nothing taken
from the files' own time stamps or owners.
"""
import argparse
import hashlib
import os
import subprocess
import time
import zipfile

# The earliest time a zip entry can hold; used when nothing better is known.
EARLIEST_ZIP_TIME = 315532800  # 1980-01-01 00:00:00 UTC


def release_time(source_dir):
    """SOURCE_DATE_EPOCH when the packager sets it, else the time of the source
    tree's commit, else a fixed date."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        def git(*args):
            return subprocess.run(["git", "-C", source_dir, *args], capture_output=True,
                                  text=True, check=True).stdout.strip()
        # Only a checkout of these sources counts, not a repository that merely encloses a copy.
        if os.path.samefile(git("rev-parse", "--show-toplevel"), source_dir):
            return int(git("log", "-1", "--format=%ct"))
    except (OSError, subprocess.CalledProcessError, ValueError):
        pass
    return EARLIEST_ZIP_TIME


def shipped_bytes(path):
    """A file's bytes as shipped. Text files get Windows line ends whatever the
    checkout holds: Notepad before Windows 10 1809 shows a file with bare LF
    line ends as one long line, and players of an old game may run old Windows."""
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".txt"):
        data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data


def sha256sums(entries):
    """The sha256sum listing ("<hex>  <name>") of the entries, in their order."""
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in entries).encode()


def write_zip(out_path, entries, when):
    stamp = time.gmtime(max(when, EARLIEST_ZIP_TIME))[:6]
    tmp = out_path + ".tmp"
    with zipfile.ZipFile(tmp, "w") as zf:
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
    parser.add_argument("--source-dir", required=True, help="the source tree, for the release time")
    parser.add_argument("--output", required=True, help="the zip to write")
    parser.add_argument("files", nargs="+", help="the files to ship, each under its own name")
    args = parser.parse_args()

    entries = sorted((os.path.basename(p), shipped_bytes(p)) for p in args.files)
    entries.append(("SHA256SUMS", sha256sums(entries)))
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    write_zip(args.output, entries, release_time(args.source_dir))
    print(f"dist: wrote {args.output}")


if __name__ == "__main__":
    main()
