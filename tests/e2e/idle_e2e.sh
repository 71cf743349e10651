#!/usr/bin/env bash
# Time away from the desk, end to end: a build that counts one minute without
# input as away, under Xvfb (whose MIT-SCREEN-SAVER counts xdotool's input)
# with a tray, a compositor, an unlocked keyring and the reference service.
# An activity runs, nobody touches anything for 70 s, the pointer moves: the
# panel drops down by itself and asks. Keep sends nothing; Discard pauses the
# activity at the moment of the last input. About four minutes.
#   idle_e2e.sh APP SERVICE PORT OUTDIR
E2E_NAME=idle-e2e
. "$(dirname "$0")/desktop.sh"
desktop_session "$@"
desktop_arguments "$@"
desktop_require Xvfb xcompmgr trayer xdotool xwininfo import secret-tool gnome-keyring-daemon curl python3
desktop_sandbox zorvel-idle-e2e
rm -f "$OUT"/*.png "$OUT"/*.log

desktop_start_x
desktop_start_compositor
desktop_start_tray 0
desktop_start_keyring
desktop_start_service

MEETING_TILE=(87 147)         # a type tile: starts an activity, the third row
THIRD_ACTIVITY_FILL=(220 156) # the third row's pause/resume button: orange while running
DISCARD=(90 173)              # the question's buttons (panel pixels)
AWAY_SECONDS=70

# "STATUS TO" of the last PUT of the activity: its state and its last span's end (seconds).
last_put() {
  requests | python3 -c '
import json, sys
puts = [r for r in json.load(sys.stdin) if r["method"] == "PUT" and r["path"].endswith("/" + sys.argv[1])]
body = json.loads(puts[-1]["body"])
print(body["status"], body["intervals"][-1]["to"] if body["intervals"] else "none")' "$ACTIVITY_ID"
}
running_row() { is_colour $((PX + THIRD_ACTIVITY_FILL[0])) $((PY + THIRD_ACTIVITY_FILL[1])) orange; }
question_asked() { grep -q "Back after" "$APP_LOG" && panel_open; }

# away_and_back: no input for AWAY_SECONDS from now, then the pointer moves;
# LEFT is the moment of the last input.
away_and_back() {
  xdotool mousemove 640 600
  LEFT=$(date +%s)
  log "away for $AWAY_SECONDS s"
  sleep "$AWAY_SECONDS"
  xdotool mousemove 700 650
  log "back: the question comes at the next look, within a minute"
  WAIT_TENTHS=900 wait_for "the panel to ask" question_asked
  sleep 0.5
}

# --- 1. signed in, an activity started: Keep changes nothing -----------------------
start_app
wait_for "the idle source" grep -q "Idle time from the X server" "$APP_LOG"
open_panel
sign_in
wait_for "GET activities" has_requests GET /oauth/api/activities 1
log "start an activity"
gets_before=$(count_requests GET /oauth/api/activities)
click_panel "${MEETING_TILE[@]}"
wait_for "POST activities" has_requests POST /oauth/api/activities 1
wait_for "the reload after the POST" has_requests GET /oauth/api/activities $((gets_before + 1))
ACTIVITY_ID=$(requests | python3 -c '
import json, sys
posts = [r for r in json.load(sys.stdin) if r["method"] == "POST" and r["path"] == "/oauth/api/activities"]
print(json.loads(posts[-1]["body"])["id"])')
[ -n "$ACTIVITY_ID" ] || fail "the POST carried no activity id"
wait_for "the running row" running_row
xdotool key Escape
wait_for "the panel to close" panel_closed

away_and_back
shot question-light
grep -q "Back after 1 minutes away with" "$APP_LOG" || fail "the question did not count the minute away"
puts_before=$(count_requests PUT "/oauth/api/activities/$ACTIVITY_ID")
log "Return: Keep (the first button has the keyboard)"
xdotool key Return
sleep 3
wait_for "the question to go" grep -q "Time away kept" "$APP_LOG"
panel_open || fail "Keep folded the panel"
[ "$(count_requests PUT "/oauth/api/activities/$ACTIVITY_ID")" -eq "$puts_before" ] || fail "Keep sent the activity"
running_row || fail "the activity is not running after Keep"
shot kept
quit_from_tray_menu

# --- 2. the panel never opened in this run, a dark theme: Discard ---------------------
log "a new start under a dark theme, the panel left folded"
: >"$APP_LOG"
launch_app QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
wait_for "the tray icon" tray_icon
wait_for "the idle source" grep -q "Idle time from the X server" "$APP_LOG"
away_and_back
shot question-dark
puts_before=$(count_requests PUT "/oauth/api/activities/$ACTIVITY_ID")
log "click Discard"
click_panel "${DISCARD[@]}"
wait_for "the PUT of the paused activity" has_requests PUT "/oauth/api/activities/$ACTIVITY_ID" $((puts_before + 1))
read -r status to <<<"$(last_put)"
[ "$status" = paused ] || fail "the activity was sent $status, not paused"
[ "$to" != none ] && [ $((to - LEFT)) -ge -3 ] && [ $((to - LEFT)) -le 3 ] ||
  fail "the span ends at $to, not at the last input ($LEFT)"
wait_for "the reload after the PUT" grep -q "Time away discarded" "$APP_LOG"
panel_open || fail "Discard folded the panel"
wait_for "the paused row" not_colour $((PX + THIRD_ACTIVITY_FILL[0])) $((PY + THIRD_ACTIVITY_FILL[1])) orange
shot discarded
quit_from_tray_menu

log "passed; screenshots in $OUT"
exit 0
