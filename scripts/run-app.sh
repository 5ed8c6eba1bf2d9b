#!/usr/bin/env bash
# Builds Tessaly (the app alone) and starts it; under a virtual display when
# there is none. Installs only what the app needs to build and run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh app
source scripts/node-env.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DTESSALY_BUILD_HOST=ON \
  -DTESSALY_BUILD_TESTS=OFF -DTESSALY_BUILD_BENCH=OFF -DTESSALY_NPM="$(command -v npm)"
cmake --build build -j "$(nproc)" --target tessaly
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec bash scripts/x-display.sh dbus-run-session -- build/bin/tessaly
fi
exec build/bin/tessaly
