#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the Debian package and the benchmarks need, when any is missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ libisal-dev zlib1g-dev libxml2-dev  # the engine, the export check
  qt6-base-dev qt6-svg-dev qt6-translations-l10n            # the desktop tool (SVG: its scalable icon)
  libgtest-dev libgmock-dev libbenchmark-dev                # tests and benchmarks
  xvfb xauth x11-utils xdg-utils openbox libxcb1-dev        # the real-window tests (window manager, X calls)
  zip unzip 7zip libarchive-tools time                      # peer tools for test archives and benchmarks
  dpkg-dev file desktop-file-utils man-db                   # the Debian package (shlibdeps) and its checks
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
