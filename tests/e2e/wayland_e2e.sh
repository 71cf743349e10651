#!/usr/bin/env bash
# The real program on a Wayland desktop: sway (headless backend, pixman
# renderer) with waybar's tray and Xwayland, a private D-Bus session with an
# unlocked gnome-keyring and the reference service. sway refuses to run as
# root, so the desktop runs as an unprivileged account this script prepares.
# The program is started by the compositor, as a session starts it; a headless
# compositor has no pointer, so the tray host's click is played as the host
# sends it, Activate(x, y) over D-Bus, at the icon waybar shows. Three desktops:
# the bar on top, the bar at the bottom, and two outputs side by side with the
# bar on the second. Screenshots come from grim.
#   wayland_e2e.sh APP SERVICE PORT OUTDIR
SELF=$(readlink -f "$0")
HERE=$(dirname "$SELF")
[ -n "${ZORVEL_E2E_INNER:-}" ] && E2E_NAME="e2e[$ZORVEL_E2E_DESKTOP]" E2E_FILES=$ZORVEL_E2E_DESKTOP- SCREENSHOT=(grim)
. "$HERE/desktop.sh"
desktop_arguments "$@"
E2E_USER=${ZORVEL_E2E_USER:-zorvel-e2e}

# --- as root (or whoever started us): the account, the sandbox, the service ---
if [ -z "${ZORVEL_E2E_INNER:-}" ]; then
  desktop_require sway waybar grim Xwayland swaymsg dbus-run-session dbus-send gnome-keyring-daemon xwininfo xdotool \
    convert curl
  mkdir -p "$OUT"
  rm -f "$OUT"/*.png "$OUT"/*.log
  SANDBOX=$(mktemp -d /tmp/zorvel-wayland-e2e.XXXXXX)
  trap desktop_cleanup EXIT
  # Started by an ordinary user, the desktop runs as that user.
  RUN_AS=()
  if [ "$(id -u)" -eq 0 ]; then
    id "$E2E_USER" >/dev/null 2>&1 ||
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$E2E_USER" ||
      { echo "cannot create the account $E2E_USER" >&2; exit 1; }
    RUN_AS=(runuser -u "$E2E_USER" --)
  fi
  # The build tree may lie where the account cannot read: take copies.
  # The account's logs and screenshots land in the sandbox and are copied out.
  mkdir -p "$SANDBOX/bin" "$SANDBOX/out"
  cp "$APP" "$SANDBOX/bin/"
  ldd "$APP" | awk '/libZorvelKit/ {print $3}' | xargs -r -I{} cp {} "$SANDBOX/bin/"
  chmod 755 "$SANDBOX" "$SANDBOX/bin"
  [ "$(id -u)" -eq 0 ] && chown -R "$E2E_USER" "$SANDBOX"

  desktop_start_service

  status=0
  for desktop in top bottom two-outputs; do
    echo "e2e: --- desktop: $desktop"
    curl -s --max-time 2 -X DELETE "http://127.0.0.1:$PORT/__test/requests" >/dev/null
    "${RUN_AS[@]}" env -i PATH="$PATH" LANG=C.UTF-8 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory ZORVEL_E2E_INNER=1 ZORVEL_E2E_SANDBOX="$SANDBOX" \
      ZORVEL_E2E_DESKTOP="$desktop" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      timeout 80 dbus-run-session -- bash "$SELF" "$SANDBOX/bin/$(basename "$APP")" "$SERVICE" "$PORT" "$SANDBOX/out"
    rc=$?
    cp -r "$SANDBOX/out/." "$OUT/"
    [ "$rc" -eq 0 ] || { status=1; break; }
  done
  [ "$status" -eq 0 ] && echo "e2e: passed; screenshots in $OUT"
  exit $status
fi

# --- as the account, inside its own D-Bus session: one desktop ------------------
DESKTOP=$ZORVEL_E2E_DESKTOP
FAIL_LOGS=("$OUT/$DESKTOP-sway.log")
BASE=$ZORVEL_E2E_SANDBOX/$DESKTOP
rm -rf "$BASE"
desktop_private_dirs "$BASE"
export LD_LIBRARY_PATH=$(dirname "$APP")
BAR_HEIGHT=28
OUTPUT_WIDTH=1280 OUTPUT_HEIGHT=800

trap 'swaymsg exit >/dev/null 2>&1; desktop_cleanup' EXIT
desktop_start_keyring

# --- the desktop --------------------------------------------------------------------
case $DESKTOP in
  top) OUTPUTS=1 POSITION=top BAR_OUTPUT=HEADLESS-1 ;;
  bottom) OUTPUTS=1 POSITION=bottom BAR_OUTPUT=HEADLESS-1 ;;
  two-outputs) OUTPUTS=2 POSITION=top BAR_OUTPUT=HEADLESS-2 ;;
esac
# The bar's output: its left edge on the layout.
BAR_X=0
[ "$BAR_OUTPUT" = HEADLESS-2 ] && BAR_X=$OUTPUT_WIDTH
cat >"$BASE/waybar.json" <<EOF
{ "layer": "top", "position": "$POSITION", "height": $BAR_HEIGHT, "output": "$BAR_OUTPUT",
  "modules-left": [], "modules-center": [], "modules-right": ["tray"],
  "tray": { "icon-size": 22, "spacing": 6 } }
EOF
cat >"$BASE/waybar.css" <<'EOF'
* { font-family: sans-serif; font-size: 12px; border: none; border-radius: 0; }
window#waybar { background: #303030; }
#tray { padding: 0 6px; }
EOF
cat >"$BASE/sway.conf" <<EOF
output HEADLESS-1 resolution ${OUTPUT_WIDTH}x${OUTPUT_HEIGHT} position 0 0 background #2a5d8f solid_color
output HEADLESS-2 resolution ${OUTPUT_WIDTH}x${OUTPUT_HEIGHT} position $OUTPUT_WIDTH 0 background #2a5d8f solid_color
xwayland force
exec waybar -c $BASE/waybar.json -s $BASE/waybar.css >$OUT/$DESKTOP-waybar.log 2>&1
EOF
unset WAYLAND_DISPLAY DISPLAY QT_QPA_PLATFORM
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=$OUTPUTS \
  sway -c "$BASE/sway.conf" >"$OUT/$DESKTOP-sway.log" 2>&1 &
PIDS+=($!)
sway_socket() { SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -1); [ -n "$SWAYSOCK" ]; }
wait_for "sway" sway_socket
export SWAYSOCK
wait_for "sway's outputs" bash -c "[ \$(swaymsg -t get_outputs 2>/dev/null | grep -c '\"name\": \"HEADLESS') -eq $OUTPUTS ]"
# The compositor's environment, as a program of the session sees it.
export WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-* 2>/dev/null | grep -v lock | head -1)")
# Xwayland's display is the one sway gives the programs it starts.
swaymsg exec "echo \$DISPLAY >$BASE/display" >/dev/null
xwayland_display() {
  DISPLAY=$(cat "$BASE/display" 2>/dev/null)
  [ -n "$DISPLAY" ] && xwininfo -root -display "$DISPLAY" >/dev/null 2>&1
}
wait_for "Xwayland" xwayland_display
export DISPLAY
log "sway on $WAYLAND_DISPLAY, Xwayland on $DISPLAY, bar at the $POSITION of $BAR_OUTPUT"
wait_for "waybar's tray (the watcher)" bash -c \
  "dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true"

# --- the program, started by the compositor ---------------------------------------------
: >"$APP_LOG"
# On the first desktop the session asks every Qt program for Wayland, as
# some sessions do: the program runs through Xwayland all the same.
SESSION_PLATFORM=(-u QT_QPA_PLATFORM)
[ "$DESKTOP" = top ] && SESSION_PLATFORM=(QT_QPA_PLATFORM=wayland)
swaymsg exec "env ${SESSION_PLATFORM[*]} $APP >>$APP_LOG 2>&1" >/dev/null || fail "swaymsg exec"
wait_for "the program's item on the bus" grep -q "The tray icon is a StatusNotifierItem" "$APP_LOG"
grep -q "running through Xwayland" "$APP_LOG" || fail "the program did not say it runs through Xwayland"
if [ "$DESKTOP" = top ]; then
  grep -q "although QT_QPA_PLATFORM is wayland" "$APP_LOG" || fail "the program did not say it overrides QT_QPA_PLATFORM"
fi
# The item is known by its connection's unique name.
ITEM=$(grep "The tray icon is a StatusNotifierItem" "$APP_LOG" | grep -oE ':[0-9]+\.[0-9]+' | head -1)

# The bar's rectangle on the layout, and the icon in it: what differs from the bar's colour.
if [ "$POSITION" = top ]; then BAR_Y=0; else BAR_Y=$((OUTPUT_HEIGHT - BAR_HEIGHT)); fi
icon_shown() {
  grim "$BASE/bar.png" 2>/dev/null || return 1
  local box
  box=$(convert "$BASE/bar.png" -crop "${OUTPUT_WIDTH}x${BAR_HEIGHT}+${BAR_X}+${BAR_Y}" +repage \
    -fuzz 8% -bordercolor '#303030' -border 1 -trim -format '%w %h %X %Y' info: 2>/dev/null)
  read -r IW IH IX IY <<<"$box"
  [ -n "$IW" ] && [ "$IW" -ge 8 ] && [ "$IW" -le 40 ] || return 1
  IX=$((BAR_X + ${IX#+} - 1)) IY=$((BAR_Y + ${IY#+} - 1))
}
wait_for "the icon in waybar's tray" icon_shown
shot tray-icon
log "icon at ${IX},${IY} ${IW}x${IH}"

# --- what can be observed on the X side (Xwayland) ------------------------------------------
panel_open() {
  local found
  found=$(xwininfo -root -tree 2>/dev/null | grep -F "(\"$APP_CLASS\" " | awk '$0 ~ / 320x410\+/ {print $1}' |
    while read -r id; do
      xwininfo -id "$id" 2>/dev/null | grep -q IsViewable || continue
      xwininfo -id "$id" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}'
      break
    done)
  [ -n "$found" ] && read -r PX PY <<<"$found"
}
pixel() {
  convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
light_at() {
  local r g b
  read -r r g b <<<"$(pixel "$1" "$2" "$3")"
  [ -n "$r" ] && [ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -gt 200 ]
}

# --- the host's click ----------------------------------------------------------------------
CX=$((IX + IW / 2)) CY=$((IY + IH / 2))
log "Activate($CX, $CY) to $ITEM"
dbus-send --session --type=method_call --dest="$ITEM" /StatusNotifierItem org.kde.StatusNotifierItem.Activate \
  int32:$CX int32:$CY || fail "Activate"
wait_for "the panel" panel_open
sleep 0.4
panel_open || fail "the panel moved while opening"
shot login-screen
log "panel at $PX,$PY"
# Under the icon, just beside the bar, on the bar's output.
[ "$CX" -ge "$PX" ] && [ "$CX" -le $((PX + 320)) ] || fail "the panel ($PX..$((PX + 320))) is not under the icon ($CX)"
[ "$PX" -ge "$BAR_X" ] && [ $((PX + 320)) -le $((BAR_X + OUTPUT_WIDTH)) ] || fail "the panel is not on the bar's output"
if [ "$POSITION" = top ]; then
  [ "$PY" -ge $((BAR_HEIGHT - 1)) ] && [ "$PY" -le $((BAR_HEIGHT + 3)) ] ||
    fail "the panel's top ($PY) is not just below the bar ($BAR_HEIGHT)"
else
  [ $((PY + 410)) -ge $((BAR_Y - 3)) ] && [ $((PY + 410)) -le $((BAR_Y + 1)) ] ||
    fail "the panel's bottom ($((PY + 410))) is not just above the bar ($BAR_Y)"
fi
# The compositor shows it: its body is light where the desktop is blue.
grim "$BASE/now.png"
light_at "$BASE/now.png" $((PX + 30)) $((PY + 200)) || fail "the panel's body is not on the screen"

log "sign in"
ARROW_TOP=0
[ "$POSITION" = bottom ] && ARROW_TOP=-11
click_panel 160 $((76 + ARROW_TOP))
xdotool type --delay 15 "$EMAIL"
click_panel 160 $((126 + ARROW_TOP))
xdotool type --delay 15 "$PASSWORD"
click_panel 160 $((176 + ARROW_TOP))
wait_for "the token grant" has_requests '[A-Z]+' '/+oauth/token'
wait_for "GET types" has_requests GET /oauth/api/types
wait_for "GET activities" has_requests GET /oauth/api/activities
# A sanitizer build on a busy machine may take a while to draw the answers.
activities_light() { grim "$BASE/now.png" && light_at "$BASE/now.png" $((PX + 30)) $((PY + 300)); }
wait_for "the activities screen, light" activities_light
sleep 0.3
shot activities-screen

log "the host's second click folds the panel away"
dbus-send --session --type=method_call --dest="$ITEM" /StatusNotifierItem org.kde.StatusNotifierItem.Activate \
  int32:$CX int32:$CY || fail "Activate"
wait_for "the panel to close" panel_closed
log "done"
exit 0
