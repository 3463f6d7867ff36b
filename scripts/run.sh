#!/usr/bin/env bash
# Starts the built programs under Wine: on the current display when there is
# one, else in a private prefix on a private Xvfb, saving pictures of both
# windows to build/screenshots/ (see scripts/run_demo.py).
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 scripts/run_demo.py "$@"
