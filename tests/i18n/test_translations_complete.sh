#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every text of src/ has a finished translation in each translations/*.ts. lupdate runs
# over the sources into a copy of each file (the tree is left alone); an entry it leaves
# unfinished (a text that is new or changed) or marks as gone from the sources fails the
# test, named with its context. scripts/update-translations brings the files up to date.
# VIREO_LUPDATE: the lupdate the build found (cmake/VireoTranslations.cmake).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
lupdate=${VIREO_LUPDATE:-}
if [ -z "$lupdate" ] || [ ! -x "$lupdate" ]; then
  lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)
fi
if [ ! -x "$lupdate" ]; then
  echo "lupdate was not found (Debian: qt6-l10n-tools)." >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

shopt -s nullglob
files=("$root"/translations/*.ts)
if [ ${#files[@]} -eq 0 ]; then
  echo "no translations in $root/translations" >&2
  exit 1
fi
status=0
for ts in "${files[@]}"; do
  copy=$tmp/$(basename "$ts")
  cp "$ts" "$copy"
  if ! (cd "$root" && "$lupdate" -silent -locations none -extensions cpp,h,mm src -ts "$copy") >"$tmp/lupdate.log" 2>&1; then
    cat "$tmp/lupdate.log" >&2
    exit 1
  fi
  if ! python3 - "$copy" "$(basename "$ts")" <<'PY'
import sys
import xml.etree.ElementTree as ET

path, name = sys.argv[1], sys.argv[2]
problems = []
for context in ET.parse(path).getroot().iter('context'):
    where = context.findtext('name')
    for message in context.iter('message'):
        translation = message.find('translation')
        kind = translation.get('type') if translation is not None else 'unfinished'
        source = message.findtext('source')
        if kind in ('vanished', 'obsolete'):
            problems.append(f'{name}: no longer in the sources: {where}: "{source}"')
        elif kind == 'unfinished' or not (translation.text or translation.findall('numerusform')):
            problems.append(f'{name}: not translated: {where}: "{source}"')
for problem in problems:
    print(problem)
if problems:
    print(f'{len(problems)} entries to mend: run scripts/update-translations and translate them.')
sys.exit(1 if problems else 0)
PY
  then
    status=1
  fi
done
[ $status -eq 0 ] && echo "every text has its translation in: ${files[*]##*/}"
exit $status
