#!/usr/bin/env bash
# The Windows stage of the desktop programs, as a user meets them, under Wine in a throwaway prefix: the
# installer installs silently (files, shortcuts, the .fp3 association) and its uninstaller leaves nothing
# behind; Veltrin.com --export draws the sample labels as the Linux export does and reports a missing label
# in Chinese with its exit status. Runs when Qt for Windows is built (scripts/build-qt-windows.sh); otherwise
# says it was skipped and how to build Qt.
#   scripts/test-windows-gui.sh [LINUX_BUILD_FOLDER]     (default build/test; Veltrin is built there too)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux_build=${1:-build/test}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

if ! bash scripts/build-qt-windows.sh --print-prefix >/dev/null; then
    echo "Windows desktop programs: SKIPPED, Qt for Windows is not built on this machine. Build it once with"
    echo "  scripts/build-qt-windows.sh"
    echo "(about 1,070 build steps: some 20 minutes on two idle cores, hours on a busy machine; kept in"
    echo "~/.cache/quorl-windows for every later run)."
    exit 0
fi
start=$(date +%s)
checks=0
pass() { checks=$((checks + 1)); echo "ok: $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

bash scripts/package-windows.sh
version=$(sed -n 's/^project(Quorl VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=$root/build/windows-package
stage=$package/Quorl-$version
cmake --build "$linux_build" --target Veltrin labelviewer_compare_exports

work=$(mktemp -d "${TMPDIR:-/tmp}/quorl-wine-gui.XXXXXX")
cleanup() {
    WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
regq() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }

source scripts/windows/wine-prefix.sh
make_prefix
source scripts/windows/check-installer.sh
source scripts/windows/check-export.sh
check_installer
check_export
echo "Windows desktop programs: $checks checks passed in $(($(date +%s) - start)) s"
