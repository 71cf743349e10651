#!/bin/sh
# The shared library exports its interface and nothing else: every symbol of
# our own that it defines belongs to a class or function of the list below.
# Template instances of the standard library and Qt (vague linkage) may appear.
#   check_exports.sh LIBRARY
set -eu
unexpected=$(nm -DC --defined-only "$1" | cut -d' ' -f3- |
  sed -E 's/^(typeinfo name for|typeinfo for|vtable for|guard variable for) //' |
  grep -vE '^((void|bool) )?(std::|Q[A-Za-z]*[:<(])|^(__bss_start|_edata|_end|_init|_fini)$' |
  grep -vE '^(AbstractObject|ActivityType|ActivityTypeGroup|Activity|Interval|ZVToken|ZVCredentialStorage|ZVClient|MSJSONResponseSerializerWithData|NotificationCenter|Error)(::|$)' |
  grep -vE '^(Extension::(flatten|colorWithRGB|imageTintedWithColor)|parameterAssertionFailed|lc(Zorvel|Tray|Panel|Timer)|operator<<)\(' |
  grep -vE '^ZorvelKitVersion(String|Number)$' || true)
if [ -n "$unexpected" ]; then
  echo "exported beyond the interface:"
  echo "$unexpected"
  exit 1
fi
echo "exports: $(nm -D --defined-only "$1" | wc -l) symbols, all of the interface"
