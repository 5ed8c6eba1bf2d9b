#!/usr/bin/env bash
# Builds and runs the Media Renamer's run benchmark in the real window
# under Xvfb with openbox.
#   bench/media_renamer/run.sh [--passes N] [--files N]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja -DTESSALY_E2E=ON > /dev/null
cmake --build build -j8 --target tessaly-e2e bench-mr-direct
exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- bash -c '
  openbox > /dev/null 2>&1 &
  sleep 0.5
  NO_AT_BRIDGE=1 node bench/media_renamer/run.mjs "$@"
' bench "$@"
