#!/usr/bin/env bash
# Runs the end-to-end suite: the real window (build/bin/tessaly-e2e) driven
# through WebKitWebDriver under Xvfb, with openbox as the window manager and
# a private D-Bus session; the frame tests of tests/e2e/wayland/ also under
# weston (scripts/in-weston.sh). Screenshots go to build/e2e-artifacts/.
#
#   tests/e2e/run.sh [TEST_FILE...]      (default: every tests/e2e/*.test.mjs)
#
# Builds tessaly-e2e into build/ first (TESSALY_E2E_NO_BUILD=1 skips that).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/node-env.sh

if [[ -z "${TESSALY_E2E_NO_BUILD:-}" ]]; then
  cmake -S . -B build -G Ninja -DTESSALY_E2E=ON > /dev/null
  cmake --build build --target tessaly-e2e
fi
rm -rf build/e2e-artifacts
mkdir -p build/e2e-artifacts

# The files given (or every X11 test), and then, when none were given or
# some are under tests/e2e/wayland/, the Wayland ones: under weston with its
# X11 back end (pointer input) and with its headless back end.
x11=()
wayland=()
for file in "$@"; do
  if [[ "$file" == *tests/e2e/wayland/* ]]; then wayland+=("$file"); else x11+=("$file"); fi
done
if (($# == 0)); then
  x11=(tests/e2e/*.test.mjs)
  wayland=(tests/e2e/wayland/*.test.mjs)
fi

node_test=(node --test --test-concurrency=1 --test-timeout=300000)
status=0
if ((${#x11[@]})); then bash scripts/in-window.sh "${node_test[@]}" "${x11[@]}" || status=1; fi
if ((${#wayland[@]})); then
  echo "== end to end under Wayland (weston, X11 back end) =="
  bash scripts/in-weston.sh "${node_test[@]}" "${wayland[@]}" || status=1
  echo "== end to end under Wayland (weston, headless back end) =="
  bash scripts/in-weston.sh --headless "${node_test[@]}" "${wayland[@]}" || status=1
fi
exit "$status"
