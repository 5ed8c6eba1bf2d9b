#!/usr/bin/env bash
# Runs the end-to-end suite: the real window (build/bin/tessaly-e2e) driven
# through WebKitWebDriver under Xvfb, with openbox as the window manager and
# a private D-Bus session. Screenshots go to build/e2e-artifacts/.
#
#   tests/e2e/run.sh [TEST_FILE...]      (default: every tests/e2e/*.test.mjs)
#
# Builds tessaly-e2e into build/ first (TESSALY_E2E_NO_BUILD=1 skips that).
set -euo pipefail
cd "$(dirname "$0")/../.."

if [[ -z "${TESSALY_E2E_NO_BUILD:-}" ]]; then
  cmake -S . -B build -G Ninja -DTESSALY_E2E=ON > /dev/null
  cmake --build build --target tessaly-e2e
fi
rm -rf build/e2e-artifacts
mkdir -p build/e2e-artifacts

files=("$@")
if ((${#files[@]} == 0)); then files=(tests/e2e/*.test.mjs); fi

exec bash scripts/in-window.sh node --test --test-concurrency=1 --test-timeout=180000 "${files[@]}"
