#!/usr/bin/env bash
# Installs what the build and the tests need, by Debian package name.
# "install-deps.sh dist" installs only what make dist needs: the gcc cross
# build of the programs, and the packer with git, which names the commit.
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
dist_packages=(cmake make g++-mingw-w64-i686 binutils-mingw-w64-i686 python3 git)

case "${1:-all}" in
  all) ;;
  dist) packages=("${dist_packages[@]}") ;;
  *) echo "install-deps: unknown set '$1' (all or dist)" >&2; exit 2 ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Only Wine's 32-bit half comes from the i386 architecture.
if [[ " ${packages[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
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
