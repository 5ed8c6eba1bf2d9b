#!/usr/bin/env bash
# Runs one command on a private display (scripts/x-display.sh), openbox as the
# window manager and a private D-Bus session, as the end-to-end suite and
# the window benchmarks need. Exits with the command's status.
#   scripts/in-window.sh COMMAND [ARGS...]
set -euo pipefail
exec bash "$(dirname "$0")/x-display.sh" dbus-run-session -- bash -c '
  openbox > /dev/null 2>&1 &
  wm=$!
  # Ready once it has claimed the screen as its window manager.
  until xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"; do
    kill -0 "$wm" 2> /dev/null || { echo "in-window: openbox did not start" >&2; exit 1; }
    sleep 0.05
  done
  status=0
  NO_AT_BRIDGE=1 "$@" || status=$?
  kill "$wm" 2> /dev/null || true
  exit "$status"
' in-window "$@"
