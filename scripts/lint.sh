#!/usr/bin/env bash
# clang-tidy, with the checks in .clang-tidy, over the product's sources as each
# given build compiles them; any finding fails. Each build must be configured
# with CMAKE_EXPORT_COMPILE_COMMANDS (the native and win32-clang presets are).
#   scripts/lint.sh [-j N] <build dir>...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The product's folders: every .cpp in them is linted, and findings in the
# headers they hold are reported too. Tests, benchmarks and tools are not product.
product_dirs=(switchdesk trainer gamecheck)

jobs=$(nproc)
if [ "${1:-}" = -j ]; then jobs=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [-j N] <build dir>..." >&2; exit 2; }

escaped_root=$(printf '%s' "$root" | sed 's/[][\\.^$*+?(){}|]/\\&/g')
product_regex="^$escaped_root/($(IFS='|'; echo "${product_dirs[*]}"))/"

sources=""
for dir in "${product_dirs[@]}"; do
  [ -d "$dir" ] && sources+=$(find "$dir" -name '*.cpp' -printf "$root/%p\n")$'\n'
done

status=0
linted=""
for build in "$@"; do
  database=$build/compile_commands.json
  [ -f "$database" ] || { echo "lint: $database missing: configure $build first" >&2; exit 2; }
  files=$(python3 -c 'import json, re, sys
for entry in json.load(open(sys.argv[1])):
    if re.match(sys.argv[2], entry["file"]): print(entry["file"])' "$database" "$product_regex" | sort -u)
  linted+="$files"$'\n'
  echo "lint: $(printf '%s' "$files" | grep -c .) files as $build compiles them"
  # clang's own "N warnings generated." counts every warning it suppressed in system headers: noise.
  # A finding fails the lint, so it goes to standard error with clang-tidy's own errors.
  # One file a line: a clone's path may hold spaces.
  printf '%s' "$files" |
    xargs -r -d '\n' -P "$jobs" -n 1 clang-tidy -p "$build" --quiet --warnings-as-errors='*' --header-filter="$product_regex" \
      2> >(grep -Ev '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$' >&2) >&2 ||
    status=1
done

# A source that no build compiles is one that lint would silently skip.
unbuilt=$(comm -23 <(printf '%s' "$sources" | grep . | sort) <(printf '%s' "$linted" | grep . | sort -u) || true)
if [ -n "$unbuilt" ]; then
  echo "lint: not in any given build, so not linted:" >&2
  printf '%s\n' "$unbuilt" | sed 's|^|  |' >&2
  status=1
fi

[ $status -eq 0 ] && echo "lint: no findings"
exit $status
