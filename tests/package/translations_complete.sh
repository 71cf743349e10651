#!/usr/bin/env bash
# Every shipped language is complete: the .ts files, refreshed from the sources
# on a scratch copy (as scripts/translations would), hold no unfinished or
# empty translation, and each translation keeps its source's %1, %2... A text
# added to the code without a translation fails here.
#   tests/package/translations_complete.sh LUPDATE SOURCE_ROOT
set -euo pipefail
lupdate=${1:?usage: $0 LUPDATE SOURCE_ROOT}
root=${2:?usage: $0 LUPDATE SOURCE_ROOT}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for lang in de fr; do
  [ -f "$root/translations/zorvel_$lang.ts" ] || { echo "translations: zorvel_$lang.ts is missing" >&2; exit 1; }
done
cp "$root"/translations/zorvel_*.ts "$scratch/"
(cd "$root" && "$lupdate" -silent -no-obsolete -locations none Zorvel/Classes ZorvelKit/Classes -ts "$scratch"/zorvel_*.ts)

python3 - "$scratch"/zorvel_*.ts <<'PY'
import re, sys, xml.etree.ElementTree as ET
failed = False
for path in sys.argv[1:]:
    name = path.rsplit('/', 1)[-1]
    count = 0
    for context in ET.parse(path).getroot().iter('context'):
        where = context.findtext('name')
        for message in context.iter('message'):
            count += 1
            source = message.findtext('source') or ''
            translation = message.find('translation')
            forms = [f.text or '' for f in translation.iter('numerusform')] or [translation.text or '']
            problem = None
            if translation.get('type') in ('unfinished', 'vanished', 'obsolete'):
                problem = 'not translated' if translation.get('type') == 'unfinished' else 'no longer used'
            elif any(not form.strip() for form in forms):
                problem = 'empty translation'
            elif any(sorted(set(re.findall(r'%\d', source))) != sorted(set(re.findall(r'%\d', f))) for f in forms):
                problem = 'placeholders differ'
            if problem:
                failed = True
                print(f'translations: {name}: {where}: "{source}": {problem}')
    print(f'translations: {name}: {count} texts checked')
sys.exit(1 if failed else 0)
PY
