# shellcheck shell=bash
# The test desktop that the end-to-end tests and the tray benchmark share,
# sourced by them: a private session bus, sandbox directories, Xvfb with a
# tray (trayer), a compositor (xcompmgr), a window manager (openbox), an
# unlocked gnome-keyring, the reference service, and the helpers that find the
# program's windows and play a person's clicks. What each script checks stays
# in the script.
#
# The sourcing script may set, before desktop_arguments:
#   E2E_NAME   the prefix of its messages (default "e2e")
#   E2E_FILES  the prefix of its logs and screenshots in $OUT (default none)
#   SCREENSHOT the command that writes a screenshot to the file it is given
#              (default: import from the X root window)
# ZORVEL_E2E_DISPLAY (":N" or "N") picks the X display on a machine shared with
# other runs; by default the X server takes a free one.

set -uo pipefail

E2E_NAME=${E2E_NAME:-e2e}
E2E_FILES=${E2E_FILES:-}
[ -n "${SCREENSHOT+set}" ] || SCREENSHOT=(import -window root)
KEYRING_SERVICE="org.zorvel.Zorvel::TokenStore"
EMAIL=demo@zorvel.test
PASSWORD=demo
# Shown after a failure, besides the program's log.
FAIL_LOGS=()

# desktop_arguments "$@": APP SERVICE PORT OUTDIR, where APP is a build of the
# program whose service lives at 127.0.0.1:PORT (DESKTOP_USAGE names what
# the script took before them).
desktop_arguments() {
  if [ $# -ne 4 ]; then
    echo "usage: $0 ${DESKTOP_USAGE:-}APP SERVICE PORT OUTDIR" >&2
    exit 2
  fi
  APP=$1 SERVICE=$2 PORT=$3 OUT=$4
  APP_CLASS=$(basename "$APP")
  APP_LOG=$OUT/${E2E_FILES}app.log
}

# --- the session and the sandbox ---------------------------------------------------
# desktop_session "$@": runs the script again inside a session bus of its own, so
# that the keyring, the tray and the program meet nobody else.
desktop_session() {
  if [ -z "${ZORVEL_E2E_IN_SESSION:-}" ]; then
    exec env ZORVEL_E2E_IN_SESSION=1 dbus-run-session -- bash "$0" "$@"
  fi
}

desktop_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
  done
}

# desktop_private_dirs DIR: a home and XDG directories of their own, so that
# nothing touches a real keyring or real settings.
desktop_private_dirs() {
  mkdir -p "$1"/{home,config,data,cache,runtime}
  chmod 700 "$1/runtime"
  export HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data XDG_CACHE_HOME=$1/cache \
    XDG_RUNTIME_DIR=$1/runtime
}

# The processes that come and go (the program, a keyring, a measured subject)
# and those that live as long as the desktop (PIDS, stopped last first).
PIDS=()
APP_PID=
KEYRING_PID=
SUBJECT=
SANDBOX=
desktop_cleanup() {
  local pid i
  for pid in $APP_PID $KEYRING_PID $SUBJECT; do kill "$pid" 2>/dev/null; done
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "$SANDBOX" ] && rm -rf "$SANDBOX"
}

# desktop_sandbox NAME: the output folder, and a sandbox removed at exit.
desktop_sandbox() {
  mkdir -p "$OUT"
  SANDBOX=$(mktemp -d "/tmp/$1.XXXXXX")
  desktop_private_dirs "$SANDBOX"
  unset WAYLAND_DISPLAY SESSION_MANAGER
  trap desktop_cleanup EXIT
}

# --- reporting ------------------------------------------------------------------------
STEP=0
log() { echo "$E2E_NAME: $*"; }
shot() {
  STEP=$((STEP + 1))
  "${SCREENSHOT[@]}" "$(printf '%s/%s%02d-%s.png' "$OUT" "$E2E_FILES" "$STEP" "$1")"
}
fail() {
  local file
  echo "$E2E_NAME: FAILED: $*" >&2
  "${SCREENSHOT[@]}" "$OUT/${E2E_FILES}FAILED.png" 2>/dev/null
  for file in "$APP_LOG" "${FAIL_LOGS[@]}"; do
    [ -s "$file" ] || continue
    echo "--- $(basename "$file") (tail)" >&2
    tail -n 200 "$file" >&2
  done
  exit 1
}
# wait_for DESCRIPTION COMMAND...: polls every 0.1 s, for at most 10 s
# (WAIT_TENTHS tenths of a second when set).
wait_for() {
  local what=$1; shift
  for _ in $(seq "${WAIT_TENTHS:-100}"); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

# --- the X desktop ----------------------------------------------------------------------
desktop_start_x() {
  local display=${ZORVEL_E2E_DISPLAY:-}
  if [ -n "$display" ]; then
    Xvfb ":${display#:}" -screen 0 1280x800x24 -nolisten tcp -noreset >"$OUT/${E2E_FILES}xvfb.log" 2>&1 &
    PIDS+=($!)
    echo "${display#:}" >"$SANDBOX/display"
  else
    exec 3>"$SANDBOX/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$OUT/${E2E_FILES}xvfb.log" 2>&1 &
    PIDS+=($!)
    exec 3>&-
  fi
  wait_for "Xvfb" test -s "$SANDBOX/display"
  export DISPLAY=:$(cat "$SANDBOX/display")
  wait_for "the X server" xwininfo -root >/dev/null 2>&1
  log "display $DISPLAY"
}
# Without a compositor translucent windows show black where they should be clear.
desktop_start_compositor() {
  xcompmgr >"$OUT/${E2E_FILES}xcompmgr.log" 2>&1 &
  COMPOSITOR_PID=$!
  PIDS+=("$COMPOSITOR_PID")
}
# desktop_start_tray [MARGIN]: a tray in the top-right corner, MARGIN pixels from the edge.
desktop_start_tray() {
  trayer --edge top --align right --margin "${1:-0}" --widthtype request --height 24 --transparent false \
    --tint 0x444444 --SetDockType true >"$OUT/${E2E_FILES}trayer.log" 2>&1 &
  TRAY_PID=$!
  PIDS+=("$TRAY_PID")
}
desktop_start_window_manager() {
  openbox --sm-disable >"$OUT/${E2E_FILES}openbox.log" 2>&1 &
  PIDS+=($!)
}
# An unlocked keyring for the whole run.
desktop_start_keyring() {
  printf 'zorvel-e2e' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$OUT/${E2E_FILES}keyring.log" 2>&1 &
  PIDS+=($!)
}
desktop_start_service() {
  "$SERVICE" --port "$PORT" --demo $("$SERVICE" --help | grep -e --test-hooks >/dev/null && echo --test-hooks) >"$OUT/${E2E_FILES}service.log" 2>&1 &
  PIDS+=($!)
  wait_for "the service on port $PORT" grep -q "listening on http://127.0.0.1:$PORT/" "$OUT/${E2E_FILES}service.log"
}

# --- what can be observed ---------------------------------------------------------------
# "ID WIDTH HEIGHT X Y" of each mapped window of a program (by its class).
windows_of() {
  local id size pos line
  xwininfo -root -tree 2>/dev/null | grep -F "(\"$1\" " | while read -r line; do
    id=${line%% *}
    pos=$(awk '{print $NF}' <<<"$line")
    size=$(awk '{print $(NF-1)}' <<<"$line")
    size=${size%%+*}
    xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" || continue
    pos=${pos#+}
    echo "$id ${size%x*} ${size#*x} ${pos%%+*} ${pos#*+}"
  done
}
app_windows() { windows_of "$APP_CLASS"; }
# Sets PX PY to the open panel's top-left corner; false while no panel of its full size is mapped.
panel_open() {
  local found
  found=$(app_windows | awk '$2 == 320 && $3 == 410 {print $4, $5; exit}')
  [ -n "$found" ] && read -r PX PY <<<"$found"
}
panel_closed() { ! panel_open; }
# No window of the program larger than its icon: neither the panel nor a part of it.
nothing_open() { ! app_windows | awk '$2 >= 24 && $3 >= 24 {found = 1} END {exit !found}'; }
# Sets IX IY IW IH to the tray icon's rectangle (the program's window inside the tray).
tray_icon() {
  local found
  found=$(app_windows | awk '$2 < 64 && $3 < 64 && $2 > 4 {print $4, $5, $2, $3; exit}')
  [ -n "$found" ] && read -r IX IY IW IH <<<"$found"
}
tray_icon_gone() { ! tray_icon; }
# Sets MX MY MW MH to a menu of the program (neither panel nor icon).
menu_shown() {
  local found
  found=$(app_windows | awk '!($2 == 320 && $3 == 410) && $2 >= 64 {print $4, $5, $2, $3; exit}')
  [ -n "$found" ] && read -r MX MY MW MH <<<"$found"
}
# "R G B" of one pixel of the screen now.
pixel() {
  import -window root -crop "1x1+$1+$2" +repage -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
is_colour() { # is_colour X Y orange|green|blue|light|desktop
  local r g b
  read -r r g b <<<"$(pixel "$1" "$2")"
  [ -n "$r" ] || return 1
  case $3 in
    orange) [ "$r" -gt 200 ] && [ "$g" -gt 100 ] && [ "$g" -lt 210 ] && [ "$b" -lt 110 ] ;;
    green) [ "$g" -gt 120 ] && [ "$g" -gt $((r + 40)) ] && [ "$g" -gt $((b + 20)) ] ;;
    blue) [ "$b" -gt $((r + 40)) ] ;;
    light) [ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -gt 200 ] ;;
    desktop) [ "$r" -ge 32 ] && [ "$r" -le 52 ] && [ "$g" -ge 83 ] && [ "$g" -le 103 ] && [ "$b" -ge 133 ] ;;
  esac
}
not_colour() { ! is_colour "$@"; }
requests() { curl -s --max-time 2 "http://127.0.0.1:$PORT/__test/requests"; }
count_requests() { requests | grep -oE "\"method\":\"$1\",\"path\":\"$2\"" | wc -l; }
has_requests() { [ "$(count_requests "$1" "$2")" -ge "${3:-1}" ]; }
# Only once the keyring is unlocked: a search of a locked one would prompt.
token_stored() { [ -n "$(secret-tool search --all service "$KEYRING_SERVICE" 2>/dev/null)" ]; }
token_removed() { ! token_stored; }
app_ended() { ! kill -0 "$APP_PID" 2>/dev/null; }

# --- a person's hands -------------------------------------------------------------------
click() { xdotool mousemove "$1" "$2" click "${3:-1}"; }
# Panel-relative clicks, in the panel's top-left pixels (the screens' frames
# are fixed, so these places are too).
click_panel() { click $((PX + $1)) $((PY + $2)); }
click_icon() { tray_icon || fail "no tray icon"; click $((IX + IW / 2)) $((IY + IH / 2)) "${1:-1}"; }

# launch_app [VAR=VALUE...]: the program on the X desktop, its output added to
# $APP_LOG. In a sanitizer build the desktop libraries' own leaks would fail
# the run at exit; leaks are the unit tests' business, memory errors still stop.
launch_app() {
  env QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@" "$APP" \
    >>"$APP_LOG" 2>&1 &
  APP_PID=$!
}
start_app() {
  launch_app "$@"
  wait_for "the tray icon" tray_icon
}
open_panel() {
  # Under a window manager a click on the icon that comes right after the panel
  # folded (or after the tray embedded the icon) is now and then taken by the
  # manager: click again, as a person would.
  local try
  for try in 1 2; do
    click_icon
    for _ in $(seq 50); do panel_open && break 2; sleep 0.1; done
  done
  wait_for "the panel to open" panel_open
  sleep 0.3 # the last frames of the fade-in
  panel_open || fail "the panel moved while opening"
}
sign_in() {
  click_panel 160 76 # e-mail
  xdotool type --delay 15 "$EMAIL"
  click_panel 160 126 # password
  xdotool type --delay 15 "$PASSWORD"
  click_panel 160 176 # "Login"
  wait_for "the token grant" has_requests '[A-Z]+' '/+oauth/token' 1
}
# quit_from_tray_menu [SHOT]: "Quit" from the tray's menu; the program must
# end with status 0 and take its icon along.
quit_from_tray_menu() {
  # While the panel is open, a click on the icon only folds it away.
  if panel_open; then
    xdotool key Escape
    wait_for "the panel to close" panel_closed
  fi
  # A right click that lands while the panel is still being put away opens
  # nothing, as it would for a person: click again, as a person would.
  local i status
  for _ in 1 2 3; do
    click_icon 3
    for i in $(seq 20); do menu_shown && break 2; sleep 0.1; done
  done
  wait_for "the tray menu" menu_shown
  [ $# -eq 1 ] && shot "$1"
  click $((MX + MW / 2)) $((MY + MH - 11)) # "Quit", the last entry
  wait_for "the program to end" app_ended
  wait "$APP_PID"
  status=$?
  APP_PID=
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  wait_for "the tray icon to go" tray_icon_gone
}
