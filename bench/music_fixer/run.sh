#!/usr/bin/env bash
# Builds and runs the Music Fixer's load benchmark in the real window under
# Xvfb with openbox.
#   bench/music_fixer/run.sh [--passes N]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/node-env.sh
cmake -S . -B build -G Ninja -DTESSALY_E2E=ON > /dev/null
cmake --build build --target tessaly-e2e bench-mf-direct
exec bash scripts/in-window.sh node bench/music_fixer/run.mjs "$@"
