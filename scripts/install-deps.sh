#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev llvm
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools libgl-dev libglx-dev libegl-dev
  libxkbcommon-dev libvulkan-dev qt6-qpa-plugins qt6-image-formats-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  libmuparser-dev libpugixml-dev zlib1g-dev libzint-dev libzxing-dev
  libcurl4-openssl-dev libsqlite3-dev libcpp-httplib-dev pkg-config
  fonts-wqy-microhei xvfb xauth imagemagick poppler-utils
  fonts-liberation
  qt6-translations-l10n
  libxcb1-dev libfontconfig-dev python3 dpkg-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 nsis zip xdotool openbox
  libboost-dev libpq-dev postgresql sqlite3 postgresql-client nginx
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
