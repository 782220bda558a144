#!/usr/bin/env bash
# Builds the Debian package from a finished build tree, unpacks it into a temporary root (no root rights needed)
# and checks what a user gets: the declared dependencies, every installed file, the unpacked programs running
# with the product version, a desktop entry and manual pages that their validators accept.
#   package_test.sh BUILD_DIR VERSION SAMPLE_ARCHIVE
set -uo pipefail
build=$1 version=$2 sample=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
deb="$tmp/out/gobd-decrypt_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
  ls "$tmp/out"
  echo "FAIL: no package $(basename "$deb")"
  exit 1
fi

# Control fields: the version, library dependencies from shlibdeps and the two that no link shows.
[ "$(dpkg-deb -f "$deb" Package)" = gobd-decrypt ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in qt6-translations-l10n xdg-utils libc6 libqt6widgets6; do
  grep -Eq "(^|, )$dependency( |,|$)" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done

root="$tmp/root"
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
usr="$root/usr"

for file in bin/gobd-unzip bin/gobd-decrypt share/applications/gobd-decrypt.desktop \
  share/man/man1/gobd-unzip.1.gz share/man/man1/gobd-decrypt.1.gz share/bash-completion/completions/gobd-unzip; do
  [ -f "$usr/$file" ] || fail "the package lacks /usr/$file"
done
for size in 48 256; do
  icon="$usr/share/icons/hicolor/${size}x${size}/apps/gobd-decrypt.png"
  file -b "$icon" 2>/dev/null | grep -q "^PNG image data, $size x $size," || fail "no ${size} px PNG icon: $icon"
done

# The unpacked programs: the product version, and a listing of the sample export.
unzip_version=$("$usr/bin/gobd-unzip" --version)
[[ $unzip_version =~ ^"gobd-unzip $version (zipengine "[0-9]+\.[0-9]+\)$ ]] ||
  fail "gobd-unzip --version printed \"$unzip_version\""
decrypt_version=$("$usr/bin/gobd-decrypt" --version)
[ "$decrypt_version" = "gobd-decrypt $version" ] || fail "gobd-decrypt --version printed \"$decrypt_version\""
if listing=$("$usr/bin/gobd-unzip" list "$sample"); then
  for name in index.xml daten/umsaetze.csv; do
    grep -q " $name\$" <<<"$listing" || fail "the listing of the sample lacks $name"
  done
else
  fail "gobd-unzip list on the sample ended with status $?"
fi

# The desktop entry: valid, starting a program of this package with the file, and naming an icon it ships.
desktop="$usr/share/applications/gobd-decrypt.desktop"
report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ] || fail "desktop-file-validate: $report"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
program=${exec_line%% *}
[ -x "$usr/bin/$program" ] || fail "Exec starts $program, which the package does not install"
[[ " $exec_line " == *" %f "* ]] || fail "Exec passes no file: $exec_line"
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$usr/share/icons/hicolor/48x48/apps/$icon_name.png" ] || fail "no icon file for Icon=$icon_name"
grep -q '^MimeType=.*application/zip;' "$desktop" || fail "the desktop entry does not open ZIP archives"

# Manual pages: no formatter warnings, and the product version in the page footer.
for page in "$usr"/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  zcat "$page" | head -n1 | grep -q "\"gobd-decrypt $version\"" || fail "$(basename "$page") does not carry $version"
done

bash -n "$usr/share/bash-completion/completions/gobd-unzip" || fail "the bash completion does not parse"

[ "$failures" -eq 0 ] && echo "PASS: $(basename "$deb")"
exit $((failures > 0))
