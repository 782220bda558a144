#!/usr/bin/env bash
# Runs a command on the X server of $DISPLAY (run under xvfb-run) with openbox managing its windows, the way a
# desktop places, frames and closes them.
set -uo pipefail
state="$(mktemp -d)"
XDG_CONFIG_HOME="$state" XDG_CACHE_HOME="$state" openbox --sm-disable >"$state/openbox.log" 2>&1 &
wm=$!
cleanup() { kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -rf "$state"; }
trap cleanup EXIT
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "FAIL: openbox did not start"
  cat "$state/openbox.log"
  exit 1
fi
"$@"
