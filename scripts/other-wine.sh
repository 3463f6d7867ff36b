#!/usr/bin/env bash
# The other Debian release's Wine, for running the Wine scenarios under a second
# Wine version: on Debian 12 a Debian 13 root (Wine 10), on Debian 13 a Debian 12
# root (Wine 8), made with debootstrap from Debian's own packages.
#
#   other-wine.sh root         build the root once (cached), print its path
#   other-wine.sh run CMD...   run CMD in the root, in the current directory, as the calling user
#   other-wine.sh clean        remove build/other-wine/ (make clean), unless a run still uses it
#   other-wine.sh clean-cache  remove the project's cache, the root included (make clean-cache),
#                              unless a run still uses it
#
# The root lives in the calling user's cache, ${XDG_CACHE_HOME:-~/.cache}/<project>/other-wine/,
# once per machine and user rather than per clone, in a folder named by its
# recipe below: a changed recipe makes a new root (and removes the old one); a
# build cut short leaves no half-made root. The runs' own cache (XDG_CACHE_HOME,
# where the harness keeps this Wine's template prefixes) is the root's
# /var/cache/<project>/, the caller's, and goes with the root. Every run happens in private mount and pid
# namespaces: /proc, /dev, /dev/pts, /sys, a private /tmp and the work tree (at
# its own path, so the built programs are the ones tested) are mounted there and
# unmounted when the run ends; the namespaces go with the run's last process
# even when it is killed, so no mount and no process outlives it.
#
# Through sudo, what it makes for the calling user (the cache's folders and its
# lock, the root's /var/cache/<project>/) is that user's; only the root itself,
# and a build of it under way, are root's, and "clean-cache" removes them
# through the same sudo.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
PROJECT=$(sed -n 's/^project(\([A-Za-z0-9_]*\).*/\1/p' "$REPO/CMakeLists.txt")
# Without it the cache would be the whole of the caller's cache folder, which clean-cache removes.
[ -n "$PROJECT" ] || { echo "other-wine: no project(NAME ...) line in $REPO/CMakeLists.txt" >&2; exit 2; }
# The caller's: worked out before sudo, which hands it on.
CACHE_HOME=${XDG_CACHE_HOME:-$HOME/.cache}
CACHE_TOP=$CACHE_HOME/$PROJECT
CACHE=$CACHE_TOP/other-wine
# What the runs cache in the root (the other Wine's template prefixes), the
# caller's: in the root, so that the templates can share Wine's own files with it.
ROOT_CACHE=/var/cache
BUILD_DIR=$REPO/build/other-wine  # the runs' sessions, and an older clone's root
# What the root holds; any change here rebuilds it.
PACKAGES=(wine wine32:i386 wine64 fonts-wine python3 xvfb xauth x11-utils imagemagick)
RECIPE_VERSION=1

die() { echo "other-wine: $*" >&2; exit 2; }

host_codename() { . /etc/os-release && echo "${VERSION_CODENAME:-}"; }

other_codename() {
  case "$(host_codename)" in
    bookworm) echo trixie ;;
    trixie) echo bookworm ;;
    *) die "this machine is Debian '$(host_codename)': only Debian 12 (bookworm) and 13 (trixie) have another release to test with" ;;
  esac
}

# The Debian mirror this machine's apt already uses for its own release (a source
# of that suite signed by Debian's archive key, or unsigned), else debootstrap's
# own default.
host_mirror() {
  local codename uri
  codename=$(host_codename)
  uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v suite="$codename" '
      BEGIN { RS = ""; FS = "\n" }
      {
        uris = ""; ours = 0; key = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) uris = $i
          if ($i ~ /^Suites:/ && (" " $i " ") ~ (" " suite " ")) ours = 1
          if ($i ~ /^Signed-By:/) key = $i
        }
        split(uris, u, " ")
        if (ours && u[2] != "" && (key == "" || key ~ /debian-archive-keyring/)) { print u[2]; exit }
      }')
  if [ -z "$uri" ] && [ -r /etc/apt/sources.list ]; then
    uri=$(awk -v suite="$codename" '$1 == "deb" && $2 !~ /^\[/ && $3 == suite { print $2; exit }' /etc/apt/sources.list)
  fi
  echo "$uri"
}

recipe() { echo "$(other_codename) ${PACKAGES[*]} recipe $RECIPE_VERSION"; }

# Runs as pid 1 of fresh mount and pid namespaces: mounts, runs CMD in the root
# with chroot, then ends every process left and unmounts in reverse order.
# Anywhere else its teardown's kill -1 would reach every process of the machine:
# it refuses, before it mounts or signals anything.
inside() {
  local root=$1 user=$2 dir=$3 command_pid="" p
  shift 3
  [ $$ -eq 1 ] || die "__inside is in_root's own: it runs only as process 1 of a fresh pid namespace, and here it is process $$"
  local mounted=()
  mount_at() {  # mount_at TARGET MOUNT-ARGS...
    local target=$root$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
  }
  others_alive() {  # any process of this run but pid 1 that is not a zombie
    local stat
    for stat in "$root"/proc/[0-9]*/stat; do
      case "$stat" in "$root/proc/1/stat") continue ;; esac
      [ "$(cut -d')' -f2 "$stat" 2>/dev/null | cut -d' ' -f2)" = Z ] || return 0
    done 2>/dev/null
    return 1
  }
  teardown() {
    trap '' INT TERM
    [ -z "$command_pid" ] || kill -TERM "$command_pid" 2>/dev/null || true
    # What the command started gets 10 s to tidy up after it (the Wine harness's
    # watchdogs end their wineserver and remove their prefix), then it is ended.
    local tenths=0
    while others_alive && [ $tenths -lt 100 ]; do sleep 0.1; tenths=$((tenths + 1)); done
    kill -TERM -1 2>/dev/null || true  # from pid 1: every other process of this run
    sleep 0.2
    kill -KILL -1 2>/dev/null || true
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
      umount "${mounted[i]}" || umount -l "${mounted[i]}" || echo "other-wine: could not unmount ${mounted[i]}" >&2
    done
  }
  trap teardown EXIT
  trap 'exit 143' TERM
  mount_at /proc -t proc proc
  # The namespace's own /proc: fresh, it holds this process alone (a glob starts no process).
  for p in "$root"/proc/[0-9]*; do
    if [ "$p" != "$root/proc/1" ]; then
      trap - EXIT
      umount "$root/proc"
      die "__inside runs only as process 1 of a fresh pid namespace, and this one holds other processes"
    fi
  done
  mount_at /sys -t sysfs sysfs
  mount_at /dev --bind /dev
  mount_at /dev/pts --bind /dev/pts
  mount_at /dev/shm -t tmpfs tmpfs
  mount_at /tmp -t tmpfs -o mode=1777 tmpfs
  local cwd=/ cache=()
  if [ -n "$dir" ]; then
    mount_at "$dir" --bind "$dir"
    cwd=$PWD
  fi
  [ "$dir" = "" ] || cache=(XDG_CACHE_HOME="$ROOT_CACHE")
  local as=() home=()
  if [ "$user" != 0:0 ]; then
    as=(setpriv --reuid "${user%:*}" --regid "${user#*:}" --clear-groups)
    # The caller's home is not in the root (only the work tree is), and what
    # stands at its path there is root's: the command gets a home of its own in
    # the private /tmp, for what fontconfig and Wine keep under it.
    install -d -o "${user%:*}" -g "${user#*:}" -m 700 "$root/tmp/home"
    home=(-u XDG_CACHE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME HOME=/tmp/home)
  fi
  # The private /tmp is the command's temporary folder, whatever TMPDIR said outside.
  # In the background, so that the trap above runs as soon as a signal comes.
  chroot "$root" "${as[@]}" env -C "$cwd" -u TMPDIR "${home[@]}" "${cache[@]}" "$@" &
  command_pid=$!
  local status=0
  wait "$command_pid" || status=$?
  command_pid=""
  exit "$status"
}

# Runs CMD in ROOT with DIR bind-mounted: private namespaces whose first process
# is `inside`. Ctrl+C or SIGTERM is passed on to it as SIGTERM, and this waits
# for its teardown. Should this script be killed, unshare gets SIGKILL, so does
# its child, and the kernel ends the rest with the namespaces.
in_root() {
  local root=$1 user=$2 dir=$3 ns status=0 signalled=""
  shift 3
  # unshare itself holds off SIGINT and SIGTERM while it waits, so they go to its child.
  setpriv --pdeathsig KILL \
    unshare --mount --pid --fork --kill-child=SIGKILL "$0" __inside "$root" "$user" "$dir" "$@" &
  ns=$!
  forward() {
    signalled=$1
    local child
    for child in $(cat "/proc/$ns/task/$ns/children" 2>/dev/null); do kill -TERM "$child" 2>/dev/null || true; done
  }
  trap 'forward 130' INT
  trap 'forward 143' TERM
  while :; do
    status=0
    wait "$ns" || status=$?
    kill -0 "$ns" 2>/dev/null || break  # wait returned for a signal, not for the end
  done
  trap 'exit 130' INT
  trap 'exit 143' TERM
  [ -z "$signalled" ] || exit "$signalled"
  return "$status"
}

# Through sudo: CMD as the user who called sudo, so that what it makes is theirs.
as_caller() {
  if [ -n "${SUDO_UID:-}" ] && [ "$SUDO_UID" != 0 ]; then
    setpriv --reuid "$SUDO_UID" --regid "$SUDO_GID" --init-groups -- "$@"
  else
    "$@"
  fi
}

# Makes the cache folder (and build/) as the caller and opens its lock as fd 9.
# Read-only: root opens the caller's file, never makes or writes one there.
lock_cache() {
  as_caller mkdir -p "$CACHE"
  [ -e "$CACHE/.lock" ] || as_caller touch "$CACHE/.lock"
  exec 9<"$CACHE/.lock"
}

# Any mount, in any process's mount namespace (a run's are private), at or below
# the folder $1. mountinfo writes a space, tab, newline and backslash as octal escapes.
live_mount_under() {
  local escaped
  escaped=$(printf '%s' "$1" | sed 's/\\/\\134/g; s/ /\\040/g; s/\t/\\011/g' | sed ':a;N;$!ba;s/\n/\\012/g')
  # A process that ends meanwhile takes its mountinfo with it: not an error.
  { cat /proc/[0-9]*/mountinfo 2>/dev/null || true; } |
    TARGET=$escaped awk 'found == "" && ($5 == ENVIRON["TARGET"] || index($5, ENVIRON["TARGET"] "/") == 1) { found = $5 }
                         END { if (found != "") print found }'
}

# make clean's part: removes build/other-wine/, whose roots are root's, once no
# run and no build uses it. Only that folder, and never across a mount.
# clean-cache removes the whole cache ($1 the folder, $2 the make target named).
clean() {
  local folder=${1:-$BUILD_DIR} target=${2:-clean}
  [ -e "$folder" ] || return 0
  if [ -e "$CACHE/.lock" ]; then
    lock_cache
    flock -n 9 || die "$target: a root is being built in $CACHE: let it finish, then run make $target again"
  fi
  local held
  held=$(live_mount_under "$folder")
  [ -z "$held" ] || die "$target: a run still uses $folder (a mount at $(printf '%b' "$held")): let it end, then run make $target again"
  rm -rf --one-file-system "$folder"
}

# Sets ROOT to the cached root, building it first when it is missing or made by another recipe.
build_root() {
  local codename target mirror work
  codename=$(other_codename)
  target=$CACHE/$codename-$(recipe | sha256sum | cut -c1-16)
  command -v debootstrap >/dev/null || die "debootstrap is missing: run scripts/install-deps.sh"
  lock_cache
  flock 9  # one builder; concurrent runs wait for it
  ROOT=$target
  if [ -f "$target/.recipe" ] && [ "$(cat "$target/.recipe")" = "$(recipe)" ]; then
    return
  fi
  echo "other-wine: building a Debian $codename root with Wine in $target (once; a few minutes)" >&2
  # Also what a killed build left (under the lock no other build is under way),
  # and the roots of older recipes that no run uses.
  rm -rf --one-file-system "$target" "$CACHE/.$codename-"*
  local old
  for old in "$CACHE/$codename"-*; do
    [ -d "$old" ] && [ -z "$(live_mount_under "$old")" ] && rm -rf --one-file-system "$old"
  done
  work=$(mktemp -d "$CACHE/.$codename-XXXXXX")
  # Whatever ends the build, a half-made root is removed; nothing is mounted in
  # it outside the namespaces, so removing it never reaches the host's files.
  trap 'rm -rf --one-file-system "$work"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mirror=$(host_mirror)
  # debootstrap's own scripts use its target unquoted, so a work tree whose path holds
  # a space would fail: it builds at a plain path that the real folder is bound to,
  # in this namespace only (the bind ends with it).
  mkdir "$work/root"
  setpriv --pdeathsig KILL unshare --mount --propagation private sh -c '
      mount -t tmpfs -o size=1m,mode=0755 other-wine-build /mnt && mkdir /mnt/root &&
      mount --bind "$1" /mnt/root && exec debootstrap --variant=minbase "$2" /mnt/root ${3:+"$3"}' \
    sh "$work/root" "$codename" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    die "debootstrap failed; the end of its log:$(echo; tail -n 20 "$work/debootstrap.log")"
  in_root "$work/root" 0:0 "" sh -c '
      set -e
      dpkg --add-architecture i386
      apt-get update -q
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" </dev/null
      apt-get clean
      rm -rf /var/lib/apt/lists/*' sh "${PACKAGES[@]}" >"$work/packages.log" 2>&1 ||
    die "installing Wine in the root failed; the end of its log:$(echo; tail -n 20 "$work/packages.log")"
  recipe >"$work/root/.recipe"
  mv "$work/root" "$target"
  rm -rf --one-file-system "$work"
  trap - EXIT INT TERM
}

run() {
  local user=0:0
  [ $# -gt 0 ] || die "run: no command given"
  build_root
  exec 9>&-  # the build's lock: held only while building
  # Started through sudo: the command runs as the user who called sudo.
  if [ -n "${SUDO_UID:-}" ]; then user=$SUDO_UID:$SUDO_GID; fi
  install -d -o "${user%:*}" -g "${user#*:}" "$ROOT$ROOT_CACHE/$PROJECT"
  in_root "$ROOT" "$user" "$REPO" "$@"
}

# clean needs root only for what root made: a tree that is all the caller's, or
# none at all, is removed without sudo (a contributor without sudo can clean too).
if [ "${1:-}" = clean ] && [ "$(id -u)" -ne 0 ] &&
   [ -z "$(find "$BUILD_DIR" -xdev ! -user "$(id -u)" -print -quit 2>/dev/null)" ]; then
  clean
  exit 0
fi
if [ "${1:-}" = clean-cache ] && [ "$(id -u)" -ne 0 ] &&
   [ -z "$(find "$CACHE_TOP" -xdev ! -user "$(id -u)" -print -quit 2>/dev/null)" ]; then
  clean "$CACHE_TOP" clean-cache
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  # sudo drops PYTHONPATH (the scenarios' import path) even with --preserve-env,
  # so it is handed over by env. setpriv: should sudo be killed, this script is
  # too, and with it the run, as when it is killed itself.
  # The cache is the caller's, wherever sudo puts HOME.
  exec sudo --preserve-env -- setpriv --pdeathsig KILL -- env ${PYTHONPATH+"PYTHONPATH=$PYTHONPATH"} \
    XDG_CACHE_HOME="$CACHE_HOME" "$0" "$@"
fi
# Private namespaces start by making every mount private, which needs / to be a
# mount point: so it is on a machine or in a container, not in a plain chroot.
if [ "${1:-}" != __inside ] && [ "${1:-}" != clean ] && [ "${1:-}" != clean-cache ] && ! mountpoint -q /; then
  die "/ is no mount point here (a plain chroot?): bind-mount the root onto itself first"
fi
case "${1:-}" in
  root) build_root && echo "$ROOT" ;;
  run) shift; run "$@" ;;
  clean) clean ;;
  clean-cache) clean "$CACHE_TOP" clean-cache ;;
  __inside) shift; inside "$@" ;;
  *) die "usage: other-wine.sh root | run COMMAND... | clean | clean-cache" ;;
esac
