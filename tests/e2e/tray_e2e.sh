#!/usr/bin/env bash
# The real program end to end: under Xvfb with a tray (trayer) and a compositor
# (xcompmgr), a private D-Bus session with an unlocked gnome-keyring and the
# reference service, a person's clicks are played with xdotool. Each step is
# decided by what can be observed from outside (mapped windows, pixels of the
# screen, the service's request log, the keyring) and leaves a screenshot.
#   tray_e2e.sh APP SERVICE PORT OUTDIR
# APP is a build of the program whose service lives at 127.0.0.1:PORT.
. "$(dirname "$0")/desktop.sh"
desktop_session "$@"
desktop_arguments "$@"
desktop_require Xvfb xcompmgr trayer openbox xdotool xwininfo import convert secret-tool gnome-keyring-daemon curl
desktop_sandbox zorvel-e2e
rm -f "$OUT"/*.png "$OUT"/*.log

# --- the desktop -------------------------------------------------------------
desktop_start_x
# A coloured desktop, so that anything black around the panel shows.
DESKTOP_COLOUR='#2a5d8f'
convert -size 1280x800 "xc:$DESKTOP_COLOUR" "$SANDBOX/desktop.png"
display -window root "$SANDBOX/desktop.png" >/dev/null 2>&1
desktop_start_compositor
desktop_start_tray 0
desktop_start_keyring
desktop_start_service

# Here a closed panel leaves nothing larger than the icon behind.
panel_closed() { nothing_open; }
icon_highlighted() { is_colour $((IX + 1)) $((IY + IH / 2)) blue; }
icon_plain() { ! icon_highlighted; }
# The log starts anew with each start, so that it shows what this start said.
launch_themed_app() {
  : >"$APP_LOG"
  # The desktop's dark theme, through Qt's GTK platform theme.
  if [ -n "${DARK_THEME:-}" ]; then
    launch_app QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
  else
    launch_app
  fi
}
start_themed_app() {
  launch_themed_app
  wait_for "the tray icon" tray_icon
}

# Places inside the panel (top-left pixels of the 320 x 410 window; the
# screen below the 11-point arrow strip starts at y 11).
MEETING_TILE=(87 147)    # the second type tile of the first row, below three activity rows
THIRD_ACTIVITY=(233 156) # pause/resume button of the third activity row
THIRD_ACTIVITY_FILL=(220 156) # left of its glyph: the button's colour
MENU_BUTTON=(299 389)    # the "..." pull-down of the bottom bar

# --- 1. no window manager: the whole program --------------------------------
start_themed_app
shot tray-icon
[ "$(requests)" = "[]" ] || fail "the program talked to the service before the first click"
panel_closed || fail "a panel is shown at start"
icon_plain || fail "the icon is highlighted at start"

log "open the panel: the login screen"
open_panel
shot login-screen
[ $((PY)) -ge $((IY + IH - 1)) ] && [ $((PY)) -le $((IY + IH + 2)) ] ||
  fail "the panel's top ($PY) is not just under the icon ($IY+$IH)"
[ $((IX + IW / 2)) -ge "$PX" ] && [ $((IX + IW / 2)) -le $((PX + 320)) ] || fail "the panel is not under the icon"
[ $((PX + 320)) -le $((1280 - 8)) ] || fail "the panel does not keep 8 points from the screen's edge"
icon_highlighted || fail "the icon is not highlighted while the panel is open"
is_colour $((PX + 30)) $((PY + 200)) light || fail "the panel's body is not drawn"
token_removed || fail "a token is stored before signing in"

log "sign in"
sign_in
wait_for "GET types" has_requests GET /oauth/api/types 1
wait_for "GET activities" has_requests GET /oauth/api/activities 1
wait_for "the token in the keyring" token_stored
sleep 0.5
shot activities-screen

log "start an activity"
posts_before=$(count_requests POST /oauth/api/activities)
gets_before=$(count_requests GET /oauth/api/activities)
click_panel "${MEETING_TILE[@]}"
wait_for "POST activities" has_requests POST /oauth/api/activities $((posts_before + 1))
wait_for "the reload after the POST" has_requests GET /oauth/api/activities $((gets_before + 1))
# The request's first "id" is the activity's own (its intervals come later).
ACTIVITY_ID=$(requests | grep -oE '\{"body":"([^"\\]|\\.)*","headers":\{[^}]*\},"method":"POST","path":"/oauth/api/activities"' |
  tail -1 | grep -oE '\\"id\\":\\"[0-9A-Fa-f-]{36}' | head -1 | grep -oE '[0-9A-Fa-f-]{36}$')
[ -n "$ACTIVITY_ID" ] || fail "the POST carried no activity id"
wait_for "the new activity's row (running: a pause button)" \
  is_colour $((PX + THIRD_ACTIVITY_FILL[0])) $((PY + THIRD_ACTIVITY_FILL[1])) orange
shot activity-started

log "pause and resume it"
click_panel "${THIRD_ACTIVITY[@]}"
wait_for "PUT of the new activity (pause)" has_requests PUT "/oauth/api/activities/$ACTIVITY_ID" 1
wait_for "the paused row (a resume button)" is_colour $((PX + THIRD_ACTIVITY_FILL[0])) $((PY + THIRD_ACTIVITY_FILL[1])) green
shot activity-paused
click_panel "${THIRD_ACTIVITY[@]}"
wait_for "PUT of the new activity (resume)" has_requests PUT "/oauth/api/activities/$ACTIVITY_ID" 2
wait_for "the running row again" is_colour $((PX + THIRD_ACTIVITY_FILL[0])) $((PY + THIRD_ACTIVITY_FILL[1])) orange
shot activity-resumed

log "click outside: the panel folds away, the icon follows"
click 200 500
wait_for "the panel to close" panel_closed
wait_for "the icon's highlight to go" icon_plain
shot closed-by-click-outside
# Activities run: the icon carries its mark, a green dot in its bottom-right corner.
running_mark() { tray_icon && is_colour $((IX + IW - 5)) $((IY + IH - 6)) green; }
wait_for "the running mark on the icon" running_mark

log "reopen: still signed in"
open_panel
is_colour $((PX + THIRD_ACTIVITY_FILL[0])) $((PY + THIRD_ACTIVITY_FILL[1])) orange ||
  wait_for "the activities screen again" is_colour $((PX + THIRD_ACTIVITY_FILL[0])) $((PY + THIRD_ACTIVITY_FILL[1])) orange
shot reopened

log "Logout from the screen's menu"
click_panel "${MENU_BUTTON[@]}"
wait_for "the Logout/Quit menu" menu_shown
shot screen-menu
click $((MX + MW / 2)) $((MY + 11)) # "Logout", the first entry
wait_for "the token to leave the keyring" token_removed
wait_for "the login screen" not_colour $((PX + THIRD_ACTIVITY_FILL[0])) $((PY + THIRD_ACTIVITY_FILL[1])) orange
panel_open || fail "the panel closed on Logout"
shot logged-out

log "Escape, then Quit from the tray menu"
xdotool key Escape
wait_for "the panel to close on Escape" panel_closed
wait_for "the icon's highlight to go" icon_plain
quit_from_tray_menu tray-menu
shot quit

# --- 2. under a window manager: loss of focus -------------------------------------
# The tray moves in from the corner, so that the panel needs no correction
# at the screen's edge and the arrow sits in the middle of its top edge.
# The program starts before the tray does, as on a desktop that starts its
# panel late: it waits, says so once, and shows its icon when the tray comes.
log "under openbox, the program before the tray"
kill "$TRAY_PID"
desktop_start_window_manager
sleep 1
launch_themed_app
wait_for "the program to notice there is no tray" grep -q "No system tray is available yet" "$APP_LOG"
desktop_start_tray 300
wait_for "the icon once the tray is there" tray_icon
[ "$(grep -c "No system tray" "$APP_LOG")" -eq 1 ] || fail "the wait for a tray was logged more than once"
open_panel
shot openbox-login-screen
[ $((IX + IW / 2 - PX)) -eq 160 ] || fail "the arrow's place: $((IX + IW / 2 - PX)), not 160"
click 200 500
wait_for "the panel to close on a click elsewhere" panel_closed
wait_for "the icon's highlight to go" icon_plain
open_panel
xdotool key Escape
wait_for "the panel to close on Escape" panel_closed
# The first click after the tray menu closed opens the panel: no second try here.
first_click_opens() {
  click_icon
  WAIT_TENTHS=30 wait_for "the panel on the first click after the tray menu ($1)" panel_open
  sleep 0.3
  xdotool key Escape
  wait_for "the panel to close on Escape" panel_closed
}
log "the tray menu, dismissed: the first click opens the panel"
click_icon 3
wait_for "the tray menu" menu_shown
xdotool key Escape
first_click_opens "dismissed"
log "the tray menu's Open, then Escape: the first click opens the panel"
click_icon 3
wait_for "the tray menu" menu_shown
click $((MX + MW / 2)) $((MY + 11)) # "Open", the first entry
wait_for "the panel from the tray menu" panel_open
sleep 0.3
xdotool key Escape
wait_for "the panel to close on Escape" panel_closed
first_click_opens "after Open"

# A tray host on D-Bus that comes after the program (a desktop whose panel
# starts late), as a stand-in watcher: the icon leaves the XEmbed tray for it,
# and comes back when the watcher goes without a successor.
log "a StatusNotifierWatcher comes and goes: the icon moves to it and back"
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
"$PYTHON" - >"$OUT/watcher.log" 2>&1 <<'WATCHER' &
from gi.repository import Gio, GLib
node = Gio.DBusNodeInfo.new_for_xml("""<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/></interface></node>""")
def call(connection, sender, path, interface, method, parameters, invocation):
    print("registered", parameters.unpack()[0], flush=True)
    invocation.return_value(None)
def get(connection, sender, path, interface, name):
    return GLib.Variant("b", True) if name == "IsStatusNotifierHostRegistered" else GLib.Variant("i", 0)
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], call, get, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, None, None)
GLib.MainLoop().run()
WATCHER
WATCHER_PID=$!
wait_for "the item's registration with the watcher" grep -q "^registered :" "$OUT/watcher.log"
wait_for "the icon to leave the XEmbed tray" tray_icon_gone
grep -q "leaves the XEmbed tray" "$APP_LOG" || fail "the program did not say it left the XEmbed tray"
kill "$WATCHER_PID"
wait "$WATCHER_PID" 2>/dev/null
WAIT_TENTHS=50 wait_for "the icon back in the XEmbed tray" tray_icon
quit_from_tray_menu openbox-tray-menu

# --- 3. without a compositor: nothing black around the panel --------------------------
# Nothing is see-through then: the window must be cut to its outline, so that
# the desktop shows beside the arrow and outside the rounded corners.
log "without a compositor"
kill "$COMPOSITOR_PID"
sleep 0.5
start_themed_app
open_panel
shot no-compositor
is_colour $((PX + 30)) $((PY + 200)) light || fail "the panel's body is not drawn"
for place in "20 3" "300 3" "0 9" "319 9" "0 409" "319 409"; do
  read -r x y <<<"$place"
  is_colour $((PX + x)) $((PY + y)) desktop ||
    fail "not the desktop at $x,$y of the panel without a compositor: $(pixel $((PX + x)) $((PY + y)))"
done
xdotool key Escape
wait_for "the panel to close on Escape" panel_closed
quit_from_tray_menu no-compositor-tray-menu

# --- 4. a dark desktop theme: the panel keeps its light look -----------------------------
# "MEAN DARKEST" of the grey levels of a part of the panel (X Y W H, panel pixels).
grey_stats() {
  import -window root -crop "$3x$4+$((PX + $1))+$((PY + $2))" +repage -colorspace Gray \
    -format '%[fx:int(mean*255)] %[fx:int(minima*255)]' info: 2>/dev/null
}
# dark_on_light WHAT X Y W H: a light ground with dark text on it.
dark_on_light() {
  local mean darkest
  read -r mean darkest <<<"$(grey_stats "$2" "$3" "$4" "$5")"
  [ -n "$mean" ] && [ "$mean" -ge 180 ] && [ "$darkest" -le 110 ] ||
    fail "$1 is not dark on light under the dark theme (mean $mean, darkest $darkest)"
}
log "under a dark GTK theme"
DARK_THEME=1 start_themed_app
open_panel
shot dark-theme-login
dark_on_light "the e-mail field" 70 66 180 20
dark_on_light "the Login button" 100 166 120 20
sign_in
wait_for "the activities screen" token_stored
sleep 1
shot dark-theme-activities
dark_on_light "the activity rows" 5 15 310 90
dark_on_light "the type tiles" 5 150 310 200
dark_on_light "the Reload button" 10 380 90 20
xdotool key Escape
wait_for "the panel to close on Escape" panel_closed
quit_from_tray_menu dark-theme-tray-menu

log "passed; screenshots in $OUT"
exit 0
