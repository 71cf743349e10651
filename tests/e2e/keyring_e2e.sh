#!/usr/bin/env bash
# Signing in with a login keyring that starts locked, end to end: under Xvfb
# with a tray, the desktop's own prompter (gcr-prompter) and the reference
# service, in a private D-Bus session whose gnome-keyring holds a password-
# protected login keyring that is locked when the program starts.
#   1. The person takes 8 seconds before typing the keyring password into the
#      unlock prompt: the sign-in is kept (the item is in the keyring), the
#      activities screen shows the demo account, and a restart opens signed in,
#      also when the keyring is locked again (the prompt then comes on opening).
#   2. The person dismisses the prompt: the login screen stays with its message,
#      and no request goes out without a token.
#   keyring_e2e.sh APP SERVICE PORT OUTDIR
# APP is a build of the program whose service lives at 127.0.0.1:PORT. The X
# display is ZORVEL_E2E_DISPLAY (for example ":190") when set, else a free one.
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 APP SERVICE PORT OUTDIR" >&2
  exit 2
fi
APP=$1 SERVICE=$2 PORT=$3 OUT=$4

if [ -z "${ZORVEL_E2E_IN_SESSION:-}" ]; then
  exec env ZORVEL_E2E_IN_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi

GCR_PROMPTER=
for candidate in /usr/libexec/gcr-prompter /usr/lib/gcr/gcr-prompter /usr/lib/gnome-keyring/gcr-prompter; do
  [ -x "$candidate" ] && GCR_PROMPTER=$candidate && break
done
[ -n "$GCR_PROMPTER" ] || { echo "missing tool: gcr-prompter (package gcr)" >&2; exit 1; }
for tool in Xvfb xcompmgr trayer xdotool xwininfo import convert secret-tool gnome-keyring-daemon curl \
  dbus-update-activation-environment dbus-send; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

APP_CLASS=$(basename "$APP")
KEYRING_SERVICE="org.zorvel.Zorvel::TokenStore"
KEYRING_PASSWORD=zorvel-keyring
EMAIL=demo@zorvel.test
PASSWORD=demo
mkdir -p "$OUT"
rm -f "$OUT"/*.png "$OUT"/*.log
SANDBOX=$(mktemp -d /tmp/zorvel-keyring-e2e.XXXXXX)
mkdir -p "$SANDBOX"/{home,config,data,cache,runtime}
chmod 700 "$SANDBOX/runtime"
export HOME=$SANDBOX/home XDG_CONFIG_HOME=$SANDBOX/config XDG_DATA_HOME=$SANDBOX/data \
  XDG_CACHE_HOME=$SANDBOX/cache XDG_RUNTIME_DIR=$SANDBOX/runtime
unset WAYLAND_DISPLAY SESSION_MANAGER

PIDS=()
APP_PID=
KEYRING_PID=
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  [ -n "$KEYRING_PID" ] && kill "$KEYRING_PID" 2>/dev/null
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$SANDBOX"
}
trap cleanup EXIT

STEP=0
log() { echo "keyring-e2e: $*"; }
shot() { STEP=$((STEP + 1)); import -window root "$(printf '%s/%02d-%s.png' "$OUT" "$STEP" "$1")"; }
fail() {
  echo "keyring-e2e: FAILED: $*" >&2
  import -window root "$OUT/FAILED.png" 2>/dev/null
  echo "--- program log" >&2; cat "$OUT/app.log" >&2 2>/dev/null
  echo "--- keyring log" >&2; cat "$OUT/keyring.log" >&2 2>/dev/null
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

# --- the desktop -------------------------------------------------------------
if [ -n "${ZORVEL_E2E_DISPLAY:-}" ]; then
  Xvfb "$ZORVEL_E2E_DISPLAY" -screen 0 1280x800x24 -nolisten tcp -noreset >"$OUT/xvfb.log" 2>&1 &
  PIDS+=($!)
  export DISPLAY=$ZORVEL_E2E_DISPLAY
else
  exec 3>"$SANDBOX/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$OUT/xvfb.log" 2>&1 &
  PIDS+=($!)
  exec 3>&-
  wait_for "Xvfb" test -s "$SANDBOX/display"
  export DISPLAY=:$(cat "$SANDBOX/display")
fi
wait_for "the X server" xwininfo -root >/dev/null 2>&1
log "display $DISPLAY"
xcompmgr >"$OUT/xcompmgr.log" 2>&1 &
PIDS+=($!)
trayer --edge top --align right --widthtype request --height 24 --transparent false --tint 0x444444 \
  --SetDockType true >"$OUT/trayer.log" 2>&1 &
PIDS+=($!)
# The keyring daemon asks the prompter over the bus; the prompter is started
# by the bus, on this display.
dbus-update-activation-environment DISPLAY >/dev/null 2>&1 || fail "cannot pass DISPLAY to the session bus"

# Asked without activating anything: the bus would start a daemon of its own.
keyring_answers() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}
keyring_gone() { ! keyring_answers; }
# start_keyring [PASSWORD]: with a password the login keyring is unlocked (and
# made, the first time); without one it starts locked, as after an automatic login.
start_keyring() {
  if [ $# -eq 1 ]; then
    printf '%s' "$1" | gnome-keyring-daemon --foreground --unlock --components=secrets >>"$OUT/keyring.log" 2>&1 &
  else
    gnome-keyring-daemon --foreground --components=secrets >>"$OUT/keyring.log" 2>&1 </dev/null &
  fi
  KEYRING_PID=$!
  wait_for "the keyring daemon" keyring_answers
}
stop_keyring() {
  kill "$KEYRING_PID" 2>/dev/null
  wait "$KEYRING_PID" 2>/dev/null
  KEYRING_PID=
  wait_for "the keyring daemon to go" keyring_gone
}

"$SERVICE" --port "$PORT" --test-hooks >"$OUT/service.log" 2>&1 &
PIDS+=($!)
wait_for "the service on port $PORT" grep -q "listening on http://127.0.0.1:$PORT/" "$OUT/service.log"

# --- what can be observed --------------------------------------------------------
# "ID WIDTH HEIGHT X Y" of each mapped window of a program (by its class).
windows_of() {
  local id size pos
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
# Sets PX PY to the open panel's top-left corner.
panel_open() {
  local found
  found=$(app_windows | awk '$2 == 320 && $3 == 410 {print $4, $5; exit}')
  [ -n "$found" ] && read -r PX PY <<<"$found"
}
tray_icon() {
  local found
  found=$(app_windows | awk '$2 < 64 && $3 < 64 && $2 > 4 {print $4, $5, $2, $3; exit}')
  [ -n "$found" ] && read -r IX IY IW IH <<<"$found"
}
tray_icon_gone() { ! tray_icon; }
menu_shown() {
  local found
  found=$(app_windows | awk '!($2 == 320 && $3 == 410) && $2 >= 64 {print $4, $5, $2, $3; exit}')
  [ -n "$found" ] && read -r MX MY MW MH <<<"$found"
}
# The prompter's dialog (its tiny leader window aside).
prompt_shown() { windows_of gcr-prompter | awk '$2 > 100 && $3 > 50 {found = 1} END {exit !found}'; }
prompt_gone() { ! prompt_shown; }
pixel() {
  import -window root -crop "1x1+$1+$2" +repage -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
is_colour() { # is_colour X Y orange|green
  local r g b
  read -r r g b <<<"$(pixel "$1" "$2")"
  [ -n "$r" ] || return 1
  case $3 in
    orange) [ "$r" -gt 200 ] && [ "$g" -gt 100 ] && [ "$g" -lt 210 ] && [ "$b" -lt 110 ] ;;
    green) [ "$g" -gt 120 ] && [ "$g" -gt $((r + 40)) ] && [ "$g" -gt $((b + 20)) ] ;;
  esac
}
# Some dark pixels (text) inside the rectangle W x H at X Y of the screen.
has_text() {
  local dark
  dark=$(import -window root png:- 2>/dev/null | convert - -crop "${3}x${4}+$1+$2" +repage -colorspace Gray \
    -threshold 50% -negate -format '%[fx:mean*w*h]' info: 2>/dev/null)
  [ "${dark%.*}" -gt 20 ] 2>/dev/null
}
requests() { curl -s --max-time 2 "http://127.0.0.1:$PORT/__test/requests"; }
count_requests() { requests | grep -oE "\"method\":\"$1\",\"path\":\"$2\"" | wc -l; }
has_requests() { [ "$(count_requests "$1" "$2")" -ge "$3" ]; }
# Only once the keyring is unlocked: a search of a locked one would prompt.
token_stored() { [ -n "$(secret-tool search --all service "$KEYRING_SERVICE" 2>/dev/null)" ]; }
app_ended() { ! kill -0 "$APP_PID" 2>/dev/null; }

click() { xdotool mousemove "$1" "$2" click "${3:-1}"; }
click_panel() { click $((PX + $1)) $((PY + $2)); }
click_icon() { tray_icon || fail "no tray icon"; click $((IX + IW / 2)) $((IY + IH / 2)) "${1:-1}"; }

start_app() {
  QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$APP" >>"$OUT/app.log" 2>&1 &
  APP_PID=$!
  wait_for "the tray icon" tray_icon
}
open_panel() {
  click_icon
  wait_for "the panel to open" panel_open
  sleep 0.3 # the last frames of the fade-in
  panel_open || fail "the panel moved while opening"
}
panel_closed() { ! panel_open; }
quit_app() {
  # While the panel is open, a click on the icon only folds it away.
  if panel_open; then
    xdotool key Escape
    wait_for "the panel to close" panel_closed
  fi
  # A right click that lands while the panel is still being put away opens
  # nothing, as it would for a person: click again, as a person would.
  local try i
  for try in 1 2 3; do
    click_icon 3
    for i in $(seq 20); do menu_shown && break 2; sleep 0.1; done
  done
  wait_for "the tray menu" menu_shown
  click $((MX + MW / 2)) $((MY + MH - 11)) # "Quit", the last entry
  wait_for "the program to end" app_ended
  wait "$APP_PID"
  local status=$?
  APP_PID=
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  wait_for "the tray icon to go" tray_icon_gone
}
sign_in() {
  click_panel 160 76 # e-mail
  xdotool type --delay 15 "$EMAIL"
  click_panel 160 126 # password
  xdotool type --delay 15 "$PASSWORD"
  click_panel 160 176 # "Login"
  wait_for "the token grant" has_requests '[A-Z]+' '/+oauth/token' 1
}
# The demo account's two activities, by start: a paused one (resume button,
# green), then a running one (pause button, orange).
PAUSED_ROW=(220 36)
RUNNING_ROW=(220 96)
demo_data_shown() {
  panel_open && is_colour $((PX + RUNNING_ROW[0])) $((PY + RUNNING_ROW[1])) orange &&
    is_colour $((PX + PAUSED_ROW[0])) $((PY + PAUSED_ROW[1])) green
}
# The login screen's error area (x 60, y 40, 200 x 80 from the screen's bottom-left).
login_message_shown() { panel_open && has_text $((PX + 60)) $((PY + 11 + 399 - 120)) 200 80; }
login_screen_shown() { panel_open && ! is_colour $((PX + RUNNING_ROW[0])) $((PY + RUNNING_ROW[1])) orange; }

# A login keyring with a password, then locked: the program meets it locked.
start_keyring "$KEYRING_PASSWORD"
stop_keyring
[ -f "$XDG_DATA_HOME/keyrings/login.keyring" ] || fail "no login keyring was made"
start_keyring

# --- 1. the person types the password after 8 seconds --------------------------
log "sign in with the login keyring locked"
start_app
open_panel
shot login-screen
sign_in
# The bus starts the prompter; on a fresh machine its first start builds caches.
WAIT_TENTHS=300 wait_for "the unlock prompt" prompt_shown
shot unlock-prompt
# Far longer than any short bound on a keyring call; the program stays alive meanwhile.
sleep 8
prompt_shown || fail "the unlock prompt went away before anybody answered it"
[ "$(count_requests GET /oauth/api/types)" -eq 0 ] || fail "requests went out before the token was stored"
xdotool type --delay 20 "$KEYRING_PASSWORD"
xdotool key Return
wait_for "the prompt to go" prompt_gone
wait_for "the token in the keyring" token_stored
wait_for "GET types" has_requests GET /oauth/api/types 1
wait_for "GET activities" has_requests GET /oauth/api/activities 1
# Focus went to the prompt, which may have folded the panel away.
panel_open || open_panel
wait_for "the demo account's activities" demo_data_shown
shot signed-in
requests | grep -q 'Bearer (null)' && fail "a request went out without a token"

log "restart: still signed in"
quit_app
start_app
open_panel
wait_for "the activities screen after the restart" demo_data_shown
shot restarted-signed-in

log "restart with the keyring locked again: reading the token asks for the password"
quit_app
stop_keyring
start_keyring
start_app
click_icon
WAIT_TENTHS=300 wait_for "the unlock prompt" prompt_shown
xdotool type --delay 20 "$KEYRING_PASSWORD"
xdotool key Return
wait_for "the prompt to go" prompt_gone
panel_open || open_panel
wait_for "the activities screen after unlocking" demo_data_shown
shot unlocked-on-opening

log "Logout, then lock the keyring again"
click_panel 299 389 # the "..." pull-down
wait_for "the Logout/Quit menu" menu_shown
click $((MX + MW / 2)) $((MY + 11)) # "Logout"
wait_for "the login screen" login_screen_shown
token_stored && fail "the token stayed in the keyring after Logout"
quit_app
stop_keyring
start_keyring

# --- 2. the person dismisses the prompt -------------------------------------------
log "sign in, dismiss the prompt"
curl -s --max-time 2 -X DELETE "http://127.0.0.1:$PORT/__test/requests" >/dev/null
start_app
open_panel
sign_in
WAIT_TENTHS=300 wait_for "the unlock prompt" prompt_shown
sleep 1
xdotool key Escape
wait_for "the prompt to go" prompt_gone
panel_open || open_panel
wait_for "the login screen's message" login_message_shown
login_screen_shown || fail "the activities screen was shown although the sign-in was not kept"
shot dismissed
grep -q "Error while storing accounts in keychain" "$OUT/app.log" || fail "the failed store was not reported"
sleep 1
requests | grep -q 'Bearer (null)' && fail "a request went out without a token"
[ "$(count_requests '[A-Z]+' '/oauth/api/[a-z/0-9A-F-]*')" -eq 0 ] || fail "API requests went out after a sign-in that was not kept"
quit_app

log "passed; screenshots in $OUT"
exit 0
