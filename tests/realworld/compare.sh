#!/usr/bin/env bash
# Extracts the ZIP files found in Debian packages with gobd-unzip and with the peer tools (7zz, unzip, bsdtar)
# and reports every archive whose extracted trees differ. Downloads, so it is not part of ./test.
#
#   tests/realworld/compare.sh [-u GOBD_UNZIP] [-w WORKDIR] [-j JOBS] [PACKAGE ...]
#
# The packages (a built-in list of jars, JDK modules, wheels, office templates, icon themes and the ZIP test data
# of Go and CPython when none are named) are fetched with apt-get download into WORKDIR/debs and
# unpacked with dpkg-deb -x into WORKDIR/root, never installed. GOBD_UNZIP defaults to a Release build made in
# build/release. The report goes to WORKDIR/report.txt, a line per archive to WORKDIR/results.tsv, and all
# details to WORKDIR/results.json.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work="$root/build/realworld"
unzip_bin=""
jobs=1
while getopts "u:w:j:" option; do
    case $option in
        u) unzip_bin=$OPTARG ;;
        w) work=$OPTARG ;;
        j) jobs=$OPTARG ;;
        *) sed -n '2,11p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

packages=("$@")
if [[ ${#packages[@]} -eq 0 ]]; then
    packages=(
        # JDK modules (jmod: a "JM" header before the ZIP), ct.sym, and jars of every age and maker
        openjdk-17-jdk-headless
        ant ant-optional junit4 libhamcrest-java libguava-java libasm-java libbcprov-java liblog4j2-java
        libxerces2-java libjackson2-core-java libjackson2-databind-java libcommons-lang3-java libcommons-io-java
        libslf4j-java libapache-poi-java libmaven3-core-java libjetty9-java libtomcat9-java groovy epubcheck
        # Python wheels
        python3-pip-whl python3-setuptools-whl python3-wheel-whl
        # office templates and icon themes
        libreoffice-common libreoffice-style-colibre
        # the ZIP test data of other readers
        golang-1.19-src libpython3.11-testsuite
    )
fi

for tool in 7zz unzip bsdtar dpkg-deb apt-get python3; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool is needed" >&2; exit 2; }
done

if [[ -z $unzip_bin ]]; then
    cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build/release" --target gobd-unzip -j2 >/dev/null
    unzip_bin="$root/build/release/gobd-unzip"
fi

mkdir -p "$work/debs" "$work/root"
if ! apt-cache show "${packages[0]}" >/dev/null 2>&1; then apt-get update -qq; fi
(
    cd "$work/debs"
    for package in "${packages[@]}"; do
        if ! compgen -G "${package}_*.deb" >/dev/null; then
            apt-get download -qq -o APT::Sandbox::User=root "$package" || echo "compare.sh: cannot download $package" >&2
        fi
    done
)
for deb in "$work/debs"/*.deb; do
    name=$(basename "$deb" .deb)
    target="$work/root/${name%%_*}"
    [[ -d $target ]] || { mkdir -p "$target" && dpkg-deb -x "$deb" "$target"; }
done

exec python3 "$root/tests/realworld/compare_trees.py" --gobd-unzip "$unzip_bin" --work "$work" --jobs "$jobs" \
    "$work/root"
