#!/usr/bin/env bash
# Builds and runs the start-up benchmark under Xvfb with openbox.
#   bench/startup/run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja > /dev/null
cmake --build build --target bench-startup
exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- bash -c '
  openbox > /dev/null 2>&1 &
  sleep 0.5
  build/bin/bench-startup "$@"
' bench "$@"
