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
[ "$found" = 1 ] || echo "bench: no benchmarks found"
exit $status
