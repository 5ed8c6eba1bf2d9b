#!/usr/bin/env bash
# The command channel's cost: one preview_rename_batch of N paths through the
# real window (the page's own text form, and the value form for reference)
# against the same call through tsl-invoke as a whole process.
#   bench/channel/run.sh [--paths N] [--rounds R]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/node-env.sh
cmake -S . -B build -G Ninja -DTESSALY_E2E=ON > /dev/null
cmake --build build --target tessaly-e2e tsl-invoke
exec bash scripts/in-window.sh node bench/channel/channel.bench.mjs "$@"
