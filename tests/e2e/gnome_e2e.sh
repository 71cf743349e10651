#!/usr/bin/env bash
# The real program on GNOME's own desktop: gnome-shell (headless, Wayland, one
# virtual monitor) with the AppIndicator extension as its tray, Xwayland, a
# private D-Bus session with an unlocked gnome-keyring and the reference
# service. The shell runs as an unprivileged account, in a mount namespace of
# its own that hides /run/systemd (so that it looks for no logind) and gives it
# a system bus of its own. The shell is asked through org.gnome.Shell.Eval
# (--unsafe-mode) what its top bar holds and where; a person's clicks are
# played with a virtual pointer of the shell's own, a double click as the call
# the host makes for it. Screenshots come from org.gnome.Shell.Screenshot.
# The program starts before the tray (the extension), as an autostarted
# program may; the tray then restarts under it.
#   gnome_e2e.sh APP SERVICE PORT OUTDIR
SELF=$(readlink -f "$0")
HERE=$(dirname "$SELF")
gnome_shot() { gdbus call --session -d org.gnome.Shell.Screenshot -o /org/gnome/Shell/Screenshot \
  -m org.gnome.Shell.Screenshot.Screenshot false false "$1" >/dev/null; }
[ -n "${ZORVEL_E2E_INNER:-}" ] && E2E_NAME="e2e[gnome]" E2E_FILES=gnome- SCREENSHOT=(gnome_shot)
. "$HERE/desktop.sh"
desktop_arguments "$@"
E2E_USER=${ZORVEL_E2E_USER:-zorvel-e2e}
EXTENSION=ubuntu-appindicators@ubuntu.com

# --- as root: the account, the sandbox, the service, the namespace ------------
if [ -z "${ZORVEL_E2E_INNER:-}" ] && [ -z "${ZORVEL_E2E_NAMESPACE:-}" ]; then
  desktop_require gnome-shell gdbus dbus-daemon dbus-run-session unshare runuser gnome-keyring-daemon curl xdotool \
    secret-tool convert
  [ -d "/usr/share/gnome-shell/extensions/$EXTENSION" ] || { echo "missing: gnome-shell-extension-appindicator" >&2; exit 1; }
  if [ "$(id -u)" -ne 0 ]; then
    echo "e2e[gnome]: needs root for its mount namespace; skipped" >&2
    exit 77
  fi
  mkdir -p "$OUT"
  rm -f "$OUT"/gnome-*.png "$OUT"/gnome-*.log
  SANDBOX=$(mktemp -d /tmp/zorvel-gnome-e2e.XXXXXX)
  trap desktop_cleanup EXIT
  id "$E2E_USER" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$E2E_USER" ||
    { echo "cannot create the account $E2E_USER" >&2; exit 1; }
  # The build tree may lie where the account cannot read: take copies.
  mkdir -p "$SANDBOX/bin" "$SANDBOX/out" "$SANDBOX/run-dbus"
  cp "$APP" "$SANDBOX/bin/"
  ldd "$APP" | awk '/libZorvelKit/ {print $3}' | xargs -r -I{} cp {} "$SANDBOX/bin/"
  chmod 755 "$SANDBOX" "$SANDBOX/bin"
  chown -R "$E2E_USER" "$SANDBOX"
  chown root "$SANDBOX/run-dbus"
  desktop_start_service
  ZORVEL_E2E_NAMESPACE=1 ZORVEL_E2E_SANDBOX="$SANDBOX" unshare -m bash "$SELF" "$@"
  rc=$?
  cp -r "$SANDBOX/out/." "$OUT/"
  [ "$rc" -eq 0 ] && echo "e2e[gnome]: passed; screenshots in $OUT"
  exit $rc
fi

# --- as root in the mount namespace: no logind, a system bus of our own -----------
if [ -z "${ZORVEL_E2E_INNER:-}" ]; then
  SANDBOX=$ZORVEL_E2E_SANDBOX
  mount -t tmpfs tmpfs /run/systemd || exit 1
  mount --bind "$SANDBOX/run-dbus" /run/dbus || exit 1
  SYSTEM_BUS_PID=$(dbus-daemon --system --fork --nopidfile --print-pid=1) || exit 1
  runuser -u "$E2E_USER" -- env -i PATH="$PATH" LANG=C.UTF-8 GSETTINGS_BACKEND=keyfile ZORVEL_E2E_INNER=1 \
    ZORVEL_E2E_SANDBOX="$SANDBOX" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    timeout 150 dbus-run-session -- bash "$SELF" "$SANDBOX/bin/$(basename "$APP")" "$SERVICE" "$PORT" "$SANDBOX/out"
  rc=$?
  kill "$SYSTEM_BUS_PID" 2>/dev/null
  exit $rc
fi

# --- as the account, inside its own D-Bus session -----------------------------------
BASE=$ZORVEL_E2E_SANDBOX/gnome
rm -rf "$BASE"
desktop_private_dirs "$BASE"
export LD_LIBRARY_PATH=$(dirname "$APP")
FAIL_LOGS=("$OUT/gnome-shell.log")
trap desktop_cleanup EXIT
desktop_start_keyring

# eval JS: the shell's answer to a piece of JavaScript (the JSON of its last value).
eval_js() {
  local reply
  reply=$(gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell -m org.gnome.Shell.Eval "$1" 2>/dev/null) ||
    return 1
  [[ $reply == "(true, "* ]] || return 1
  reply=${reply#"(true, '"}
  reply=${reply%"')"}
  reply=${reply#\"}
  echo "${reply%\"}"
}
is_js() { [ "$(eval_js "$1")" = "$2" ]; }

gsettings set org.gnome.shell disable-extension-version-validation true
gsettings set org.gnome.shell enabled-extensions "[]"
gnome-shell --headless --wayland --virtual-monitor 1280x800 --unsafe-mode >"$OUT/gnome-shell.log" 2>&1 &
PIDS+=($!)
wait_for "the shell to start" is_js 'Main.layoutManager._startingUp' false
log "gnome-shell $(gnome-shell --version | awk '{print $3}')"

# Our item in the top bar: the extension's icon whose indicator speaks for our bus name.
ICON="Object.values(Main.panel.statusArea).find(i => i && i._indicator && i._indicator.busName === '\$ITEM')"
icon_js() { eval_js "const i = ${ICON//\$ITEM/$ITEM}; $1"; }
icon_shown() { [ "$(icon_js 'i ? i.visible && i.get_stage() !== null : false')" = true ]; }
# Sets IX IY IW IH to the icon's place on the stage.
icon_place() {
  read -r IX IY IW IH <<<"$(icon_js "[...i.get_transformed_position(), ...i.get_transformed_size()].map(Math.round).join(' ')")"
  [ -n "$IH" ]
}
# A press and release of the shell's own virtual pointer at X Y.
click_at() {
  eval_js "const C = imports.gi.Clutter;
    global._zorvelPointer ??= C.get_default_backend().get_default_seat().create_virtual_device(C.InputDeviceType.POINTER_DEVICE);
    const p = global._zorvelPointer, t = global.get_current_time() * 1000;
    p.notify_absolute_motion(t, $1, $2);
    p.notify_button(t + 10, C.BUTTON_PRIMARY, C.ButtonState.PRESSED);
    p.notify_button(t + 20, C.BUTTON_PRIMARY, C.ButtonState.RELEASED); true" >/dev/null
}
menu_open() { [ "$(icon_js 'i.menu.isOpen')" = true ]; }
# The menu slides open: its entries stand still once it has.
wait_for_menu() {
  wait_for "the tray menu" menu_open
  sleep 0.4
}
# Clicks the entry of the open tray menu with that label.
click_entry() {
  local place
  place=$(icon_js "const m = i.menu._getMenuItems().find(m => m.label && m.label.text === '$1');
    [...m.get_transformed_position(), ...m.get_transformed_size()].map(Math.round).join(' ')")
  read -r x y w h <<<"$place"
  [ -n "$h" ] || fail "no entry \"$1\" in the tray menu"
  click_at $((x + w / 2)) $((y + h / 2))
}
# Sets PX PY to the panel's top-left corner: the program's 320 x 410 window.
panel_open() {
  local found
  found=$(eval_js "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() === $APP_PID)
    .map(w => w.get_frame_rect()).filter(r => r.width === 320 && r.height === 410).map(r => r.x + ' ' + r.y).join(',')")
  [ -n "$found" ] && read -r PX PY <<<"${found%%,*}"
}
panel_closed() { ! panel_open; }
# The shell started the program and may not have reaped it yet.
app_ended() { ! kill -0 "$APP_PID" 2>/dev/null || grep -q '^State:.*zombie' "/proc/$APP_PID/status" 2>/dev/null; }
TOP_BAR=$(eval_js 'Main.panel.height')
log "top bar ${TOP_BAR} px"

# --- the program, started by the session, before the tray ------------------------------
cat >"$BASE/launch.sh" <<EOF
#!/bin/sh
echo \$\$ >"$BASE/app.pid"
exec "$APP" >>"$APP_LOG" 2>&1
EOF
chmod 755 "$BASE/launch.sh"
: >"$APP_LOG"
eval_js "imports.gi.GLib.spawn_command_line_async('$BASE/launch.sh')" >/dev/null || fail "the shell did not start the program"
wait_for "the program" test -s "$BASE/app.pid"
APP_PID=$(cat "$BASE/app.pid")
wait_for "the program to wait for a tray" grep -q "No system tray is available yet" "$APP_LOG"
grep -q "running through Xwayland" "$APP_LOG" || fail "the program did not say it runs through Xwayland"

log "the tray comes: the extension is enabled"
eval_js "Main.extensionManager.enableExtension('$EXTENSION')" >/dev/null || fail "cannot enable the extension"
wait_for "the program's item on the bus" grep -q "The tray icon is a StatusNotifierItem" "$APP_LOG"
ITEM=$(grep "The tray icon is a StatusNotifierItem" "$APP_LOG" | grep -oE ':[0-9]+\.[0-9]+' | tail -1)
wait_for "the icon in the top bar" icon_shown

log "the overview closes: the icon stays"
is_js 'Main.overview.visible' true || log "(the session did not start in the overview)"
eval_js 'Main.overview.hide()' >/dev/null
wait_for "the overview to close" is_js 'Main.overview.visible' false
sleep 3
icon_shown || fail "the icon left the top bar after the overview closed"
icon_place || fail "the icon has no place on the stage"
log "icon at $IX,$IY ${IW}x$IH"
shot top-bar
# Green pixels in the icon's box of a screenshot: the running mark.
running_mark() {
  gnome_shot "$BASE/now.png" &&
    convert "$BASE/now.png" -crop "${IW}x${IH}+${IX}+${IY}" +repage -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
      awk '$2 > $1 + 60 && $2 > $3 + 60 {found = 1} END {exit !found}'
}
running_mark && fail "a running mark before anything is known to run"

log "a single click shows the desktop's own menu"
click_at $((IX + IW / 2)) $((IY + IH / 2))
wait_for_menu
labels=$(icon_js "i.menu._getMenuItems().map(m => m.label ? m.label.text : '').join('|')")
[ "$labels" = "Open|Reload|Logout||Start at login||Quit" ] || fail "the tray menu holds \"$labels\""
# Signed out: nothing to reload or leave.
[ "$(icon_js "i.menu._getMenuItems().map(m => m.reactive).join('|')")" = "true|false|false|false|true|false|true" ] ||
  fail "the entries' states: $(icon_js "i.menu._getMenuItems().map(m => m.reactive).join('|')")"
shot tray-menu

log "\"Open\": the panel opens under the bar, at its right end"
click_entry Open
wait_for "the panel" panel_open
sleep 0.4
panel_open || fail "the panel moved while opening"
shot panel-from-menu
log "panel at $PX,$PY"
[ "$PY" -ge $((TOP_BAR - 1)) ] && [ "$PY" -le $((TOP_BAR + 3)) ] || fail "the panel's top ($PY) is not just below the bar"
[ $((PX + 320)) -le 1280 ] && [ $((PX + 320)) -ge $((1280 - 12)) ] || fail "the panel is not at the bar's right end"

log "sign in (keys and clicks through Xwayland): the icon shows that something runs"
DISPLAY=$(eval_js 'imports.gi.GLib.getenv("DISPLAY")') XAUTHORITY=$(eval_js 'imports.gi.GLib.getenv("XAUTHORITY")')
export DISPLAY XAUTHORITY
sign_in
wait_for "the token in the keyring" token_stored
wait_for "GET activities" has_requests GET /oauth/api/activities
activate() { icon_js "i._indicator.open($((IX + IW / 2)), $((IY + IH / 2)), global.get_current_time()); true" >/dev/null; }

log "a double click: the host's Activate(x, y) folds the panel, the next opens it under the icon"
activate
wait_for "the panel to close" panel_closed
# The demo account's "Work" runs.
wait_for "the running mark on the icon" running_mark
convert "$BASE/now.png" -crop 160x32+1120+0 +repage -scale 400% "$OUT/gnome-running-mark.png"
# What runs, as GNOME's screen reader would say the icon's name.
tells_what_runs() { [[ "$(icon_js 'i.get_accessible_name()')" == "Zorvel, Work — since "* ]]; }
wait_for "the icon's accessible name to tell what runs" tells_what_runs
activate
wait_for "the panel" panel_open
sleep 0.4
panel_open || fail "the panel moved while opening"
shot panel-from-activate
[ "$PY" -ge $((TOP_BAR - 1)) ] && [ "$PY" -le $((TOP_BAR + 3)) ] || fail "the panel's top ($PY) is not just below the bar"
[ $((IX + IW / 2)) -ge "$PX" ] && [ $((IX + IW / 2)) -le $((PX + 320)) ] || fail "the panel is not under the icon"
activate
wait_for "the panel to close" panel_closed

log "the tray restarts (the extension off and on): the icon comes back"
eval_js "Main.extensionManager.disableExtension('$EXTENSION')" >/dev/null
wait_for "the program to notice that the tray went" grep -q "The tray host on D-Bus went away" "$APP_LOG"
eval_js "Main.extensionManager.enableExtension('$EXTENSION')" >/dev/null
wait_for "the item on the bus again" bash -c "[ \$(grep -c 'The tray icon is a StatusNotifierItem' '$APP_LOG') -ge 2 ]"
ITEM=$(grep "The tray icon is a StatusNotifierItem" "$APP_LOG" | grep -oE ':[0-9]+\.[0-9]+' | tail -1)
wait_for "the icon in the top bar again" icon_shown
sleep 2
icon_shown || fail "the icon left the top bar after the tray restarted"
shot tray-restarted

log "Quit from the tray menu"
icon_place
click_at $((IX + IW / 2)) $((IY + IH / 2))
# The host waits out a double click before it shows the menu of an item that takes Activate.
wait_for_menu
click_entry Quit
wait_for "the program to end" app_ended
APP_PID=
icon_gone() { ! icon_shown; }
wait_for "the icon to leave the top bar" icon_gone
log "done"
exit 0
