#!/usr/bin/env bash
# Configures and builds everything into build/ (binaries in build/bin/):
# the app, tsl-invoke, the tests and the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
BUILD_TYPE="${BUILD_TYPE:-Release}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DTESSALY_BUILD_HOST=ON \
  -DTESSALY_BUILD_TESTS=ON -DTESSALY_BUILD_BENCH=ON -DTESSALY_NPM="$(command -v npm)" "$@"
cmake --build build -j "$(nproc)"
