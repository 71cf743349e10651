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
E2E_NAME=keyring-e2e
. "$(dirname "$0")/desktop.sh"
desktop_session "$@"
desktop_arguments "$@"

GCR_PROMPTER=
for candidate in /usr/libexec/gcr-prompter /usr/lib/gcr/gcr-prompter /usr/lib/gnome-keyring/gcr-prompter; do
  [ -x "$candidate" ] && GCR_PROMPTER=$candidate && break
done
[ -n "$GCR_PROMPTER" ] || { echo "missing tool: gcr-prompter (package gcr)" >&2; exit 1; }
desktop_require Xvfb xcompmgr trayer xdotool xwininfo import convert secret-tool gnome-keyring-daemon curl \
  dbus-update-activation-environment dbus-send

KEYRING_PASSWORD=zorvel-keyring
desktop_sandbox zorvel-keyring-e2e
rm -f "$OUT"/*.png "$OUT"/*.log
FAIL_LOGS=("$OUT/keyring.log")

# --- the desktop -------------------------------------------------------------
desktop_start_x
desktop_start_compositor
desktop_start_tray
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

desktop_start_service

# --- what can be observed --------------------------------------------------------
# The prompter's dialog (its tiny leader window aside).
prompt_shown() { windows_of gcr-prompter | awk '$2 > 100 && $3 > 50 {found = 1} END {exit !found}'; }
prompt_gone() { ! prompt_shown; }
# Some dark pixels (text) inside the rectangle W x H at X Y of the screen.
has_text() {
  local dark
  dark=$(import -window root png:- 2>/dev/null | convert - -crop "${3}x${4}+$1+$2" +repage -colorspace Gray \
    -threshold 50% -negate -format '%[fx:mean*w*h]' info: 2>/dev/null)
  [ "${dark%.*}" -gt 20 ] 2>/dev/null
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
quit_from_tray_menu
start_app
open_panel
wait_for "the activities screen after the restart" demo_data_shown
shot restarted-signed-in

log "restart with the keyring locked again: reading the token asks for the password"
quit_from_tray_menu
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
quit_from_tray_menu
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
quit_from_tray_menu

log "passed; screenshots in $OUT"
exit 0
