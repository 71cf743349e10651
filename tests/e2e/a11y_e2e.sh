#!/usr/bin/env bash
# The panel as a screen reader and a keyboard user meet it: the real program
# under Xvfb with a tray (trayer), the accessibility bus (at-spi2-core) and the
# reference service. One click on the icon opens the panel; from there
# a11y_e2e.py reads the accessibility tree and works the panel with keys alone.
#   a11y_e2e.sh APP SERVICE PORT OUTDIR
# APP is a build of the program whose service lives at 127.0.0.1:PORT.
# ZORVEL_E2E_DISPLAY=N runs Xvfb on :N instead of the first free display.
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 APP SERVICE PORT OUTDIR" >&2
  exit 2
fi
APP=$1 SERVICE=$2 PORT=$3 OUT=$4
HERE=$(cd "$(dirname "$0")" && pwd)

# A session bus of our own: the accessibility bus is started from it on demand.
if [ -z "${ZORVEL_E2E_IN_SESSION:-}" ]; then
  exec env ZORVEL_E2E_IN_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi

for tool in Xvfb trayer xdotool xwininfo import gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
# The system's Python, which has the distribution's pyatspi (not one of a user's own).
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
"$PYTHON" -c 'import pyatspi' || { echo "missing python3-pyatspi" >&2; exit 1; }

APP_CLASS=$(basename "$APP")
mkdir -p "$OUT"
rm -f "$OUT"/a11y-*
SANDBOX=$(mktemp -d /tmp/zorvel-a11y.XXXXXX)
mkdir -p "$SANDBOX"/{home,config,data,cache,runtime}
chmod 700 "$SANDBOX/runtime"
export HOME=$SANDBOX/home XDG_CONFIG_HOME=$SANDBOX/config XDG_DATA_HOME=$SANDBOX/data \
  XDG_CACHE_HOME=$SANDBOX/cache XDG_RUNTIME_DIR=$SANDBOX/runtime
unset WAYLAND_DISPLAY SESSION_MANAGER AT_SPI_BUS_ADDRESS

PIDS=()
cleanup() {
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$SANDBOX"
}
trap cleanup EXIT

log() { echo "a11y: $*"; }
fail() {
  echo "a11y: FAILED: $*" >&2
  import -window root "$OUT/a11y-FAILED.png" 2>/dev/null
  echo "--- program log" >&2; cat "$OUT/a11y-app.log" >&2 2>/dev/null
  exit 1
}
wait_for() { # wait_for DESCRIPTION COMMAND...: every 0.1 s, for at most 10 s
  local what=$1; shift
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

if [ -n "${ZORVEL_E2E_DISPLAY:-}" ]; then
  Xvfb ":$ZORVEL_E2E_DISPLAY" -screen 0 1280x800x24 -nolisten tcp -noreset >"$OUT/a11y-xvfb.log" 2>&1 &
  PIDS+=($!)
  export DISPLAY=:$ZORVEL_E2E_DISPLAY
else
  exec 3>"$SANDBOX/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$OUT/a11y-xvfb.log" 2>&1 &
  PIDS+=($!)
  exec 3>&-
  wait_for "Xvfb" test -s "$SANDBOX/display"
  export DISPLAY=:$(cat "$SANDBOX/display")
fi
wait_for "the X server" xwininfo -root >/dev/null 2>&1
trayer --edge top --align right --widthtype request --height 24 --transparent false --tint 0x444444 \
  --SetDockType true >"$OUT/a11y-trayer.log" 2>&1 &
PIDS+=($!)
printf 'zorvel-e2e' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$OUT/a11y-keyring.log" 2>&1 &
PIDS+=($!)
"$SERVICE" --port "$PORT" --test-hooks >"$OUT/a11y-service.log" 2>&1 &
PIDS+=($!)
wait_for "the service on port $PORT" grep -q "listening on http://127.0.0.1:$PORT/" "$OUT/a11y-service.log"

# "WIDTH HEIGHT X Y" of each mapped window of the program.
app_windows() {
  xwininfo -root -tree 2>/dev/null | grep -F "(\"$APP_CLASS\" " | while read -r line; do
    xwininfo -id "${line%% *}" 2>/dev/null | grep -q IsViewable || continue
    awk '{split($(NF-1), s, "[x+]"); split($NF, p, "+"); print s[1], s[2], p[2], p[3]}' <<<"$line"
  done
}
tray_icon() {
  local found
  found=$(app_windows | awk '$1 < 64 && $2 < 64 && $1 > 4 {print $3 + int($1 / 2), $4 + int($2 / 2); exit}')
  [ -n "$found" ] && read -r ICON_X ICON_Y <<<"$found"
}
panel_open() { app_windows | awk '$1 == 320 && $2 == 410 {found = 1} END {exit !found}'; }
panel_closed() { ! panel_open; }

log "display $DISPLAY; the program with the accessibility bridge on"
# As under a screen reader; in a sanitizer build the desktop libraries' own
# leaks are not this test's business.
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$APP" >"$OUT/a11y-app.log" 2>&1 &
APP_PID=$!
PIDS+=($APP_PID)
wait_for "the tray icon" tray_icon

log "open the panel with a click; from here on, keys alone"
xdotool mousemove "$ICON_X" "$ICON_Y" click 1
wait_for "the panel to open" panel_open
# Keep the pointer off the panel, so that nothing but the keys acts on it.
xdotool mousemove 10 700
"$PYTHON" "$HERE/a11y_e2e.py" "$APP_PID" "$PORT" "$OUT" || fail "the accessibility pass"
wait_for "the panel to close" panel_closed
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended"
log "passed; trees and screenshots in $OUT"
exit 0
