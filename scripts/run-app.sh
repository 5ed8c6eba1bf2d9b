#!/usr/bin/env bash
# Builds Tessaly and starts it; under a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- build/bin/tessaly
fi
exec build/bin/tessaly
