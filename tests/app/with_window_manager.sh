#!/usr/bin/env bash
# Runs a command on the X server of $DISPLAY (run under xvfb-run) with openbox managing its windows, the way a
# desktop places, frames and closes them. A window manager that does not come up (a busy machine, an X server
# that went away under it) is started again, up to three times.
set -uo pipefail
state="$(mktemp -d)"
wm=""
cleanup() {
  [ -n "$wm" ] && { kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; }
  rm -rf "$state"
}
trap cleanup EXIT
managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for attempt in 1 2 3; do
  XDG_CONFIG_HOME="$state" XDG_CACHE_HOME="$state" openbox --sm-disable >"$state/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 1 100); do
    managed && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
  managed && break
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  wm=""
done
if ! managed; then
  echo "FAIL: openbox did not start"
  cat "$state/openbox.log"
  exit 1
fi
"$@"
