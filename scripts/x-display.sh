#!/usr/bin/env bash
# Runs one command on a private X display: an Xvfb of its own (1600x1000x24),
# on a display number the server picks itself once it is ready (-displayfd),
# so that any number of these may start side by side; the server ends with
# the command. Exits with the command's status.
#   scripts/x-display.sh COMMAND [ARGS...]
set -euo pipefail
ready="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3> "$ready" > /dev/null 2>&1 &
server=$!
stop() {
  kill "$server" 2> /dev/null || true
  wait "$server" 2> /dev/null || true
  rm -f "$ready"
}
trap stop EXIT
# The server writes its display number, then a newline, once it accepts clients.
until (($(wc -l < "$ready") > 0)); do
  kill -0 "$server" 2> /dev/null || { echo "x-display: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
export DISPLAY=":$(head -n 1 "$ready")"
unset XAUTHORITY
status=0
"$@" || status=$?
exit "$status"
