#!/usr/bin/env bash
# Installs what the build and the tests need, by Debian package name.
# Idempotent: anything already present is skipped.
set -euo pipefail

# The same names on Debian 12 and 13. gmock has its own package on both (on 13
# libgtest-dev no longer brings it); git: the release check reads the commit's
# time; debootstrap: the root of the other release's Wine (scripts/other-wine.sh).
packages=(
  cmake make g++ libgtest-dev libgmock-dev git
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  clang lld llvm libclang-rt-dev clang-tidy
  wine wine32:i386 wine64 fonts-wine xvfb xauth x11-utils imagemagick python3
  debootstrap
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps: enabling the i386 architecture"
  as_root dpkg --add-architecture i386
  as_root apt-get update -q
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  [ "${updated:-0}" = 1 ] || as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
