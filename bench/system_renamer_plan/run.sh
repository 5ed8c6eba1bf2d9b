#!/usr/bin/env bash
# Builds and runs the System Renamer's whole-session preview benchmark in the
# real window under Xvfb with openbox.
#   bench/system_renamer_plan/run.sh [--passes N]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/node-env.sh
cmake -S . -B build -G Ninja -DTESSALY_E2E=ON > /dev/null
cmake --build build --target tessaly-e2e bench-sr-plan-direct
exec bash scripts/in-window.sh node bench/system_renamer_plan/run.mjs "$@"
