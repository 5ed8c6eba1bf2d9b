#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the browser: runs the test build of
# the app with the data folder the test chose, and records its exit status.
#
#   launch.sh [--data-dir DIR] [--exit-file FILE]
#
# The binary is $TESSALY_E2E_BINARY (set by the suite for the driver).
data_dir=""
exit_file=""
while (($#)); do
  case "$1" in
    --data-dir) data_dir="$2"; shift 2 ;;
    --exit-file) exit_file="$2"; shift 2 ;;
    *) shift ;;
  esac
done
# Desktop settings in memory only: no run sees what an earlier one changed
# (the file chooser, for one, remembers how it was left).
export TESSALY_DATA_DIR="$data_dir" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
"${TESSALY_E2E_BINARY:?}" &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT HUP
while :; do
  wait "$pid"
  status=$?
  kill -0 "$pid" 2>/dev/null || break
done
if [[ -n "$exit_file" ]]; then echo "$status" > "$exit_file"; fi
exit "$status"
