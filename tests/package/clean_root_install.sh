#!/usr/bin/env bash
# The packages on a machine that has nothing yet: a bare Debian 12 root
# (mmdebstrap, from this machine's own apt sources), where
#   apt install ./zorvel_<version>_<arch>.deb
# must pull in everything the program needs, and set nothing to start at login.
# zorvel-service goes in beside it and its service must answer. Only then the
# test's own desktop comes in (Xvfb, trayer, a session bus), so that it cannot
# supply anything the package forgot, and the program, started as its menu
# entry's Exec says, must show its icon in the tray. A screenshot of that tray
# is left in OUTDIR.
#   tests/package/clean_root_install.sh DEBDIR OUTDIR
set -euo pipefail
debdir=$(cd "${1:?usage: $0 DEBDIR OUTDIR}" && pwd)
out=${2:?usage: $0 DEBDIR OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
deb=$(ls "$debdir"/zorvel_*.deb | head -n1)
service_deb=$(ls "$debdir"/zorvel-service_*.deb | grep -v dbgsym | head -n1)
[ -f "$deb" ] && [ -f "$service_deb" ] || { echo "clean-root: no zorvel_*.deb or zorvel-service_*.deb in $debdir" >&2; exit 1; }
rm -f "$out"/clean-root*

sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || { echo "clean-root: this machine has no apt sources" >&2; exit 1; }

# What runs inside the root, as root of that machine.
inside=$(mktemp)
trap 'rm -f "$inside"' EXIT
cat >"$inside" <<'INSIDE'
set -eu
export DEBIAN_FRONTEND=noninteractive
log() { echo "clean-root: $*"; }
cd /tmp/zorvel
log "apt install ./$(basename zorvel_*.deb) (without recommends)"
apt-get install -y -q --no-install-recommends ./zorvel_*.deb >apt.log 2>&1 || { cat apt.log; exit 1; }
for file in /usr/bin/Zorvel /usr/lib/*/qt6/plugins/platforms/libqxcb.so /usr/lib/*/qt6/plugins/imageformats/libqsvg.so; do
  [ -e "$file" ] || { log "FAILED: $file is missing"; exit 1; }
  if ldd "$file" | grep 'not found'; then log "FAILED: $file lacks a library"; exit 1; fi
done
# Starting at login is the person's choice ("Start at login"), never the package's.
if ls /etc/xdg/autostart/ /root/.config/autostart/ 2>/dev/null | grep -i zorvel; then
  log "FAILED: installing the package set Zorvel to start at login"; exit 1
fi
log "apt install ./$(basename zorvel-service_*.deb): the service must answer"
apt-get install -y -q --no-install-recommends ./zorvel-service_*.deb >>apt.log 2>&1 || { cat apt.log; exit 1; }
zorvel-service --port 0 --database :memory: >service.log 2>&1 &
service=$!
for _ in $(seq 50); do grep -q '^listening on http://127.0.0.1:' service.log && break; sleep 0.1; done
kill $service 2>/dev/null
grep -q '^listening on' service.log || { log "FAILED: zorvel-service did not start"; cat service.log; exit 1; }
log "the test's desktop: Xvfb, trayer, a session bus"
apt-get install -y -q --no-install-recommends xvfb trayer x11-utils dbus-daemon dbus-bin >>apt.log 2>&1 ||
  { cat apt.log; exit 1; }

exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/org.zorvel.Zorvel.desktop)
log "Exec=$exec_line"
mkdir -p /tmp/run /tmp/fb && chmod 700 /tmp/run
cat >/tmp/session.sh <<SESSION
set -u
Xvfb :7 -screen 0 640x200x24 -nolisten tcp -fbdir /tmp/fb >/tmp/zorvel/xvfb.log 2>&1 &
xvfb=\$!
for _ in \$(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
trayer --edge top --align right --widthtype request --height 24 --transparent false --tint 0x444444 \
  >/tmp/zorvel/trayer.log 2>&1 &
tray=\$!
sleep 1
$exec_line >/tmp/zorvel/app.log 2>&1 &
app=\$!
found=
for _ in \$(seq 150); do
  # The program's own window inside the tray: mapped, and the size of an icon.
  for id in \$(xwininfo -root -tree | grep -F '("Zorvel" ' | awk '{print \$1}'); do
    info=\$(xwininfo -id "\$id")
    w=\$(echo "\$info" | awk '/Width:/ {print \$2}'); h=\$(echo "\$info" | awk '/Height:/ {print \$2}')
    if echo "\$info" | grep -q IsViewable && [ "\$w" -lt 64 ] && [ "\$h" -lt 64 ] && [ "\$w" -gt 4 ]; then found=\$id; fi
  done
  [ -n "\$found" ] && break
  kill -0 \$app 2>/dev/null || break
  sleep 0.1
done
sleep 0.5
cp /tmp/fb/Xvfb_screen0 /tmp/zorvel/screen.xwd 2>/dev/null
if kill -0 \$app 2>/dev/null; then kill \$app; wait \$app; else wait \$app; echo "Zorvel ended with status \$?" >>/tmp/zorvel/app.log; fi
kill \$tray \$xvfb 2>/dev/null
wait \$tray \$xvfb 2>/dev/null
[ -n "\$found" ]
SESSION
if env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DISPLAY=:7 XDG_RUNTIME_DIR=/tmp/run \
  dbus-run-session -- sh /tmp/session.sh; then
  log "the installed program shows its icon in the tray"
else
  log "FAILED: no tray icon from the installed program"
  tail -n 50 app.log
  exit 1
fi
INSIDE

start=$(date +%s)
status=0
mmdebstrap --quiet --variant=apt --format=null \
  --customize-hook='mkdir -p "$1/tmp/zorvel"' \
  --customize-hook="copy-in $deb $service_deb $inside /tmp/zorvel" \
  --customize-hook="chroot \"\$1\" sh /tmp/zorvel/$(basename "$inside"); echo \$? >\"\$1/tmp/zorvel/status\"" \
  --customize-hook="copy-out /tmp/zorvel $out" \
  bookworm /dev/null "${sources[@]}" || status=$?
[ "$status" = 0 ] && status=$(cat "$out/zorvel/status" 2>/dev/null || echo 1)
for file in "$out"/zorvel/*.log "$out"/zorvel/screen.xwd; do
  [ -f "$file" ] && mv "$file" "$out/clean-root-$(basename "$file")"
done
[ -f "$out/clean-root-screen.xwd" ] && convert "xwd:$out/clean-root-screen.xwd" "$out/clean-root-tray.png" 2>/dev/null &&
  rm -f "$out/clean-root-screen.xwd"
rm -rf "$out/zorvel"
echo "clean-root: $(( $(date +%s) - start )) s in all"
exit "$status"
