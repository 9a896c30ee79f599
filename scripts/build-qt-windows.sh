#!/usr/bin/env bash
# Builds what the desktop programs need for 64-bit Windows from Debian's own source packages, with Debian's
# MinGW-w64 cross compiler: qtbase (Core, Gui, Widgets, PrintSupport, the windows platform plugin, the
# Vista style, the image formats the labels use), then zint's backend and libpng. Everything lives outside
# the repository, under ~/.cache/quorl-windows/ (or $QUORL_WINDOWS_CACHE), one folder per source version;
# a finished folder is reused, so the build happens once per machine.
#
#   scripts/build-qt-windows.sh            # prints the prefix folders at the end
#   scripts/build-qt-windows.sh --print-prefix   # prints the Qt prefix if it is built, fails otherwise
set -euo pipefail

CACHE=${QUORL_WINDOWS_CACHE:-$HOME/.cache/quorl-windows}
JOBS=${QUORL_WINDOWS_JOBS:-2}
TRIPLE=x86_64-w64-mingw32
START=$(date +%s)

say() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }
die() { printf 'build-qt-windows: %s\n' "$*" >&2; exit 1; }
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# The Windows Qt must be the very version of the Linux Qt: its moc, rcc and uic are the host tools.
host_qt_version() { dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || die "qt6-base-dev is not installed"; }

ensure_tools() {
    local missing=()
    for p in g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev cmake ninja-build xz-utils; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        say "installing ${missing[*]}"
        as_root apt-get install -y "${missing[@]}"
    fi
}

# apt-get source needs a deb-src entry for the archive and suite the machine already uses.
ensure_deb_src() {
    if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then return; fi
    local uri suite
    uri=$(grep -h -m1 -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}')
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    [ -n "$uri" ] || uri=http://deb.debian.org/debian
    say "adding a deb-src entry for $uri $suite main"
    as_root tee /etc/apt/sources.list.d/quorl-deb-src.sources >/dev/null <<SRC
Types: deb-src
URIs: $uri
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    as_root apt-get update
}

# Downloads a source package into $1 (apt checks it against the signed archive index) and checks the
# upstream tarball against the .dsc again, so a cached download that was cut short is noticed.
fetch_source() {
    local dir=$1 package=$2
    mkdir -p "$dir"
    if ! ls "$dir"/*.dsc >/dev/null 2>&1; then
        ensure_deb_src
        say "downloading the source package $package"
        (cd "$dir" && apt-get source --download-only "$package") || {
            as_root apt-get update && (cd "$dir" && apt-get source --download-only "$package")
        }
    fi
    local dsc
    dsc=$(ls "$dir"/*.dsc | head -n1)
    awk '/^Checksums-Sha256:/{on=1;next} /^[^ ]/{on=0} on&&NF==3{print $1"  "$3}' "$dsc" >"$dir/SHA256SUMS"
    (cd "$dir" && sha256sum --quiet -c SHA256SUMS) || die "the source of $package does not match its .dsc"
}

unpack_orig() {
    local dir=$1 dest=$2
    if [ ! -d "$dest" ]; then
        say "unpacking $(basename "$(ls "$dir"/*.orig.tar.*)")"
        mkdir -p "$dest.tmp"
        tar -xf "$(ls "$dir"/*.orig.tar.* | head -n1)" -C "$dest.tmp" --strip-components=1
        mv "$dest.tmp" "$dest"
    fi
}

write_toolchain() {
    cat >"$1" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $TRIPLE-gcc-posix)
set(CMAKE_CXX_COMPILER $TRIPLE-g++-posix)
set(CMAKE_RC_COMPILER $TRIPLE-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$TRIPLE $2)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC
}

# qtbase: a prefix build (the build folder is the prefix), so only the targets we build are needed and
# find_package works on the build folder without an install step.
build_qt() {
    local version=$1 root=$CACHE/qtbase-$version
    QT_PREFIX=$root/qt
    if [ -f "$QT_PREFIX/.quorl-complete" ]; then say "Qt $version for Windows is in $QT_PREFIX"; return; fi
    fetch_source "$root/download" "qt6-base=$version"
    unpack_orig "$root/download" "$root/source"
    mkdir -p "$QT_PREFIX"
    write_toolchain "$root/toolchain.cmake" ""
    say "configuring qtbase $version for Windows"
    cmake -S "$root/source" -B "$QT_PREFIX" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/toolchain.cmake" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$QT_PREFIX" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_testlib=OFF \
        -DFEATURE_tabletevent=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF >"$root/configure.log" 2>&1 ||
        { tail -n 40 "$root/configure.log"; die "qtbase configure failed (log: $root/configure.log)"; }
    say "building qtbase (about 1,070 steps: some 20 minutes on two idle cores, far longer on a busy machine)"
    # EntryPointImplementation: the WinMain that window programs (WIN32_EXECUTABLE) link to reach main().
    cmake --build "$QT_PREFIX" -j"$JOBS" --target Widgets PrintSupport QWindowsIntegrationPlugin \
        QWindowsVistaStylePlugin QJpegPlugin QGifPlugin QICOPlugin EntryPointImplementation 2>&1 |
        awk '/^\[[0-9]+\/[0-9]+\]/{ if (++n % 50 == 0) { print "  " $1; fflush() } next } {print; fflush()}'
    [ "${PIPESTATUS[0]}" = 0 ] || die "qtbase build failed"
    touch "$QT_PREFIX/.quorl-complete"
}

# A plain CMake project from a Debian source package into $CACHE/<name>-<version>/prefix.
build_cmake_lib() {
    local name=$1 pkg=$2 prefixvar=$3
    shift 3
    local version root
    version=$(apt-cache showsrc "$pkg" 2>/dev/null | awk '/^Version:/{print $2; exit}')
    [ -n "$version" ] || { ensure_deb_src; version=$(apt-cache showsrc "$pkg" | awk '/^Version:/{print $2; exit}'); }
    root=$CACHE/$name-$version
    printf -v "$prefixvar" '%s' "$root/prefix"
    if [ -f "$root/prefix/.quorl-complete" ]; then say "$name $version for Windows is in $root/prefix"; return; fi
    fetch_source "$root/download" "$pkg=$version"
    unpack_orig "$root/download" "$root/source"
    write_toolchain "$root/toolchain.cmake" "$root/prefix"
    say "building $name $version"
    cmake -S "$root/source" -B "$root/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$root/prefix" "$@" >"$root/build.log" 2>&1 &&
        cmake --build "$root/build" -j"$JOBS" >>"$root/build.log" 2>&1 &&
        cmake --install "$root/build" >>"$root/build.log" 2>&1 ||
        { tail -n 40 "$root/build.log"; die "$name build failed (log: $root/build.log)"; }
    touch "$root/prefix/.quorl-complete"
}

main() {
    local version
    version=$(host_qt_version)
    if [ "${1:-}" = --print-prefix ]; then
        [ -f "$CACHE/qtbase-$version/qt/.quorl-complete" ] || exit 1
        echo "$CACHE/qtbase-$version/qt"
        exit 0
    fi
    say "Qt for Windows $version into $CACHE"
    ensure_tools
    mkdir -p "$CACHE"
    build_qt "$version"
    # libpng reads the pictures of labels; zint's backend draws the barcodes. Both are linked in statically.
    build_cmake_lib libpng libpng1.6 PNG_PREFIX -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF \
        -DPNG_TESTS=OFF -DZLIB_USE_STATIC_LIBS=ON
    build_cmake_lib zint zint ZINT_PREFIX -DZINT_STATIC=ON -DZINT_USE_PNG=OFF -DZINT_USE_QT=OFF
    say "done in $(( ($(date +%s) - START) / 60 )) min $(( ($(date +%s) - START) % 60 )) s"
    echo "Qt prefix: $QT_PREFIX"
    echo "libpng prefix: $PNG_PREFIX"
    echo "zint prefix: $ZINT_PREFIX"
}

main "$@"
