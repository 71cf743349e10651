#!/usr/bin/env bash
# scripts/check-layers passes on this tree and fails on a copy of it with one
# include planted that reaches up a floor, for each kind of floor.
#   tst_check_layers.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
check=$source_dir/scripts/check-layers
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT

"$check" "$source_dir" >/dev/null || { echo "FAIL: the tree itself does not pass"; exit 1; }
mkdir -p "$copy/Zorvel" "$copy/ZorvelKit"
cp -r "$source_dir/Zorvel/Classes" "$copy/Zorvel/"
cp -r "$source_dir/ZorvelKit/Classes" "$copy/ZorvelKit/"

failures=0
# plant FILE INCLUDE: the copy with that one line added must fail, naming FILE.
plant() {
  local file=$copy/$1 saved
  saved=$(mktemp)
  cp "$file" "$saved"
  echo "#include $2" >>"$file"
  if "$check" "$copy" >/dev/null 2>"$copy/err"; then
    echo "FAIL: $1 including $2 passed"
    failures=$((failures + 1))
  elif ! grep -qF "$1" "$copy/err"; then
    echo "FAIL: $1 including $2 failed without naming the file"
    failures=$((failures + 1))
  else
    echo "PASS: $1 including $2 fails: $(head -1 "$copy/err")"
  fi
  cp "$saved" "$file"
  rm -f "$saved"
}

plant Zorvel/Classes/Platform/CollectionView.h '"UI/Controllers/ActivitiesController.h"'
plant Zorvel/Classes/Platform/Geometry.h '"UI/Common/BackgroundView.h"'
plant Zorvel/Classes/UI/Common/ZVController.cpp '"UI/Controllers/PanelController.h"'
plant ZorvelKit/Classes/UI/Common/ZVFlowLayout.h '"UI/Controllers/ActivitiesController.h"'
plant Zorvel/Classes/UI/Controllers/PanelController.h '"AppDelegate.h"'
plant ZorvelKit/Classes/Platform/Error.h '"Service/ZVToken.h"'
plant ZorvelKit/Classes/Service/ZVToken.cpp '"Platform/CollectionView.h"'
plant ZorvelKit/Classes/Service/ZVClient.h '<QWidget>'

"$check" "$copy" >/dev/null || { echo "FAIL: the restored copy does not pass"; exit 1; }
[ "$failures" -eq 0 ]
