#!/usr/bin/env bash
# Runs one command on a private display: Xvfb (1600x1000), openbox as the
# window manager and a private D-Bus session, as the end-to-end suite and
# the window benchmarks need. Exits with the command's status.
#   scripts/in-window.sh COMMAND [ARGS...]
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- bash -c '
  openbox > /dev/null 2>&1 &
  wm=$!
  sleep 0.5
  status=0
  NO_AT_BRIDGE=1 "$@" || status=$?
  kill "$wm" 2> /dev/null || true
  exit "$status"
' in-window "$@"
