#!/usr/bin/env bash
# Builds everything and runs every test: back end (ctest), page (vitest), the
# install and package checks, and end to end in the real window under Xvfb
# (X11 and Wayland).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/node-env.sh  # after the set-up, which may have installed tools/node/
bash scripts/build.sh

status=0
echo "== back end =="
ctest --test-dir build --output-on-failure -j "$(nproc)" || status=1

if [[ -f ui/package.json ]]; then
  echo "== page =="
  (cd ui && npm test --silent) || status=1
fi

echo "== desktop: install, package, start and end =="
bash tests/desktop/run.sh || status=1

if [[ -x tests/e2e/run.sh ]]; then
  echo "== end to end =="
  tests/e2e/run.sh || status=1
fi

echo "== fuzz targets (short run) =="
FUZZ_SECONDS="${FUZZ_SECONDS:-15}" bash scripts/fuzz.sh || status=1

exit $status
