#!/usr/bin/env bash
# Rebuilds qxexport.zip, the sample export archive, from the files under sample-export/: every entry is
# deflated and encrypted with AES-256 under the export password, as the point-of-sale system writes them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
password='KrwDnv738405618270?'
sevenzip=""
for candidate in 7zz 7z 7za; do
  if command -v "$candidate" >/dev/null 2>&1; then sevenzip="$candidate"; break; fi
done
if [ -z "$sevenzip" ]; then
  echo "make-sample.sh: 7-Zip (7zz or 7z) is needed; install the Debian package 7zip" >&2
  exit 1
fi
archive="$here/qxexport.zip"
rm -f "$archive"
cd "$here/sample-export"
"$sevenzip" a -tzip -mm=Deflate -mem=AES256 "-p$password" "$archive" index.xml gdpdu-01-09-2004.dtd daten >/dev/null
echo "wrote $archive"
