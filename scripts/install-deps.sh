#!/usr/bin/env bash
# Installs what the build and the tests need, by Debian package name.
# "install-deps.sh dist" installs only what make dist needs: the gcc cross
# build of the programs, and the packer with git, which names the commit;
# "install-deps.sh unit" only what the native unit tests need (make unit).
# Idempotent: anything already present is skipped. It never removes a package:
# should one stand in the way, apt-get stops and nothing is changed.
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
unit_packages=(cmake make g++ libgtest-dev libgmock-dev)

case "${1:-all}" in
  all) ;;
  dist) packages=("${dist_packages[@]}") ;;
  unit) packages=("${unit_packages[@]}") ;;
  *) echo "install-deps: unknown set '$1' (all, dist or unit)" >&2; exit 2 ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

# Only Wine's 32-bit half comes from the i386 architecture.
add_i386=0
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  add_i386=1
fi

# One line of what is to come, before sudo asks for a password.
how="with apt-get"
[ "$(id -u)" -eq 0 ] || how="with apt-get through sudo"
[ $add_i386 = 0 ] || how="$how, enabling the i386 architecture for Wine's 32-bit half"
echo "install-deps: installing ${missing[*]} ($how)"

if [ $add_i386 = 1 ]; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends --no-remove "${missing[@]}" </dev/null
