#!/usr/bin/env bash
# Starts the built programs under Wine: on the current display when there is
# one, else on a private Xvfb, saving screenshots to build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 scripts/run_demo.py "$@"
