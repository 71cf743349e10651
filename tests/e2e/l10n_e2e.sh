#!/usr/bin/env bash
# The program on a German desktop (LANG=de_DE.UTF-8): the login screen and the
# tray menu, left as screenshots to look at (what each text says is checked by
# tests/Zorvel/tst_translations). Under Xvfb with a tray and a compositor.
#   l10n_e2e.sh APP SERVICE PORT OUTDIR
. "$(dirname "$0")/desktop.sh"
E2E_NAME=e2e-l10n
desktop_session "$@"
desktop_arguments "$@"
desktop_require Xvfb xcompmgr trayer xdotool xwininfo import gnome-keyring-daemon
desktop_sandbox zorvel-l10n
rm -f "$OUT"/*.png "$OUT"/*.log

desktop_start_x
desktop_start_compositor
desktop_start_tray 0
desktop_start_keyring
desktop_start_service
panel_closed() { nothing_open; }

log "start on a German desktop"
start_app LANG=de_DE.UTF-8 LANGUAGE=de
open_panel
shot login-screen-de
xdotool key Escape
wait_for "the panel to close" panel_closed
quit_from_tray_menu tray-menu-de
log "passed"
