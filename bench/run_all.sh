#!/usr/bin/env bash
# Runs every benchmark (bench/<name>/bench.py) and prints its figures;
# options (--runs N, --seconds S, --smoke) go to every script.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
found=0
for script in bench/*/bench.py; do
  [ -x "$script" ] || continue
  found=1
  echo "== $script"
  "$script" "$@" || status=1
done
if [ "$found" = 0 ]; then
  echo "bench: no benchmarks found (bench/*/bench.py)" >&2
  exit 1
fi
exit $status
