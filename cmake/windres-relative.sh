#!/bin/sh
# GNU windres hands its include folders and its input to the preprocessor
# through a shell, escaping only some characters: a clone under a folder whose
# name holds ( ) ' " & or the like breaks every resource. The object's folder
# and the sources share the clone's folder, so as paths relative to the folder
# windres runs in they hold only the project's own names.
set -eu
windres=${WINDRES:-i686-w64-mingw32-windres}
n=$#
while [ "$n" -gt 0 ]; do
  arg=$1
  shift
  case $arg in
    /*) arg=$(realpath -m --relative-to=. -- "$arg") ;;
    -I/*) arg=-I$(realpath -m --relative-to=. -- "${arg#-I}") ;;
  esac
  set -- "$@" "$arg"
  n=$((n - 1))
done
exec "$windres" "$@"
