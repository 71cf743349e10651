#!/usr/bin/env bash
# The panel as a screen reader and a keyboard user meet it: the real program
# under Xvfb with a tray (trayer), the accessibility bus (at-spi2-core) and the
# reference service. One click on the icon opens the panel; from there
# a11y_e2e.py reads the accessibility tree and works the panel with keys alone.
#   a11y_e2e.sh APP SERVICE PORT OUTDIR
# APP is a build of the program whose service lives at 127.0.0.1:PORT.
# ZORVEL_E2E_DISPLAY=N runs Xvfb on :N instead of the first free display.
HERE=$(cd "$(dirname "$0")" && pwd)
E2E_NAME=a11y E2E_FILES=a11y-
. "$HERE/desktop.sh"
# The accessibility bus is started from the session bus on demand.
desktop_session "$@"
desktop_arguments "$@"
desktop_require Xvfb trayer xdotool xwininfo import gnome-keyring-daemon
# The system's Python, which has the distribution's pyatspi (not one of a user's own).
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
"$PYTHON" -c 'import pyatspi' || { echo "missing python3-pyatspi" >&2; exit 1; }

desktop_sandbox zorvel-a11y
rm -f "$OUT"/a11y-*
unset AT_SPI_BUS_ADDRESS
desktop_start_x
desktop_start_tray
desktop_start_keyring
desktop_start_service

log "the program with the accessibility bridge on, as under a screen reader"
start_app QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

log "open the panel with a click; from here on, keys alone"
click_icon
wait_for "the panel to open" panel_open
# Keep the pointer off the panel, so that nothing but the keys acts on it.
xdotool mousemove 10 700
"$PYTHON" "$HERE/a11y_e2e.py" "$APP_PID" "$PORT" "$OUT" || fail "the accessibility pass"
wait_for "the panel to close" panel_closed
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended"
log "passed; trees and screenshots in $OUT"
exit 0
