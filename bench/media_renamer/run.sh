#!/usr/bin/env bash
# Builds and runs the Media Renamer's run benchmark in the real window
# under Xvfb with openbox.
#   bench/media_renamer/run.sh [--passes N] [--files N]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/node-env.sh
cmake -S . -B build -G Ninja -DTESSALY_E2E=ON > /dev/null
cmake --build build -j8 --target tessaly-e2e bench-mr-direct
exec bash scripts/in-window.sh node bench/media_renamer/run.mjs "$@"
