#!/usr/bin/env bash
# Builds and runs the start-up benchmark under Xvfb with openbox.
#   bench/startup/run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja > /dev/null
cmake --build build --target bench-startup
exec bash scripts/in-window.sh build/bin/bench-startup "$@"
