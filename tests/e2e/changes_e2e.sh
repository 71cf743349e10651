#!/usr/bin/env bash
# The tray menu while the service holds an answer, on X11 with a tray: only
# what the person asked for reaches the service.
#  1. Logout from the tray menu while the service holds a token refresh: the
#     refresh's answer stores nothing and replays nothing, and the next start
#     opens signed out.
#  2. Reload from the tray menu while the service holds a start: the panel
#     keeps its overlay until the start and the load after it have answered,
#     and a click meanwhile starts nothing more.
#   changes_e2e.sh APP SERVICE PORT OUTDIR
E2E_NAME=changes-e2e
. "$(dirname "$0")/desktop.sh"
desktop_session "$@"
desktop_arguments "$@"
desktop_require Xvfb xcompmgr trayer xdotool xwininfo import convert secret-tool gnome-keyring-daemon curl
desktop_sandbox zorvel-e2e-changes
rm -f "$OUT"/*.png "$OUT"/*.log

desktop_start_x
desktop_start_compositor
desktop_start_tray 0
desktop_start_keyring
desktop_start_service

RELOAD_BUTTON=(55 390)
MEETING_TILE=(87 147) # the second type tile of the first row, below the demo's three activity rows
THIRD_ACTIVITY_FILL=(220 156)

hook() { curl -s --max-time 2 -X POST -H 'Content-Type: application/json' ${2:+-d "$2"} "http://127.0.0.1:$PORT/__test/$1" >/dev/null; }
# tray_menu ENTRY: picks Open (1), Reload (2) or Logout (3) from the tray icon's
# menu with the keyboard, as its rows' places depend on the desktop's font.
tray_menu() {
  if panel_open; then
    xdotool key Escape
    wait_for "the panel to close" panel_closed
  fi
  local i
  for _ in 1 2 3; do
    click_icon 3
    for i in $(seq 20); do menu_shown && break 2; sleep 0.1; done
  done
  wait_for "the tray menu" menu_shown
  for ((i = 0; i < $1; i++)); do xdotool key Down; sleep 0.05; done
  xdotool key Return
}
signed_in_screen() { open_panel; sign_in; wait_for "the activities" has_requests GET /oauth/api/activities 1; sleep 0.5; }

# --- 1. Logout while the service holds the refresh -------------------------------
start_app
log "sign in"
signed_in_screen
shot signed-in

log "the access token expires; the refresh's answer is held for 5 s"
hook expire-tokens
hook failures '{"kind":"delay","path":"oauth/token","method":"POST","delayMs":5000}'
types_before=$(count_requests GET /oauth/api/types)
click_panel "${RELOAD_BUTTON[@]}"
wait_for "the refresh" has_requests POST '/+oauth/token' 1
log "Logout from the tray menu while the refresh waits"
tray_menu 3
wait_for "the token to leave the keyring" token_removed
shot logged-out-during-refresh
sleep 6 # past the held answer
token_removed || fail "the refresh's answer stored a token after the Logout"
[ "$(count_requests GET /oauth/api/types)" -eq $((types_before + 1)) ] ||
  fail "a request of the ended sign-in went out after the Logout"

log "a restart opens signed out"
quit_from_tray_menu
requests_before=$(requests | grep -o '"method"' | wc -l)
start_app
open_panel
sleep 1
shot restarted-signed-out
not_colour $((PX + THIRD_ACTIVITY_FILL[0])) $((PY + THIRD_ACTIVITY_FILL[1])) orange || fail "the restart shows the activities"
[ "$(requests | grep -o '"method"' | wc -l)" -eq "$requests_before" ] || fail "the restart talked to the service"
token_removed || fail "a token is stored after the restart"

# --- 2. Reload while the service holds a start ---------------------------------------
log "sign in again; the start's answer is held for 6 s"
hook failures '{"kind":"delay","path":"activities","method":"POST","delayMs":6000}'
sign_in
wait_for "the activities" has_requests GET /oauth/api/activities 1
sleep 0.5
click_panel "${MEETING_TILE[@]}"
wait_for "the start" has_requests POST /oauth/api/activities 1
shot start-held

log "Reload from the tray menu while the start waits, then click the tile again"
gets_before=$(count_requests GET /oauth/api/activities)
tray_menu 2
wait_for "the panel to open from the menu" panel_open
sleep 0.5
shot reloaded-during-start
click_panel "${MEETING_TILE[@]}"
sleep 0.5
click_panel "${MEETING_TILE[@]}"
[ "$(count_requests GET /oauth/api/activities)" -eq "$gets_before" ] || fail "the Reload loaded while the start waited"
WAIT_TENTHS=150 wait_for "the load after the start" has_requests GET /oauth/api/activities $((gets_before + 1))
sleep 1
shot after-start
[ "$(count_requests POST /oauth/api/activities)" -eq 1 ] || fail "a second activity was started"

quit_from_tray_menu
log "passed"
