#!/usr/bin/env bash
# Runs one command in a private Wayland session of Debian's weston, as the
# end-to-end frame tests need, and exits with the command's status.
#
#   scripts/in-weston.sh [--headless] COMMAND [ARGS...]
#
# By default weston runs with its X11 back end inside a private Xvfb
# (scripts/x-display.sh; its output window covers the 1600x1000 screen at
# 0,0), which turns the X pointer into a Wayland seat: xdotool's presses and
# moves reach the app as on a desktop. With --headless it runs
# with its headless back end, which has no seat (no pointer input at all).
# The command sees WAYLAND_DISPLAY and GDK_BACKEND=wayland, a private
# XDG_RUNTIME_DIR and D-Bus session, and TESSALY_WAYLAND_INPUT=1 when the
# pointer reaches the app.
set -euo pipefail
backend=x11-backend.so
if [[ "${1:-}" == --headless ]]; then
  backend=headless-backend.so
  shift
fi
exec bash "$(dirname "$0")/x-display.sh" dbus-run-session -- bash -c '
  backend="$1"
  shift
  runtime="$(mktemp -d)"
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR="$runtime"
  options=(--backend="$backend" --socket=tessaly-wayland --width=1600 --height=1000 --idle-time=0)
  weston "${options[@]}" > "$runtime/weston.log" 2>&1 &
  compositor=$!
  for _ in $(seq 1 100); do
    [[ -S "$runtime/tessaly-wayland" ]] && break
    sleep 0.1
  done
  [[ "$backend" == x11-backend.so ]] && export TESSALY_WAYLAND_INPUT=1
  status=0
  WAYLAND_DISPLAY=tessaly-wayland GDK_BACKEND=wayland NO_AT_BRIDGE=1 "$@" || status=$?
  kill "$compositor" 2> /dev/null || true
  wait "$compositor" 2> /dev/null || true
  rm -rf "$runtime"
  exit "$status"
' in-weston "$backend" "$@"
