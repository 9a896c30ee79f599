#!/bin/sh
# The Windows SDK as a host gets it: installs the cross build into a fresh prefix, checks its layout, the
# shipped DLL (stripped, with its version resource) and builds the suite's C host with pkg-config against
# the installed files only, and with CMake's find_package, then runs both under Wine beside the installed DLL.
#   sdk_host.sh <build dir> <source dir> <C compiler> <objdump> <wine>
set -eu
build=$1
source=$2
cc=$3
objdump=$4
wine=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/quorl-winsdk.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for component in libquorlcore0 libquorl-dev; do
    cmake --install "$build" --prefix "$prefix" --component $component >/dev/null || fail "install $component"
done

for file in bin/QuorlCore.dll lib/libQuorlCore.dll.a include/quorl/quorl.h include/quorl/QuorlVersion.h \
    lib/cmake/Quorl/QuorlConfig.cmake lib/cmake/Quorl/QuorlCoreTargets.cmake lib/pkgconfig/quorl.pc; do
    [ -f "$prefix/$file" ] || fail "$file not installed: $(cd "$prefix" && find . -type f | sort)"
done
dll=$prefix/bin/QuorlCore.dll
"$objdump" -t "$dll" | grep -q 'no symbols' || fail "the installed DLL keeps its symbol table"
"$objdump" -h "$dll" | grep -q '\.debug' && fail "the installed DLL keeps debug sections"

# The version resource: file version and product name, in Chinese and in English (UTF-16 inside the DLL).
version=$(sed -n 's/^#define QUORL_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/quorl/QuorlVersion.h")
python3 - "$dll" "$version" <<'PY' || fail "version resource"
import sys
data = open(sys.argv[1], "rb").read()
for text in ("FileVersion", sys.argv[2], "Quorl 板式家具生产管理", "Quorl panel-furniture production management",
             "QuorlCore.dll"):
    if text.encode("utf-16-le") not in data:
        sys.exit("missing in the version resource: " + text)
for block in ("080404B0", "040904B0"):
    if block.encode("utf-16-le") not in data:
        sys.exit("no string table " + block)
PY

# The C host, compiled and linked with the flags of the installed quorl.pc and nothing from the build tree.
flags=$(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH='' pkg-config --cflags --libs quorl)
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror -o "$prefix/bin/pc_host.exe" "$source/package/capi/tests/pkgconfig_host/main.c" \
    $flags || fail "build the host"
(cd "$prefix/bin" && "$wine" ./pc_host.exe) >"$work/out.txt" || fail "run the host: $(cat "$work/out.txt")"
tr -d '\r' <"$work/out.txt" >"$work/out-lf.txt"
cat "$work/out-lf.txt"
printf '%s\n' 9 "3 EZeroDivide" | diff - "$work/out-lf.txt" || fail "output"
# The same host the CMake way: find_package(Quorl COMPONENTS Core) in the installed prefix, cross-built.
cmake -S "$source/package/capi/tests/cmake_c_host" -B "$work/chost" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" -DQuorl_DIR="$prefix/lib/cmake/Quorl" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure the CMake host"; }
cmake --build "$work/chost" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build the CMake host"; }
cp "$work/chost/cmake_c_host.exe" "$prefix/bin/"
(cd "$prefix/bin" && "$wine" ./cmake_c_host.exe) | tr -d '\r' >"$work/out.txt" || fail "run the CMake host"
printf '%s\n' 9 "3 EZeroDivide" | diff - "$work/out.txt" || fail "output of the CMake host"
echo "ok: the Windows SDK"
