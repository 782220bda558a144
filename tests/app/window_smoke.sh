#!/usr/bin/env bash
# Starts the real desktop tool on the X server of $DISPLAY (run under xvfb-run) and checks its window as the
# server sees it: found by its title, mapped, 734 by 271, centred on the screen.
set -uo pipefail
binary="$1"
title="GoBD-Datei entschlüsseln"

"$binary" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT

info=""
for _ in $(seq 1 150); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program ended before its window appeared"
    exit 1
  fi
  info="$(xwininfo -name "$title" 2>/dev/null)" && grep -q 'Map State: IsViewable' <<<"$info" && break
  info=""
  sleep 0.1
done
if [ -z "$info" ]; then
  echo "FAIL: no visible window titled \"$title\""
  exit 1
fi

field() { sed -n "s/^ *$1: *//p" <<<"$info" | head -n1; }
width="$(field Width)"
height="$(field Height)"
left="$(field 'Absolute upper-left X')"
top="$(field 'Absolute upper-left Y')"
screen="$(xwininfo -root | sed -n 's/^ *-geometry \([0-9]*\)x\([0-9]*\).*/\1 \2/p')"
read -r screenWidth screenHeight <<<"$screen"

echo "window \"$title\": ${width}x${height} at ${left},${top} on a ${screenWidth}x${screenHeight} screen"
status=0
if [ "$width" != 734 ] || [ "$height" != 271 ]; then
  echo "FAIL: the client area is ${width}x${height}, not 734x271"
  status=1
fi
centre_ok() { local offset=$(( ($2 - $3) / 2 - $1 )); [ "${offset#-}" -le 2 ]; }
if ! centre_ok "$left" "$screenWidth" "$width" || ! centre_ok "$top" "$screenHeight" "$height"; then
  echo "FAIL: the window is not centred"
  status=1
fi
[ $status -eq 0 ] && echo "PASS"
exit $status
