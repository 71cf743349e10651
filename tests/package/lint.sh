#!/usr/bin/env bash
# The distribution's own checks on the built packages: lintian (no error, no
# warning, pedantic hints shown), the AppStream metadata and the menu entry as
# shipped in the zorvel package. Any complaint fails.
#   tests/package/lint.sh DIR     (DIR holds the .changes and .deb files)
set -uo pipefail
dir=${1:?usage: $0 DIR}
changes=$(ls "$dir"/zorvel_*.changes 2>/dev/null | head -n1)
deb=$(ls "$dir"/zorvel_*.deb 2>/dev/null | head -n1)
[ -n "$changes" ] && [ -n "$deb" ] || { echo "lint: no packages in $dir" >&2; exit 1; }
failed=0

echo "lint: lintian $(basename "$changes")"
lintian --display-info --pedantic --fail-on error,warning "$changes" || failed=1

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
for file in "$tree"/usr/share/metainfo/*.xml; do
  echo "lint: appstreamcli validate $(basename "$file")"
  appstreamcli validate --no-net --pedantic "$file" || failed=1
done
for file in "$tree"/usr/share/applications/*.desktop; do
  echo "lint: desktop-file-validate $(basename "$file")"
  output=$(desktop-file-validate "$file" 2>&1)
  [ -z "$output" ] || { echo "$output"; failed=1; }
done
[ "$failed" = 0 ] && echo "lint: clean"
exit "$failed"
